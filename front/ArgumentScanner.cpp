/*
 * Splits a command line into options and operands in one pass over the words after argv[0]. A word
 * with a leading dash is matched against the definitions, by name or by letter, and its value
 * comes from the same word or uses up the next one. The first word that does not fit ends the scan
 * with a UsageError, so a partial result is never returned.
 */
#include "front/ArgumentScanner.h"

#include "text/TextFormat.h"

namespace tilmar {

namespace {

std::string Shown(std::string_view word)
{
    return ShowBytes(word, 80);
}

} // namespace

ScannedArguments ScanArguments(int argc, const char* const* argv, const std::vector<OptionDefinition>& definitions)
{
    ScannedArguments scanned;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
            scanned.operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionDefinition* definition = nullptr;
        bool hasInlineValue = false;
        std::string_view inlineValue;
        std::string_view name;
        if (word.size() > 1 && word[1] == '-') {
            const size_t equals = word.find('=');
            name = word.substr(0, equals);
            if (equals != std::string_view::npos) {
                // Kept apart from the text: --format= gives an empty value and does not take the
                // next word.
                hasInlineValue = true;
                inlineValue = word.substr(equals + 1);
            }
            for (const OptionDefinition& s : definitions) {
                if (s.name == name)
                    definition = &s;
            }
        } else {
            name = word.substr(0, 2);
            for (const OptionDefinition& s : definitions) {
                if (s.letter != 0 && s.letter == word[1])
                    definition = &s;
            }
            if (definition != nullptr && word.size() > 2) {
                if (!definition->takesValue)
                    throw UsageError("option " + Shown(name) + " takes no value, found " + Shown(word));
                // The value is all that follows the letter, an equals sign too: -i=FILE gives
                // =FILE.
                hasInlineValue = true;
                inlineValue = word.substr(2);
            }
        }
        if (definition == nullptr)
            throw UsageError("unknown option " + Shown(word));
        if (!definition->takesValue) {
            if (hasInlineValue)
                throw UsageError("option " + Shown(name) + " takes no value, found " + Shown(word));
            // The entry points into definitions, which must outlive the result.
            scanned.options.push_back({definition, {}});
        } else if (hasInlineValue) {
            scanned.options.push_back({definition, std::string(inlineValue)});
        } else if (i + 1 < argc) {
            // The next word is taken as it is, even with a leading dash or as a bare --.
            scanned.options.push_back({definition, argv[++i]});
        } else {
            throw UsageError("option " + Shown(name) + " needs a value");
        }
    }
    return scanned;
}

} // namespace tilmar
