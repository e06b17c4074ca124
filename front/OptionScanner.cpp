/*
 * Reads command lines against a table of options and writes the help and manual text from the same
 * table. There are two scanners: ScanLetterOptions steps through one-letter options with
 * NextOption, which keeps its place in global variables, while ScanOptions also knows long names,
 * collects operands and throws UsageError. Both hand each value to the option's own apply function
 * as soon as it is read, so options before a faulty word have already taken effect. The value
 * parsers at the end serve such apply functions and report bad text through BadValue.
 */
#include "front/OptionScanner.h"

#include "sample/DecimalNumber.h"
#include "text/TextFormat.h"

#include <cstdio>

namespace tilmar {

// The state of NextOption between calls: the next word to read, the value of the last option (null
// if it takes none), whether errors are printed, and the letter of the last error. A second scan
// has to set optionIndex back to 1 first.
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
    // The first operand, or a lone -, ends the scan and is left at optionIndex for the caller.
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
        // optionIndex stays on the unknown word, so another call would report it again;
        // ScanLetterOptions stops at the first error.
        optionLetter = letter;
        return '?';
    }
    if (found[1] != ':') {
        ++optionIndex;
        optionArgument = nullptr;
        return letter;
    }
    // With "o:" in the option string, -oFILE gives FILE from this word, while -o FILE takes the
    // next word below, whatever it begins with.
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

namespace {

std::string Shown(std::string_view word)
{
    return ShowBytes(word, 80);
}

bool TakesValue(const Option& option)
{
    // The table has no flag for this: the placeholder that the help shows after the option decides
    // it.
    return !option.value.empty();
}

// The option as messages name it.
std::string_view Named(const Option& option, std::string& letterForm)
{
    if (!option.name.empty())
        return option.name;
    // The returned view points into the caller's string, which must live as long as the view is
    // used.
    letterForm = {'-', option.letter};
    return letterForm;
}

void Apply(const Option& option, const char* text)
{
    // Declared outside the call so that a view of it stays valid until apply returns. text is null
    // for an option without value.
    std::string letterForm;
    option.apply({Named(option, letterForm), text});
}

// "-h, --help", "--format", "-a".
std::string Forms(const Option& option)
{
    std::string forms;
    if (option.letter != 0)
        forms += {'-', option.letter};
    if (option.letter != 0 && !option.name.empty())
        forms += ", ";
    return forms += option.name;
}

bool IsHeading(const Option& option)
{
    // Such an entry can match no word, so the scanners pass over it and only the help and manual
    // writers use it.
    return option.name.empty() && option.letter == 0;
}

// Plain text as roff text: its backslashes and dashes escaped, a line that
// would read as a request guarded, the lines' leading blanks dropped.
std::string RoffText(std::string_view text)
{
    std::string roff;
    bool lineStart = true;
    for (const char c : text) {
        // lineStart stays set while blanks are dropped, so a dot behind them is still guarded: "
        // .x-y" becomes "\&.x\-y".
        if (lineStart && c == ' ')
            continue;
        if (lineStart && (c == '.' || c == '\''))
            roff += "\\&";
        lineStart = c == '\n';
        if (c == '\\')
            roff += "\\e";
        else if (c == '-')
            roff += "\\-";
        else
            roff += c;
    }
    return roff;
}

} // namespace

std::string OptionString(const OptionTable& options)
{
    // The form NextOption reads: h without a value and o with one give "ho:". Options with a long
    // name alone are left out.
    std::string letters;
    for (const Option& option : options) {
        if (option.letter == 0)
            continue;
        letters += option.letter;
        if (TakesValue(option))
            letters += ':';
    }
    return letters;
}

bool ScanLetterOptions(int argc, char* const* argv, const OptionTable& options)
{
    const std::string optionString = OptionString(options);
    int letter;
    while ((letter = NextOption(argc, argv, optionString.c_str())) != -1) {
        if (letter == '?')
            return false;
        // The whole table is searched, so entries that share a letter are all applied, in table
        // order.
        for (const Option& option : options)
            if (option.letter != 0 && option.letter == letter)
                Apply(option, optionArgument);
    }
    return true;
}

