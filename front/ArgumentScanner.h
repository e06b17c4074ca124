#pragma once
// The command lines of tilmar-exact and tilmar-results: options with long
// names and, for some, a one-letter form. An option's value is the rest of
// its word after '=' (--format=csv), or the next word (--format csv, -i FILE);
// a one-letter option also takes the rest of its word (-iFILE). "--" ends the
// options; "-" and every word without a leading '-' are operands. tilmar
// keeps its own scanner (front/OptionScanner.h), as its command line is fixed.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

struct OptionDefinition {
    std::string_view name; // "--format"
    char letter;           // 'i' for -i, or 0
    bool takesValue;
};

struct ScannedOption {
    const OptionDefinition* definition;
    std::string value; // empty for an option without value
};

struct ScannedArguments {
    std::vector<ScannedOption> options; // in the order given
    std::vector<std::string> operands;
};

// A command line that cannot be read: an unknown option, a missing value, a
// value given to an option that takes none. The message says which word.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError.
ScannedArguments ScanArguments(int argc, const char* const* argv, const std::vector<OptionDefinition>& definitions);

} // namespace tilmar
