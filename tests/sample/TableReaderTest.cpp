// Tables as users have them: every convention of the reader on a small
// table, with the observations it must give or the message it must raise.

#include "tilmar/InputError.h"
#include "sample/TableReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

// Takes the settings by value, so setting the source leaves the caller's copy alone. That source
// is the "t.csv" with which the expected messages begin. An InputError passes through to the
// caller.
tilmar::Observations Read(const std::string& text, tilmar::TableSettings settings = {})
{
    std::istringstream in(text);
    settings.source = "t.csv";
    return tilmar::ReadTable(in, settings);
}

// A table that is accepted gives "no error", which matches none of the expected messages, so a
// missing refusal shows up as a failed comparison. Exceptions of other types are not caught and
// fail the test.
std::string ErrorOf(const std::string& text, tilmar::TableSettings settings = {})
{
    try {
        Read(text, settings);
    } catch (const tilmar::InputError& error) {
        return error.what();
    }
    return "no error";
}

// A row as text: left right cause, NA for a NaN.
std::string Row(const tilmar::Observations& data, size_t i)
{
    // NaN is tested for first because its printed form differs between C libraries. Infinities go
    // to the stream and come out as "inf" or "-inf", which keeps an end written Inf distinct from
    // one written NA.
    auto shown = [](double v) {
        std::ostringstream out;
        if (std::isnan(v))
            out << "NA";
        else
            out << v;
        return out.str();
    };
    return shown(data.left[i]) + " " + shown(data.right[i]) + " " + std::to_string(data.cause[i]);
}

TEST(TableReader, Conventions)
{
    // The expected rows are in the order of the table, and causes is the number of distinct
    // causes, in which a row without an event does not count.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> rows; // "left right cause"
        int causes;
    };
    // With the byte-order mark left in place the first column would not be called "left" and the
    // lookup would fail. An open end keeps the form it was written in: NA and an empty field
    // become NaN, -Inf stays -inf. A missing cause and the cause 0 both give code 0. Labels are
    // numbered from 1 in sorted order, so relapse is 2 although it comes first in the table. The
    // quoted line end makes one record of two lines.
    const Case cases[] = {
        {"plain", "left,right,cause\n1,2,1\n0,3,2\n", {"1 2 1", "0 3 2"}, 2},
        {"CR LF and a byte-order mark", "\xEF\xBB\xBFleft,right,cause\r\n1,2,1\r\n", {"1 2 1"}, 1},
        {"quoted fields and other columns", "\"id\",\"left\",\"right\",\"cause\"\n\"a,b\",1,2,1\n\"c\"\"d\",3,4,1\n",
         {"1 2 1", "3 4 1"}, 1},
        {"open left end as NA, empty and -Inf", "left,right,cause\nNA,2,1\n,3,1\n-Inf,4,1\n",
         {"NA 2 1", "NA 3 1", "-inf 4 1"}, 1},
        {"open right end with no cause", "left,right,cause\n2,NA,NA\n3,,\n4,Inf,0\n",
         {"2 NA 0", "3 NA 0", "4 inf 0"}, 0},
        // write.csv writes R's NaN as it is; R takes it for NA.
        {"NaN as NA", "left,right,cause\nNaN,2,1\n3,NaN,NaN\n", {"NA 2 1", "3 NA 0"}, 1},
        {"exact time", "left,right,cause\n2.5,2.5,1\n", {"2.5 2.5 1"}, 1},
        {"numbers as R writes them", "left,right,cause\n1e-05,0.5,1\n", {"1e-05 0.5 1"}, 1},
        {"labels in sorted order", "left,right,cause\n1,2,relapse\n1,3,death\n4,NA,NA\n",
         {"1 2 2", "1 3 1", "4 NA 0"}, 2},
        {"empty lines skipped", "left,right,cause\n\n1,2,1\n\n", {"1 2 1"}, 1},
        {"no line end at the end", "left,right,cause\n1,2,1", {"1 2 1"}, 1},
        {"several quotes written twice in one record",
         "\"a\"\"1\",\"b\"\"2\",\"c\"\"3\",left,right,cause\n\"x\"\"\",\"y\"\"\",\"z\"\"\",1,2,1\n", {"1 2 1"}, 1},
        {"a quoted line end", "left,right,note,cause\n1,2,\"two\nlines\",1\n", {"1 2 1"}, 1},
    };
    for (const Case& c : cases) {
        const tilmar::Observations data = Read(c.text);
        // Stops the test on a wrong row count, since Row would otherwise index past the end of the
        // columns.
        ASSERT_EQ(c.rows.size(), data.Rows()) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(c.rows[i], Row(data, i)) << c.name;
        EXPECT_EQ(c.causes, data.causeCount) << c.name;
    }
    // The name of cause code k is at index k - 1: death is 1 and relapse is 2.
    EXPECT_EQ((std::vector<std::string>{"death", "relapse"}),
              Read("left,right,cause\n1,2,relapse\n1,3,death\n").causeNames);
}

