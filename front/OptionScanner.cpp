#include "front/OptionScanner.h"

#include <cstdio>

namespace tilmar {

int optionIndex = 1;
const char* optionArgument = nullptr;
int optionErrors = 1;
int optionLetter = 0;

namespace {

// Writes one error message; standard output goes first so that both streams
// keep program order on a shared console.
void OptionError(const char* format, int letter)
{
    std::fflush(stdout);
    std::fprintf(stderr, format, letter);
    std::fflush(stderr);
}

} // namespace

int NextOption(int argc, char* const* argv, const char* optionString)
{
    if (optionIndex >= argc)
        return -1;
    const char* word = argv[optionIndex];
    if (word[0] != '-' || word[1] == '\0')
        return -1;

    // Letters compare and return as signed 8-bit values; every character of
    // the option string takes part, the ':' markers too.
    const int letter = static_cast<signed char>(word[1]);
    const char* found = optionString;
    while (*found != '\0' && static_cast<signed char>(*found) != letter)
        ++found;

    if (*found == '\0') {
        if (optionErrors)
            OptionError("Unknown option %c encountered\n", letter);
        optionLetter = letter;
        return '?';
    }
    if (found[1] != ':') {
        ++optionIndex;
        optionArgument = nullptr;
        return letter;
    }
    if (word[2] != '\0') {
        optionArgument = word + 2;
        ++optionIndex;
        return letter;
    }
    ++optionIndex;
    if (optionIndex < argc) {
        optionArgument = argv[optionIndex];
        ++optionIndex;
        return letter;
    }
    if (optionErrors)
        OptionError("Option %c must be followed by an argument\n", letter);
    optionLetter = letter;
    return '?';
}

} // namespace tilmar
