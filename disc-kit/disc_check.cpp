// disc-check: what the launchers will do with a disc folder's Zomet.ini and Korvan.cfg, read by
// the launchers' own readers, so that the publisher's tools never carry a copy of their rules.
//
//   disc-check [--json] [--names] DISC-FOLDER
//   disc-check [--json] --names
//
// Zomet's file is read as Zomet.exe reads it on Windows (a zomet.ini in other letters is the same
// file there; zomet.file names the one read, so that the kit never picks it anew): the C
// runtime's text mode turns CR LF
// into LF and ends the text at a Ctrl-Z, which glibc does not do, so that conversion is made here
// before the reader sees the file. Korvan's file is read as korvan, started in the disc's root by
// autorun.sh, reads ./Korvan.cfg. For korvan's address it also tells what the browser is handed:
// korvan.kind is web, file (korvan.target then holds the path below the disc's root), parent (a
// relative path with a ".." part) or other (another scheme, an absolute path), by korvan's own rule.
// For Zomet's address it tells what the default startup.exe opens, by the companion's own
// allow-list (companion-win/content_target.h): zomet.kind is web, file (zomet.target then holds
// the path below the disc's root, percent-escapes decoded, parts joined by /) or refused
// (zomet.refusal then holds the reason its box gives). Whether the file is on the disc is the
// caller's to check; a refusal does not change the exit status, since a disc may carry a
// companion of its own. korvan.capacity is how many bytes of an address korvan reads;
// korvan.written is the URL line as the file holds it from the value's first byte to its line
// feed, which is more than korvan.configured where a '[' or a zero byte ends korvan's reading.
// companion.extensions lists, blank-separated, the extensions of the files the default
// startup.exe opens (try-disc gives each a handler in its Wine prefix); it comes with a folder.
//
// With --names it also reads names from standard input, each ended by a NUL byte (no file name
// holds one), and answers each, in their order, with the default startup.exe's refusal of a file
// of that name (NameRefusal, companion-win/content_target.h), or nothing when it would open such
// a file: plain, a line names.refusal=TEXT for each; with --json, the object's "names" holds the
// list of them. The names do not change the exit status: which names a disc may hold is the kit's
// to judge. Without a folder it answers the names alone (exit status 0).
//
// Prints one key=value a line (values escaped: \\, \r, \n and \xHH for other control bytes and
// bytes above 0x7E), or with --json one object whose strings hold each byte as the code point of
// the same number. Exit status 0 when both launchers would open the configured content, 1 when
// either would fail or fall back to its built-in address, 2 on a usage error.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "content_address.h"
#include "content_target.h"
#include "fileparser.h"
#include "launcher_settings.h"

namespace
{

using Fields = std::vector<std::pair<std::string, std::string>>;

// The file's bytes as the Windows C runtime's text mode hands them to a reader.
std::string WindowsTextMode(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] == '\x1A')
        {
            break;
        }
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
        {
            continue;
        }
        text += bytes[i];
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    struct stat info;
    // Only a regular file is a settings file; a folder or a device is refused like a missing file.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return false;
    }
    char block[4096];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0)
    {
        bytes.append(block, count);
    }
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