TEST(TableReader, ColumnsWeightsGroupsAndDeclaredCauses)
{
    tilmar::TableSettings settings;
    settings.left = "L";
    settings.right = "R";
    settings.cause = "status";
    settings.weight = "n";
    settings.group = "arm";
    settings.causes = 3;
    const tilmar::Observations data =
        Read("arm\tL\tR\tstatus\tn\n10\t1\t2\t1\t2.5\n9\t0\t1\t2\t1\nB\t3\tNA\tNA\t0\n", [&] {
            // A copy is switched to tabs, so that settings itself keeps its default format for the
            // comma-separated table further down.
            tilmar::TableSettings tsv = settings;
            tsv.format = tilmar::TableFormat::Tsv;
            return tsv;
        }());
    // The declared number wins over what the table shows: causes 1 and 2 occur, yet the count is
    // 3.
    EXPECT_EQ(3, data.causeCount);
    // A weight of 0 is accepted and its row is kept.
    EXPECT_EQ((std::vector<double>{2.5, 1, 0}), data.weight);
    // Not every group is a number: sorted as text.
    EXPECT_EQ((std::vector<std::string>{"10", "9", "B"}), data.groupNames);
    // Groups are indexes from 0 into groupNames, unlike cause codes, which start at 1 and leave 0
    // for no event. As text "10" sorts before "9", so the rows 10, 9, B get 0, 1, 2.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), data.group);
    // Every group a number: sorted as numbers.
    settings.weight.clear();
    // 0 means that no number is declared, so the causes are taken from the table. The weight is
    // cleared above because this table has no column n.
    settings.causes = 0;
    const tilmar::Observations numeric =
        Read("arm,L,R,status\n10,1,2,1\n9,0,1,2\n", settings);
    EXPECT_EQ((std::vector<std::string>{"9", "10"}), numeric.groupNames);
    // As numbers 9 comes before 10, so the first row, group 10, has index 1.
    EXPECT_EQ((std::vector<int>{1, 0}), numeric.group);
}

