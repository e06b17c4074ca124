#pragma once
// The command lines of the three programs. Each program declares its options
// once, in a table: an option's names, whether it takes a value, what it does
// with the value and its line of the help. Two grammars read such a table:
//
// - tilmar's (ScanLetterOptions over NextOption): one letter after a dash,
//   a value in the rest of the word or in the next word, the scan ending at
//   the first word that is not an option;
// - that of tilmar-exact and tilmar-results (ScanOptions): long names, some
//   with a one-letter form; a value after '=' (--format=csv) or in the next
//   word (--format csv, -i FILE), a one-letter option's also in the rest of
//   its word (-iFILE); "--" ends the options; "-" and every word without a
//   leading '-' are operands, wherever they stand.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

// tilmar's scanner keeps its position and its results in four program-wide
// variables, so that the caller can read the argument of the last option and,
// when the scan has ended, the index of the first word that was not an option.

// Index of the next word to examine; word 0 is the program's name.
extern int optionIndex;
// The argument of the last option returned that takes one, pointing into the
// argument vector; nullptr after an option without argument. The error paths
// leave it unchanged.
extern const char* optionArgument;
// When non-zero, the error messages are written to standard error.
extern int optionErrors;
// The option letter of the last error.
extern int optionLetter;

// Returns the next option letter, '?' after an error (an unknown letter, or
// a letter that takes an argument with no word left), or -1 when the scan has
// ended at the end of the vector, at a word without a leading '-' or at a lone
// "-". In `optionString` a letter followed by ':' takes an argument, either
// the rest of its word or the next word, whatever that holds.
int NextOption(int argc, char* const* argv, const char* optionString);

// What an option's handler is given.
struct OptionValue {
    std::string_view option; // as messages name it: the long name, else "-" and the letter
    const char* text;        // the value, pointing into the argument vector; null for an option without one
};

struct Option {
    std::string_view name;  // "--format", or empty for an option with a letter alone
    char letter;            // 'i' for -i, or 0
    std::string_view value; // the value's name in the help ("FILE"); empty when the option takes none
    // Its description in the help, lines after the first indented as the
    // first; empty: the option is not listed.
    std::string help;
    std::function<void(const OptionValue&)> apply;
    // Its paragraph in the manual page, in roff, where the help's line says
    // too little; empty: the help's.
    std::string manual = {};
};

using OptionTable = std::vector<Option>;

// A command line that cannot be read: an unknown option, a missing value, a
// value given to an option that takes none, a value that is not what the
// option takes. The message says which word.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The option string of NextOption for a table of letters, in the table's order.
std::string OptionString(const OptionTable& options);

// Calls NextOption until the options end and hands each option of the table
// to its handler; a letter that the option string holds but the table does
// not (the ':' markers) is passed over. Returns false at the first error,
// after NextOption's message; true at the end of the options, `optionIndex`
// then at the first word that is not one.
bool ScanLetterOptions(int argc, char* const* argv, const OptionTable& options);

enum class Repeats { LastWins, Refused };

// Hands every option to its handler in the order given and returns the
// operands. Throws UsageError, also for an option given twice when repeats
// are refused; the handlers may throw it too.
std::vector<std::string> ScanOptions(int argc, const char* const* argv, const OptionTable& options,
                                     Repeats repeats = Repeats::LastWins);

// The help's lines of the listed options in the table's order: two spaces,
// the forms ("-h, --help", "--format", "-a") and the value's name, then the
// description from column `column` (on a line of its own when the forms
// reach it). An entry with neither name nor letter, which no word matches,
// is a heading: its help is written as it is.
std::vector<std::string> OptionHelp(const OptionTable& options, std::size_t column);

// The listed options as the entries of a manual page, in roff, in the
// table's order: per option a tagged paragraph, its forms in bold and its
// value's name in italics, then its manual paragraph, or else its help with
// roff's characters escaped; a heading becomes a subsection.
std::string ManualEntries(const OptionTable& options);

// A whole help: `head`, the lines of the options, `tail`.
std::string HelpText(std::string_view head, const OptionTable& options, std::size_t column, std::string_view tail);

// A value that is not what its option takes: option NAME: "TEXT" is not WHAT.
UsageError BadValue(const OptionValue& value, std::string_view what);

// The value as a number that `fits`, the whole text one number of the
// program's grammar (WholeDecimal, ParseInteger: sample/DecimalNumber.h), or
// BadValue (option --gap: "x" is not a number >= 0).
double DecimalOption(const OptionValue& value, std::string_view what, const std::function<bool(double)>& fits);
int IntegerOption(const OptionValue& value, int least);

} // namespace tilmar