// The name Windows opens for Zomet.ini in the folder, or empty when there is none: Windows matches
// names in any letter case, so a zomet.ini is the one Zomet.exe reads. Only what the disc will
// hold counts (a symbolic link that leads nowhere is not written). The name as written wins; of
// several in other cases, the first in byte order (the order of the folder's listing).
std::string ZometIniName(const std::string& folder)
{
    const char written[] = "Zomet.ini";
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
    {
        return std::string();
    }
    while (const dirent* entry = readdir(dir))
    {
        struct stat info;
        if (strcasecmp(entry->d_name, written) == 0 &&
            stat((folder + "/" + entry->d_name).c_str(), &info) == 0)
        {
            found.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    std::string chosen;
    for (const std::string& name : found)
    {
        if (name == written || (chosen != written && (chosen.empty() || name < chosen)))
        {
            chosen = name;
        }
    }
    return chosen;
}

// Zomet.exe's reading of the file; 0 when it would go on to look for the disc.
int CheckZomet(const std::string& folder, Fields& out)
{
    std::string bytes;
    int status = kSettingsNotFound;
    LauncherSettings settings = {};
    const std::string name = ZometIniName(folder);
    if (!name.empty() && ReadWholeFile(folder + "/" + name, bytes))
    {
        const std::string text = WindowsTextMode(bytes);
        status = ReadLauncherSettingsFromText(text.data(), text.size(), settings);
    }
    out.emplace_back("zomet.status", std::to_string(status));
    out.emplace_back("zomet.exit", status == kLauncherOk ? "0" : "1");
    out.emplace_back("zomet.message", LauncherStatusText(status));
    if (!name.empty())
    {
        out.emplace_back("zomet.file", name);
    }
    if (status != kSettingsNotFound)
    {
        out.emplace_back("zomet.OriginalURL", settings.ContentUrl);
        out.emplace_back("zomet.VOLUME_ID", settings.VolumeId);
    }
    if (status == kLauncherOk)
    {
        const ContentTarget target = ResolveContentAddress(settings.ContentUrl);
        switch (target.Kind)
        {
        case ContentKind::Web:
            out.emplace_back("zomet.kind", "web");
            break;
        case ContentKind::File:
            out.emplace_back("zomet.kind", "file");
            out.emplace_back("zomet.target", target.Target);
            break;
        case ContentKind::Refused:
            out.emplace_back("zomet.kind", "refused");
            out.emplace_back("zomet.refusal", target.Refusal);
            break;
        }
    }
    return status;
}

// korvan's choice of address; 0 when it would launch the configured one.
int CheckKorvan(const std::string& folder, Fields& out)
{
    FILE* config = std::fopen((folder + "/Korvan.cfg").c_str(), "r");
    if (config == nullptr)
    {
        out.emplace_back("korvan.status", "-2");
        out.emplace_back("korvan.message", "Can not open config file");
        return -2;
    }
    char address[contentAddressCapacity];
    const int status = chooseContentAddress(config, address);
    // korvan uses at most 511 bytes of a longer value; read it again with room to spare, so that
    // a tool can tell a value that was cut.
    // The value as the file holds it is kept too: korvan may refuse it (an address that begins with
    // '-'), and the publisher is then told why.
    std::vector<char> whole(1 << 20);
    size_t length = std::strlen(address);
    const bool found = getParameterString(config, contentAddressSection, contentAddressKey, whole.data(),
                                          static_cast<int32_t>(whole.size())) == 0;
    if (status == 0 && found)
    {
        length = std::strlen(whole.data());
    }
    // The URL line as the file holds it, from the value's first byte to the line feed: where it
    // is more than korvan reads (a '[' ends the section there, a zero byte the text), the kit
    // tells the publisher.
    std::string bytes;
    std::rewind(config);
    for (int c; (c = std::fgetc(config)) != EOF;)
    {
        bytes += static_cast<char>(c);
    }
    size_t offset = 0;
    const bool located = getParameterOffset(bytes.data(), bytes.size(), contentAddressSection,
                                            contentAddressKey, &offset) == 0;
    std::fclose(config);
    out.emplace_back("korvan.status", std::to_string(status));
    out.emplace_back("korvan.message", "");
    out.emplace_back("korvan.url", address);
    out.emplace_back("korvan.builtin", status == 0 ? "0" : "1");
    out.emplace_back("korvan.length", std::to_string(length));
    out.emplace_back("korvan.capacity", std::to_string(contentAddressCapacity - 1));
    if (found)
    {
        out.emplace_back("korvan.configured", whole.data());
    }
    if (located)
    {
        const size_t end = bytes.find('\n', offset);
        out.emplace_back("korvan.written",
                         bytes.substr(offset, end == std::string::npos ? end : end - offset));
    }
    // What the browser is handed: korvan runs in the disc's root, so a relative address names a
    // file there.
    char target[contentAddressCapacity];
    const int32_t kind = contentAddressTarget(address, target);
    const bool file = kind == 0;
    out.emplace_back("korvan.kind", isWebAddress(address) ? "web"
                                    : file                ? "file"
                                    : kind == -2          ? "parent"
                                                          : "other");
    if (file)
    {
        out.emplace_back("korvan.target", target);
    }
    return status;
}

std::string Escaped(const std::string& value)
{
    std::string text;
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\')
        {
            text += "\\\\";
        }
        else if (c == '\r')
        {
            text += "\\r";
        }
        else if (c == '\n')
        {
            text += "\\n";
        }
        else if (byte < 0x20 || byte > 0x7E)
        {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
        else
        {
            text += c;
        }
    }
    return text;
}

std::string JsonString(const std::string& value)
{
    std::string text = "\"";
    for (const char c : value)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            text += '\\';
            text += c;
        }
        else if (byte < 0x20 || byte > 0x7E)
        {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            text += escape;
        }
        else
        {
            text += c;
        }
    }
    return text + "\"";
}