std::vector<std::string> ScanOptions(int argc, const char* const* argv, const OptionTable& options, Repeats repeats)
{
    std::vector<std::string> operands;
    // One mark per table entry, not per spelling, so -o followed by --output counts as a repeat
    // when both belong to one entry.
    std::vector<bool> given(options.size(), false);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // The option, as the word writes it, and the value in the word.
        const Option* found = nullptr;
        std::string_view name;
        // A pointer into argv rather than a view, because apply receives text that ends at its
        // null character. Null means no value in the word, which differs from the empty value of
        // --format=.
        const char* inlineValue = nullptr;
        if (word[1] == '-') {
            const size_t equals = word.find('=');
            name = word.substr(0, equals);
            // In --format=csv the equals sign is at 8, so the value starts at 9.
            if (equals != std::string_view::npos)
                inlineValue = argv[i] + equals + 1;
            for (const Option& option : options)
                if (!option.name.empty() && option.name == name)
                    found = &option;
        } else {
            name = word.substr(0, 2);
            for (const Option& option : options)
                if (option.letter != 0 && option.letter == word[1])
                    found = &option;
            if (found != nullptr && word.size() > 2)
                inlineValue = argv[i] + 2;
        }
        if (found == nullptr)
            throw UsageError("unknown option " + Shown(word));
        if (!TakesValue(*found) && inlineValue != nullptr)
            throw UsageError("option " + Shown(name) + " takes no value, found " + Shown(word));
        const char* value = inlineValue;
        // An empty value in the word is not null, so it does not use up the next word.
        if (TakesValue(*found) && value == nullptr) {
            if (i + 1 == argc)
                throw UsageError("option " + Shown(name) + " needs a value");
            value = argv[++i];
        }
        // found points into the table's own storage, so the distance from its start is the entry's
        // index.
        const size_t index = static_cast<size_t>(found - options.data());
        // Checked before Apply, so a refused repeat does not overwrite the first value.
        if (given[index] && repeats == Repeats::Refused) {
            std::string letterForm;
            throw UsageError("option " + std::string(Named(*found, letterForm)) + " is given twice");
        }
        given[index] = true;
        Apply(*found, value);
    }
    return operands;
}

std::string ManualEntries(const OptionTable& options)
{
    std::string roff;
    for (const Option& option : options) {
        // An option without help text still scans but is listed neither here nor in OptionHelp.
        if (option.help.empty())
            continue;
        if (IsHeading(option)) {
            std::string_view heading = option.help;
            // The line breaks and the colon that lay out a heading in the help are dropped:
            // "\nOutput:" becomes ".SS Output".
            while (!heading.empty() && heading.front() == '\n')
                heading.remove_prefix(1);
            if (!heading.empty() && heading.back() == ':')
                heading.remove_suffix(1);
            roff += ".SS " + RoffText(heading) + "\n";
            continue;
        }
        roff += ".TP\n\\fB" + RoffText(Forms(option)) + "\\fR";
        if (TakesValue(option))
            roff += " \\fI" + RoffText(option.value) + "\\fR";
        // The manual field goes in unescaped, so it must already be roff; the help text that
        // stands in for it is plain and is escaped.
        roff += "\n" + (option.manual.empty() ? RoffText(option.help) : option.manual) + "\n";
    }
    return roff;
}

std::vector<std::string> OptionHelp(const OptionTable& options, std::size_t column)
{
    std::vector<std::string> lines;
    for (const Option& option : options) {
        if (option.help.empty())
            continue;
        if (IsHeading(option)) {
            // A heading, written as it is.
            std::string_view heading = option.help;
            // Each line break ends a line of its own, so "\nOutput:" gives an empty line and then
            // the heading.
            for (size_t end; (end = heading.find('\n')) != std::string_view::npos; heading.remove_prefix(end + 1))
                lines.emplace_back(heading.substr(0, end));
            lines.emplace_back(heading);
            continue;
        }
        std::string line = "  " + Forms(option);
        if (TakesValue(option)) {
            line += ' ';
            line += option.value;
        }
        // An option that reaches the help column gets a line to itself. What is left is shorter
        // than the column, so the resize below pads and never cuts.
        if (line.size() >= column) {
            lines.push_back(line);
            line.clear();
        }
        std::string_view help = option.help;
        for (;;) {
            const size_t end = help.find('\n');
            // Later lines of the help start from an empty line and are padded as well, which keeps
            // them aligned under the first.
            line.resize(column, ' ');
            line += help.substr(0, end);
            lines.push_back(std::move(line));
            line.clear();
            if (end == std::string_view::npos)
                break;
            help.remove_prefix(end + 1);
        }
    }
    return lines;
}

UsageError BadValue(const OptionValue& value, std::string_view what)
{
    // Returned, not thrown, so that callers write the throw themselves and the compiler sees that
    // their path ends there.
    return UsageError("option " + std::string(value.option) + ": \"" + ShowBytes(value.text) + "\" is not " +
                      std::string(what));
}

std::string HelpText(std::string_view head, const OptionTable& options, std::size_t column, std::string_view tail)
{
    std::string help(head);
    // OptionHelp gives lines without their ends; head and tail go in as they are and bring their
    // own line breaks.
    for (const std::string& line : OptionHelp(options, column))
        help += line + '\n';
    return help += tail;
}

double DecimalOption(const OptionValue& value, std::string_view what, const std::function<bool(double)>& fits)
{
    double number = 0;
    // fits is asked only about a number that was read, so it need not deal with text that failed
    // to parse.
    if (!WholeDecimal(value.text, number) || !fits(number))
        throw BadValue(value, what);
    return number;
}

int IntegerOption(const OptionValue& value, int least)
{
    const std::string_view text = value.text;
    const char* first = text.data();
    const char* last = first + text.size();
    int number = 0;
    bool inRange = false;
    // The parse must end exactly at the end of the text and report the number in range before it
    // is compared with least. With least 1, a text of 0 is refused as not "a whole number >= 1".
    if (text.empty() || ParseInteger(first, last, number, inRange) != last || !inRange || number < least)
        throw BadValue(value, "a whole number >= " + std::to_string(least));
    return number;
}

} // namespace tilmar
