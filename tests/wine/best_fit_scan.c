/* Writes, for every ANSI code page of the system, every character that WideCharToMultiByte with its
 * default flags (best fit on, the code page's own default character) turns into one ASCII byte:
 * one line "U+XXXX BYTE CODEPAGE" each (BYTE in hexadecimal), every character from U+0080 to
 * U+10FFFF, surrogates excepted. The ANSI code pages are those that some locale of the system names
 * as its default (LOCALE_IDEFAULTANSICODEPAGE); the first line names them: "code pages 874 932 ...".
 * Run under Wine by best_fit_table.py, which makes companion-win/best_fit_table.inc of it. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static UINT g_CodePages[64];
static int g_CodePageCount = 0;

static BOOL CALLBACK TakeLocale(LPWSTR name)
{
    const LCID locale = (LCID)wcstoul(name, NULL, 16);
    WCHAR value[16];
    UINT codePage;
    int i;
    if (GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE, value, 16) == 0)
    {
        return TRUE;
    }
    codePage = (UINT)wcstoul(value, NULL, 10);
    /* 0: a locale of Unicode only. */
    if (codePage == 0 || codePage == CP_UTF8)
    {
        return TRUE;
    }
    for (i = 0; i < g_CodePageCount; i++)
    {
        if (g_CodePages[i] == codePage)
        {
            return TRUE;
        }
    }
    if (g_CodePageCount < 64)
    {
        g_CodePages[g_CodePageCount++] = codePage;
    }
    return TRUE;
}

static int Ascending(const void* a, const void* b)
{
    const UINT x = *(const UINT*)a, y = *(const UINT*)b;
    return x < y ? -1 : x > y;
}

int main(void)
{
    int i;
    unsigned long point;
    EnumSystemLocalesW(TakeLocale, LCID_SUPPORTED);
    qsort(g_CodePages, (size_t)g_CodePageCount, sizeof g_CodePages[0], Ascending);
    printf("code pages");
    for (i = 0; i < g_CodePageCount; i++)
    {
        printf(" %u", g_CodePages[i]);
    }
    printf("\n");
    for (i = 0; i < g_CodePageCount; i++)
    {
        for (point = 0x80; point <= 0x10FFFF; point++)
        {
            WCHAR wide[2];
            int wideLength = 1;
            char narrow[8];
            BOOL usedDefault = FALSE;
            int length;
            if (point >= 0xD800 && point <= 0xDFFF)
            {
                continue;
            }
            if (point >= 0x10000)
            {
                wide[0] = (WCHAR)(0xD800 + ((point - 0x10000) >> 10));
                wide[1] = (WCHAR)(0xDC00 + ((point - 0x10000) & 0x3FF));
                wideLength = 2;
            }
            else
            {
                wide[0] = (WCHAR)point;
            }
            length = WideCharToMultiByte(g_CodePages[i], 0, wide, wideLength, narrow, sizeof narrow, NULL,
                                         &usedDefault);
            if (length == 1 && !usedDefault && (unsigned char)narrow[0] < 0x80)
            {
                printf("U+%04lX %02X %u\n", point, (unsigned char)narrow[0], g_CodePages[i]);
            }
        }
    }
    return 0;
}