// The names on standard input, each ended by a NUL byte (a last one without it counts too).
std::vector<std::string> ReadNames()
{
    std::vector<std::string> names;
    std::string name;
    int c;
    bool pending = false;
    while ((c = std::getchar()) != EOF)
    {
        if (c == '\0')
        {
            names.push_back(name);
            name.clear();
            pending = false;
        }
        else
        {
            name += static_cast<char>(c);
            pending = true;
        }
    }
    if (pending)
    {
        names.push_back(name);
    }
    return names;
}

void Print(const Fields& fields, const std::vector<std::string>* refusals, bool json)
{
    if (!json)
    {
        for (const auto& field : fields)
        {
            std::printf("%s=%s\n", field.first.c_str(), Escaped(field.second).c_str());
        }
        for (size_t i = 0; refusals != nullptr && i < refusals->size(); ++i)
        {
            std::printf("names.refusal=%s\n", Escaped((*refusals)[i]).c_str());
        }
        return;
    }
    std::printf("{");
    for (size_t i = 0; i < fields.size(); ++i)
    {
        std::printf("%s%s: %s", i == 0 ? "" : ", ", JsonString(fields[i].first).c_str(),
                    JsonString(fields[i].second).c_str());
    }
    if (refusals != nullptr)
    {
        std::printf("%s\"names\": [", fields.empty() ? "" : ", ");
        for (size_t i = 0; i < refusals->size(); ++i)
        {
            std::printf("%s%s", i == 0 ? "" : ", ", JsonString((*refusals)[i]).c_str());
        }
        std::printf("]");
    }
    std::printf("}\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    bool names = false;
    bool usage = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc && !usage; ++i)
    {
        if (std::strcmp(argv[i], "--json") == 0)
        {
            json = true;
        }
        else if (std::strcmp(argv[i], "--names") == 0)
        {
            names = true;
        }
        else if (folder == nullptr && argv[i][0] != '-')
        {
            folder = argv[i];
        }
        else
        {
            usage = true;
        }
    }
    struct stat info;
    if (usage || (folder == nullptr && !names) ||
        (folder != nullptr && (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))))
    {
        std::fprintf(stderr,
                     "usage: disc-check [--json] DISC-FOLDER (a folder with Zomet.ini and Korvan.cfg)\n"
                     "       disc-check [--json] --names [DISC-FOLDER] (NUL-ended names on standard input,\n"
                     "       each answered with the default startup.exe's refusal of a file of that name)\n");
        return 2;
    }
    Fields fields;
    const int zomet = folder != nullptr ? CheckZomet(folder, fields) : 0;
    const int korvan = folder != nullptr ? CheckKorvan(folder, fields) : 0;
    if (folder != nullptr)
    {
        fields.emplace_back("companion.extensions", ContentExtensions());
    }
    std::vector<std::string> refusals;
    if (names)
    {
        for (const std::string& name : ReadNames())
        {
            refusals.push_back(NameRefusal(name));
        }
    }
    Print(fields, names ? &refusals : nullptr, json);
    return zomet == 0 && korvan == 0 ? 0 : 1;
}