TEST(TableReader, RefusalsNameTheLineTheColumnAndTheValue)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", "t.csv: the input is empty; a table begins with a header line naming its columns, such as "
             "left,right,cause"},
        {"left,right,cause\n", "t.csv: the table has a header but no rows"},
        {"left,right\n1,2\n", "t.csv: line 1: there is no column named \"cause\" (the header names left, right); "
                              "name the column to read with --cause"},
        {"left,right,cause,left\n1,2,1,3\n", "t.csv: line 1: the column name \"left\" appears twice (columns 1 "
                                             "and 4); rename one, or name the one to read with --left"},
        {"left,right,cause\n1,2\n", "t.csv: line 2: the row has 2 fields, the header 3; every row has one field "
                                    "per column (a field that holds the separator is quoted)"},
        {"left,right,cause\n1,\"2,1\n", "t.csv: line 2: a quoted field that begins on this line is not closed "
                                        "before the end of the input; end it with a '\"' (a quote inside a quoted "
                                        "field is written twice, \"\")"},
        {"left,right,cause\n1,\"2\"x,1\n", "t.csv: line 2: field 2 has text after its closing quote: \"x,1\"; "
                                           "quote the whole field, and write a quote inside it twice"},
        {"left,right,cause\n1,abc,1\n", "t.csv: line 2, column right: \"abc\" is not a number; write numbers as "
                                        "12, 0.5 or 1e-05, Inf or -Inf for an open end, NA for a missing value"},
        {"left,right,cause\n1,1e999,1\n", "t.csv: line 2, column right: 1e999 is outside the range of a double"},
        {"left,right,cause\n1,2,1\n3,12.5,NA\n",
         "t.csv: line 3: right is 12.5 but cause is NA; an event needs its cause, and a subject event-free up "
         "to 3 is written left=3, right=NA"},
        {"left,right,cause\nNA,12.5,NA\n",
         "t.csv: line 2: right is 12.5 but cause is NA; an event needs its cause, and a subject event-free up "
         "to 12.5 is written left=12.5, right=NA"},
        {"left,right,cause\n3,NA,relapse\n",
         "t.csv: line 2: right is NA but cause is \"relapse\"; an event needs the time by which it had happened in "
         "right, and a subject event-free up to left has cause=NA"},
        {"left,right,cause\n5,3,1\n", "t.csv: line 2: left is 5, above right 3; the event lies in (left, right], "
                                      "so left is at most right (equal for an exact event time)"},
        {"left,right,cause\nNA,NA,NA\n",
         "t.csv: line 2: left and right are both absent; a row needs one end at least: left=T, right=NA for a "
         "subject event-free up to T, left=NA, right=T for an event by T"},
        {"left,right,cause\nInf,NA,NA\n", "t.csv: line 2: left is Inf; left is the last time known event-free: a "
                                          "number, or NA (or -Inf) when the event happened by right"},
        {"left,right,cause\n1,2,-1\n", "t.csv: line 2, column cause: -1 is not a cause: causes are 1..1000000 or "
                                       "labels, and NA or 0 means no event"},
    };
    // Whole messages are compared, so a change to the advice in the reader's wording has to be
    // made here as well.
    for (const Case& c : cases)
        EXPECT_EQ(c.message, ErrorOf(c.text)) << c.text;

    tilmar::TableSettings weighted;
    weighted.weight = "w";
    // The message uses the column's name from the settings, here w. A negative and an infinite
    // weight share one message, while a missing one gets its own, which also names the column.
    EXPECT_EQ("t.csv: line 2: w is -1; a weight is a finite number >= 0 (the number of subjects the row stands "
              "for)",
              ErrorOf("left,right,cause,w\n1,2,1,-1\n", weighted));
    EXPECT_EQ("t.csv: line 2: w is Inf; a weight is a finite number >= 0 (the number of subjects the row stands "
              "for)",
              ErrorOf("left,right,cause,w\n1,2,1,Inf\n", weighted));
    EXPECT_EQ("t.csv: line 2, column w: the value is missing (NA); every row needs a w",
              ErrorOf("left,right,cause,w\n1,2,1,NA\n", weighted));
    tilmar::TableSettings declared;
    declared.causes = 2;
    // Cause 3 is a valid number in itself and is refused only because of the declared 2, at the
    // row where it occurs.
    EXPECT_EQ("t.csv: line 3, column cause: cause 3 is above the 2 causes declared with --causes",
              ErrorOf("left,right,cause\n1,2,1\n1,2,3\n", declared));
}

