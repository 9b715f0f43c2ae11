// Marks a printf-style function so that the compiler checks every format against its arguments:
// FORMAT_INDEX is the position of the format (counting `this` as 1 for a member), FIRST_ARGUMENT
// the position of the first value.
#pragma once

#if defined(__GNUC__)
#define ZOMET_PRINTF_LIKE(formatIndex, firstArgument)                                                        \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define ZOMET_PRINTF_LIKE(formatIndex, firstArgument)
#endif
