// Each program's manual page lists the options of its table, no more and no
// fewer: every form an option has (its long name and its letter) stands on
// the head line of a .TP entry of the page, and every option that a head
// line names is in the table.

#include "programs/exact/ExactOptions.h"
#include "programs/tilmar/CommandLine.h"
#ifdef TILMAR_HAS_RESULTS
#include "programs/results/ResultsOptions.h"
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

using Forms = std::set<std::string>;

Forms TableForms(const tilmar::OptionTable& table)
{
    Forms forms;
    for (const tilmar::Option& option : table) {
        if (!option.name.empty())
            forms.emplace(option.name);
        if (option.letter != 0)
            forms.insert(std::string("-") + option.letter);
    }
    return forms;
}

// The options named on the lines that follow ".TP", with roff's "\-" read
// as a dash and its font changes taken out.
Forms PageForms(const std::string& path)
{
    std::ifstream page(path);
    EXPECT_TRUE(page) << "cannot read " << path;
    const std::regex escapes(R"(\\f[BIRP])");
    const std::regex option(R"((?:^|[\s",])(--?[A-Za-z][A-Za-z0-9-]*))");
    Forms forms;
    std::string line;
    bool head = false;
    while (std::getline(page, line)) {
        if (head) {
            std::string text;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line.compare(i, 2, "\\-") == 0)
                    ++i;
                text += line[i];
            }
            text = std::regex_replace(text, escapes, "");
            for (std::sregex_iterator m(text.begin(), text.end(), option), end; m != end; ++m)
                forms.insert((*m)[1]);
        }
        head = line == ".TP";
    }
    return forms;
}

void ExpectSameOptions(const std::string& program, const tilmar::OptionTable& table)
{
    const std::string page = std::string(TILMAR_MANUAL_DIR) + "/" + program + ".1.in";
    const Forms inTable = TableForms(table);
    const Forms inPage = PageForms(page);
    for (const std::string& form : inTable)
        EXPECT_TRUE(inPage.count(form)) << program << "'s table has " << form << ", which " << page << " does not list";
    for (const std::string& form : inPage)
        EXPECT_TRUE(inTable.count(form)) << page << " lists " << form << ", which " << program
                                         << "'s table does not have";
}

TEST(ManualPages, ListTheOptionsOfTheirTables)
{
    tilmar::icm::TilmarSettings tilmarSettings;
    ExpectSameOptions("tilmar", tilmar::icm::TilmarOptions(tilmarSettings));
    tilmar::ExactSettings exactSettings;
    ExpectSameOptions("tilmar-exact", tilmar::ExactOptions(exactSettings));
#ifdef TILMAR_HAS_RESULTS
    tilmar::ResultsSettings resultsSettings;
    ExpectSameOptions("tilmar-results", tilmar::ResultsOptions(resultsSettings));
#endif
}

} // namespace