// A cause that reads as a number is that number however it is written, and
// must be whole; labels are taken byte for byte.
TEST(TableReader, CausesReadOneWay)
{
    struct Case {
        const char* name;
        std::string causes; // one row per line: left 1, right 2
        std::vector<int> codes;
        std::vector<std::string> names; // empty: the causes 1..K
    };
    // While all causes are numbers they serve as codes and names stays empty. One label turns the
    // numbers into names too: 01 and 1.0 both become "1", the sorted names are "1", "2", "death",
    // and death has code 3. Upper case sorts before lower case by byte, so Death is 1 and death 2;
    // the blank before the third label is trimmed.
    const Case cases[] = {
        {"one number written five ways", "1\n1.0\n+1\n01\n1e0\n", {1, 1, 1, 1, 1}, {}},
        {"0 written three ways is no event", "2\n0\n0.0\n00\n", {2, 0, 0, 0}, {}},
        {"numbers among labels go by their canonical name", "death\n01\n1.0\n2\n", {3, 1, 1, 2},
         {"1", "2", "death"}},
        {"labels byte for byte", "death\nDeath\n death\n", {2, 1, 2}, {"Death", "death"}},
    };
    for (const Case& c : cases) {
        std::string text = "left,right,cause\n";
        std::string cause;
        // A cause is added to the table when its line end is met, so each list above has to end
        // with one or its last cause would be dropped.
        for (char ch : c.causes) {
            if (ch != '\n') {
                cause += ch;
                continue;
            }
            // The spellings of 0 mean no event and need an open right end, or the row would be
            // refused: "0.0" becomes "1,NA,0.0", while "01" becomes "1,2,01".
            text += cause == "0" || cause == "0.0" || cause == "00" ? "1,NA," + cause + "\n" : "1,2," + cause + "\n";
            cause.clear();
        }
        const tilmar::Observations data = Read(text);
        EXPECT_EQ(c.codes, data.cause) << c.name;
        EXPECT_EQ(c.names, data.causeNames) << c.name;
    }

    struct Refusal {
        std::string rows;
        std::string message;
    };
    // A number that is not whole does not turn into a label, even beside a real one such as death.
    // 4294967297 is 2^32 + 1 and would wrap to cause 1 in 32 bits. 1e999 overflows a double but is
    // reported against the limit of causes, and 1e-999, which underflows to 0, must not pass as
    // the 0 that means no event.
    const Refusal refusals[] = {
        {"1,2,1\n1,2,1.5\n", "t.csv: line 3, column cause: 1.5 is not a whole number: a cause written as a number "
                             "is one of 1..K, and NA or 0 means no event; a label is a text that is not a number, "
                             "such as death"},
        {"1,2,death\n1,2,2.5\n", "t.csv: line 3, column cause: 2.5 is not a whole number: a cause written as a "
                                 "number is one of 1..K, and NA or 0 means no event; a label is a text that is not a "
                                 "number, such as death"},
        {"1,2,20000000\n", "t.csv: line 2, column cause: 20000000 is above the limit of 1000000 causes"},
        {"1,2,4294967297\n", "t.csv: line 2, column cause: 4294967297 is above the limit of 1000000 causes"},
        {"1,2,1e999\n", "t.csv: line 2, column cause: 1e999 is above the limit of 1000000 causes"},
        {"1,2,-1e999\n", "t.csv: line 2, column cause: -1e999 is not a cause: causes are 1..1000000 or labels, and "
                         "NA or 0 means no event"},
        {"1,2,1e-999\n", "t.csv: line 2, column cause: 1e-999 is not a whole number: a cause written as a number is "
                         "one of 1..K, and NA or 0 means no event; a label is a text that is not a number, such as "
                         "death"},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.message, ErrorOf("left,right,cause\n" + r.rows)) << r.rows;
}

// Every value in a message is shown as the data wrote it: a number or NA
// bare, a label (the label NA too) in quotes, an empty field as "".
TEST(TableReader, MessagesQuoteTheCauseAsWritten)
{
    // Ends the message for a right time without a cause. Its "1" is the left value shared by the
    // rows below.
    const std::string event = "; an event needs its cause, and a subject event-free up to 1 is written left=1, "
                              "right=NA";
    const std::string noEvent = "; an event needs the time by which it had happened in right, and a subject "
                                "event-free up to left has cause=NA";
    struct Case {
        std::string row;
        std::string message;
    };
    // 0 and 00 mean the same and 1.0 is cause 1, yet each is shown in its own spelling. A quoted
    // NA is a label, so with right open it meets the opposite refusal to a bare NA: a cause
    // without a time.
    const Case cases[] = {
        {"1,5,0", "t.csv: line 2: right is 5 but cause is 0" + event},
        {"1,5,00", "t.csv: line 2: right is 5 but cause is 00" + event},
        {"1,5,NA", "t.csv: line 2: right is 5 but cause is NA" + event},
        {"1,5,NaN", "t.csv: line 2: right is 5 but cause is NaN" + event},
        {"1,5,", "t.csv: line 2: right is 5 but cause is \"\"" + event},
        {"1,5,\"\"", "t.csv: line 2: right is 5 but cause is \"\"" + event},
        {"1,NA,\"NA\"", "t.csv: line 2: right is NA but cause is \"NA\"" + noEvent},
        {"1,NA,1.0", "t.csv: line 2: right is NA but cause is 1.0" + noEvent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message, ErrorOf("left,right,cause\n" + c.row + "\n")) << c.row;
    // The same through groups, whose rows keep their data's lines.
    tilmar::TableSettings grouped;
    grouped.group = "g";
    EXPECT_EQ("t.csv: line 3: right is 5 but cause is \"\"" + event,
              ErrorOf("g,left,right,cause\nb,1,2,1\na,1,5,\"\"\n", grouped));
}

TEST(TableReader, AFileOfWriteCsv2GetsAHint)
{
    // Split at commas, the header is the single field "left;right;cause", which is why the message
    // lists it as one name. The lookup of the columns fails before the row is examined, so the
    // hint appears and not a complaint about the number of fields.
    EXPECT_EQ("t.csv: line 1: there is no column named \"left\" (the header names left;right;cause); name the "
              "column to read with --left. The header holds ';': a file of write.csv2, which "
              "separates fields with ';' and writes decimal commas? Write it with write.csv, or as TSV with "
              "write.table(sep = \"\\t\")",
              ErrorOf("left;right;cause\n1,5;2;1\n"));
    tilmar::TableSettings weighted;
    weighted.weight = "w";
    // The missing value is shown in the spelling of the data, NaN here where an earlier test has
    // NA.
    EXPECT_EQ("t.csv: line 2, column w: the value is missing (NaN); every row needs a w",
              ErrorOf("left,right,cause,w\n1,2,1,NaN\n", weighted));
}

TEST(TableReader, IntegersAmongLabelsAndTrimmedGroups)
{
    // 0 written as 00 is no event among labels too; a negative one is refused.
    const tilmar::Observations data = Read("left,right,cause\n1,2,relapse\n3,NA,00\n");
    EXPECT_EQ((std::vector<int>{1, 0}), data.cause);
    EXPECT_EQ(1, data.causeCount);
    // Beside a label a negative number is still read as a number and refused, not taken as a label
    // "-1".
    EXPECT_EQ("t.csv: line 3, column cause: -1 is not a cause: causes are 1..1000000 or labels, and NA or 0 "
              "means no event",
              ErrorOf("left,right,cause\n1,2,relapse\n1,2,-1\n"));
    tilmar::TableSettings declared;
    declared.causes = 1;
    // Too many labels is a fault of the table as a whole, so no line is named, unlike a numeric
    // cause above the declared number.
    EXPECT_EQ("t.csv, column cause: the table names 2 causes, more than the 1 declared with --causes",
              ErrorOf("left,right,cause\n1,2,relapse\n1,2,death\n", declared));
    // Group values are trimmed as causes are: " 9" and "9" are one group.
    tilmar::TableSettings grouped;
    grouped.group = "g";
    const tilmar::Observations groups = Read("g,left,right,cause\n 9,1,2,1\n9,0,1,1\n10,2,3,1\n", grouped);
    // Both spellings of 9 fall into one group before sorting, and as all groups are numbers, 9
    // comes ahead of 10.
    EXPECT_EQ((std::vector<std::string>{"9", "10"}), groups.groupNames);
    EXPECT_EQ((std::vector<int>{0, 0, 1}), groups.group);
}

TEST(TableReader, AQuotedNaIsTheTextNa)
{
    // R writes a label "NA" quoted and a missing value NA bare.
    tilmar::TableSettings grouped;
    grouped.group = "g";
    const tilmar::Observations data =
        Read("g,left,right,cause\n\"NA\",1,2,\"NA\"\nx,3,NA,NA\n", grouped);
    // The quotes decide: "NA" in quotes is a label with code 1, and the bare NA in the second row
    // is no event with code 0.
    EXPECT_EQ((std::vector<std::string>{"NA"}), data.causeNames);
    EXPECT_EQ((std::vector<int>{1, 0}), data.cause);
    EXPECT_EQ((std::vector<std::string>{"NA", "x"}), data.groupNames);
}

// The record splitter and the number reading that other tables are read
// with: the same records, lines and values as ReadTable's.
TEST(TableReader, RecordsAndNumbersForOtherTables)
{
    // The literal is split after the byte-order mark because the 'a' would otherwise be read as
    // part of the \xBF escape.
    std::istringstream in("\xEF\xBB\xBF" "a\t\"b\"\r\n\r\n\"two\nlines\"\t NaN \n");
    tilmar::CsvRecords records(in, tilmar::TableFormat::Tsv, "t.tsv");
    std::vector<std::string_view> fields;
    ASSERT_TRUE(records.Next(fields));
    EXPECT_EQ(fields, (std::vector<std::string_view>{"a", "b"}));
    // The field's text no longer shows whether it had quotes, so a caller that must tell the label
    // "NA" from a missing NA has to ask here.
    EXPECT_FALSE(records.Quoted(0));
    EXPECT_TRUE(records.Quoted(1));
    ASSERT_TRUE(records.Next(fields));
    EXPECT_EQ(records.Where(), "t.tsv: line 3");
    EXPECT_EQ(fields[0], "two\nlines");
    double value = 0;
    // The blanks around NaN do not stop it from being read as missing.
    EXPECT_EQ(tilmar::ReadNumberText(fields[1], value), tilmar::NumberText::Missing);
    EXPECT_FALSE(records.Next(fields));
    // Infinity is a value here, whereas 1e400 is refused as out of range and not rounded to
    // infinity. Hexadecimal, which strtod would accept, is not a number.
    const struct {
        const char* text;
        tilmar::NumberText read;
        double value;
    } numbers[] = {
        {" 1e-05", tilmar::NumberText::Value, 1e-05}, {"-Inf", tilmar::NumberText::Value, -INFINITY},
        {"+Inf", tilmar::NumberText::Value, INFINITY}, {"1e", tilmar::NumberText::NotNumber, 0},
        {"0x10", tilmar::NumberText::NotNumber, 0},    {"1e400", tilmar::NumberText::OutOfRange, 0},
    };
    for (const auto& number : numbers) {
        value = 0;
        EXPECT_EQ(tilmar::ReadNumberText(number.text, value), number.read) << number.text;
        // The stored value is compared only after a successful read; what a refused text leaves in
        // it is not tested.
        if (number.read == tilmar::NumberText::Value) {
            EXPECT_EQ(value, number.value) << number.text;
        }
    }
}

} // namespace
