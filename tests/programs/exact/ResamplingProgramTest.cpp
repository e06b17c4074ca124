// tilmar-exact with --bootstrap and --compare as a user runs it: the whole
// table and summary, the same bytes with any number of threads, and the
// refusals with their messages.

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Ten subjects, five in each of groups a and b. The event lies after left and by right; NA on the
// left gives no lower end, and NA on the right with an empty cause is a right-censored subject.
// The distinct finite endpoints are 0, 0.2, 0.5, 0.9, 1, 1.5, 2, 2.5 and 3, which is the grid of 9
// in kBandSummary. Changing a row changes the expected texts below.
const std::string kSample = "left,right,cause,g\n0,1,1,a\n1,2,2,a\nNA,0.5,1,a\n2,NA,,a\n0.5,1.5,1,b\n"
                            "1,3,2,b\nNA,2,2,b\n3,NA,,b\n0.2,0.9,1,a\n1.5,2.5,2,b\n";

// Compared byte for byte, so the rounding noise in the last digits is part of the expectation, as
// are the CRLF line ends. The cif column is the running sum of mass within a cause: 0.2 and then
// 0.4 for cause 1. The last row's mass of about 4e-17 is zero but for rounding, yet the row stays
// in the table.
const std::string kBandTable =
    "cause,left,right,mass,cif,lower,upper\r\n"
    "1,0.2,0.5,0.20000000000000318,0.20000000000000318,0.05833333333333948,0.40000000000000635\r\n"
    "1,0.5,0.9,0.20000000000000312,0.4000000000000063,0.20000000000001325,0.8000000000000126\r\n"
    "2,1.5,2,0.39999999999999053,0.39999999999999053,0.1966666666666476,0.6099999999999811\r\n"
    "2,2,2.5,3.972054997448118e-17,0.3999999999999906,0.19249999999998094,0.5619999999987633\r\n";

// The masses close to 1: cif ends at 0.4 for each of the two causes and 0.2 is left after the last
// time. The run counts as converged because its gap of about 2.4e-13 is below 1e-10 * max(10,
// 11.94), about 1.2e-9. The test passes no --seed, so the seed here is the program's default, and
// a new default would change both this text and the bands.
const std::string kBandSummary =
    "{\"fits\": [\n"
    "  {\"group\": null, \"records\": 10, \"weight\": 10, \"causes\": [\"1\", \"2\"], \"classes\": 10, \"grid\": 9, \"last_time\": 3, \"log_likelihood\": -11.935496040981334, \"certified_gap\": 2.353672812205304e-13, \"iterations\": 4, \"outcome\": \"converged\", \"mass_after_last_time\": 0.20000000000000312, \"interval\": {\"method\": \"n-out-of-n\", \"rate\": 0.5, \"level\": 0.9, \"m\": 10, \"sizes\": [10], \"replicates\": 20, \"seed\": 20261222, \"left_out\": 0}}\n"
    "],\n"
    "\"gap_tolerance\": 1e-10, \"gap_measure\": \"converged when certified_gap <= gap_tolerance * max(weight, |log_likelihood|)\"}\n";

// The p-value fits (1 + exceedances) / (1 + permutations): 0.5 is 10 / 20 with 19 permutations.
// Its standard error is sqrt(p * (1 - p) / 19), here sqrt(0.25 / 19) = 0.1147. The fits have no
// interval entry, as --compare is given here without --bootstrap.
const std::string kComparisonSummary =
    "{\"fits\": [\n"
    "  {\"group\": \"a\", \"records\": 5, \"weight\": 5, \"causes\": [\"1\", \"2\"], \"classes\": 5, \"grid\": 6, \"last_time\": 2, \"log_likelihood\": -4.7513526961661725, \"certified_gap\": 0, \"iterations\": 0, \"outcome\": \"converged\", \"mass_after_last_time\": 0.2},\n"
    "  {\"group\": \"b\", \"records\": 5, \"weight\": 5, \"causes\": [\"1\", \"2\"], \"classes\": 5, \"grid\": 6, \"last_time\": 3, \"log_likelihood\": -4.7513526961661725, \"certified_gap\": 0, \"iterations\": 0, \"outcome\": \"converged\", \"mass_after_last_time\": 0.2}\n"
    "],\n"
    "\"comparison\": {\"test\": \"lr\", \"statistic\": 4.865581297297979, \"permutations\": 19, \"p_value\": 0.5, \"p_value_se\": 0.11470786693528089, \"seed\": 5, \"left_out\": 0},\n"
    "\"gap_tolerance\": 1e-10, \"gap_measure\": \"converged when certified_gap <= gap_tolerance * max(weight, |log_likelihood|)\"}\n";

// The score test's part of the summary of kSample by g: the default test, peto.
const std::string kScoreComparison =
    "\"comparison\": {\"test\": \"peto\", \"statistic\": 2.1951910393469567, \"df\": 2, \"permutations\": 19, \"p_value\": 0.4, \"p_value_se\": 0.11239029738980327, \"asymptotic_p_value\": 0.33367242869315417, \"seed\": 5, \"left_out\": 0,\n"
    "  \"causes\": [\n"
    "    {\"cause\": \"1\", \"statistic\": 2.052488687782822, \"df\": 1, \"p_value\": 0.2, \"p_value_se\": 0.09176629354822471, \"asymptotic_p_value\": 0.15195761915950567, \"observed\": [2.7999999999999967, 0.7999999999999968], \"expected\": [1.5999999999999936, 1.9999999999999996]},\n"
    "    {\"cause\": \"2\", \"statistic\": 1.4999999999999998, \"df\": 1, \"p_value\": 0.55, \"p_value_se\": 0.11413288653790232, \"asymptotic_p_value\": 0.22067136191984693, \"observed\": [1, 3], \"expected\": [2, 2]}\n"
    "  ]},\n"
    "\"gap_tolerance\": 1e-10, \"gap_measure\": \"converged when certified_gap <= gap_tolerance * max(weight, |log_likelihood|)\"}\n";

// Reads in binary mode so that line ends reach the comparison unchanged. A file that cannot be
// opened gives an empty string, so a comparison with an expected text then fails instead of
// stopping the test here.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own temporary directory, so tests running at the same time do not overwrite
// each other's summary.json.
class ExactResampling : public testing::Test {
protected:
    ExactResampling()
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tilmar-resampling-XXXXXX";
        fDir = mkdtemp(pattern);
    }
    ~ExactResampling() override
    {
        // rmdir removes only an empty directory, so the summary goes first. Removing it does no
        // harm when the test wrote none. A test that writes a file under another name must have it
        // removed here too, or the directory stays behind.
        std::remove(Path("summary.json").c_str());
        rmdir(fDir.c_str());
    }
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    // Takes args by value because it inserts into them; the caller's vector, such as that of a
    // Case, keeps its contents.
    ProgramResult Run(std::vector<std::string> args, const std::string& input = kSample)
    {
        args.insert(args.begin(), TILMAR_EXACT_BINARY);
        // Goes in at index 1, behind the program name, so the command reads binary, --format, csv
        // and then the test's own options.
        args.insert(args.begin() + 1, {"--format", "csv"});
        return RunProgram(args, input);
    }

    std::string fDir;
};

} // namespace

TEST_F(ExactResampling, BandsAndTheirSummaryForAnyThreadCount)
{
    for (const char* threads : {"1", "8"}) {
        // Two spellings of one method: both must give the same table and the same summary, where
        // the method reads n-out-of-n either way. They also cover the option=value form, while the
        // other tests pass the value as a separate argument.
        for (const char* method : {"--interval=n-out-of-n", "--scheme=n"}) {
            const ProgramResult r = Run({"--bootstrap", "20", method, "--level", "0.9", "--threads", threads, "-q",
                                         "--summary", Path("summary.json")});
            EXPECT_EQ(0, r.status) << r.err;
            EXPECT_EQ(kBandTable, r.out);
            EXPECT_EQ(kBandSummary, ReadAll(Path("summary.json")));
            EXPECT_EQ("", r.err);
        }
    }
}

// --times: per cause and time the range of the estimate (cif_low, cif_high:
// 0.3 lies inside cause 1's atom (0.2, 0.5]) and, with intervals, an interval
// that holds the range; the same bytes for any number of threads.
TEST_F(ExactResampling, EstimateAndIntervalsAtGivenTimes)
{
    // --bootstrap 0 turns the intervals off, which leaves the four columns of the estimate.
    // Without the option, as in the runs further down, intervals are computed.
    const ProgramResult bare = Run({"--times", "0.3,1,-1,2.2", "--bootstrap", "0", "-q"});
    EXPECT_EQ(0, bare.status) << bare.err;
    // Times come back in the order asked, so -1 stays between 1 and 2.2. At 0.3 cause 1 may have
    // none or all of its first atom of 0.2, hence 0 to 0.2; at 1 both atoms are past and the ends
    // agree at 0.4. At 2.2 cause 2 is inside the atom (2, 2.5], whose mass is only rounding, so
    // its ends differ in the last digits.
    EXPECT_EQ("cause,time,cif_low,cif_high\r\n"
              "1,0.3,0,0.20000000000000318\r\n"
              "1,1,0.4000000000000063,0.4000000000000063\r\n"
              "1,-1,0,0\r\n"
              "1,2.2,0.4000000000000063,0.4000000000000063\r\n"
              "2,0.3,0,0\r\n"
              "2,1,0,0\r\n"
              "2,-1,0,0\r\n"
              "2,2.2,0.39999999999999053,0.3999999999999906\r\n",
              bare.out);

    std::string first;
    for (const char* threads : {"1", "8"}) {
        const ProgramResult r =
            Run({"--times", "0.3,1,-1,2.2", "--threads", threads, "-q", "--summary", Path("summary.json")});
        EXPECT_EQ(0, r.status) << r.err;
        // The single-thread run sets the reference, and the run with 8 threads is held to it. The
        // interval values are not written out in this test; the loop over the rows checks their
        // order instead.
        if (first.empty())
            first = r.out;
        EXPECT_EQ(first, r.out);
        EXPECT_NE(std::string::npos, ReadAll(Path("summary.json")).find("\"interval\": {\"method\": \"subsampling\""));
    }
    std::istringstream rows(first);
    std::string line;
    std::getline(rows, line);
    // getline splits at the line feed and leaves the carriage return on the line. The rows below
    // have it too, but sscanf has finished its six conversions before reaching it.
    EXPECT_EQ("cause,time,cif_low,cif_high,lower,upper\r", line);
    int count = 0;
    while (std::getline(rows, line)) {
        double value[6];
        // ASSERT and not EXPECT: with fewer than six numbers read, some of value would be
        // uninitialised in the checks that follow.
        ASSERT_EQ(6, std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &value[0], &value[1], &value[2], &value[3],
                                 &value[4], &value[5]))
            << line;
        // Together these five checks demand 0 <= lower <= cif_low <= cif_high <= upper <= 1.
        EXPECT_LE(0, value[4]) << line;
        EXPECT_LE(value[4], value[2]) << line;
        EXPECT_LE(value[2], value[3]) << line;
        EXPECT_LE(value[3], value[5]) << line;
        EXPECT_LE(value[5], 1) << line;
        ++count;
    }
    // Two causes at four times. Without the count, a table with no rows would pass the loop above.
    EXPECT_EQ(8, count);
}

TEST_F(ExactResampling, ComparisonInTheSummaryForAnyThreadCount)
{
    for (const char* threads : {"1", "8"}) {
        // The likelihood ratio has to be asked for by name. This run checks the whole summary,
        // fits included.
        const ProgramResult r = Run({"--group", "g", "--compare", "19", "--statistic", "lr", "--seed", "5", "--threads", threads, "-q",
                                     "--summary", Path("summary.json")});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kComparisonSummary, ReadAll(Path("summary.json")));
        // Without --statistic the default test runs on the same data and seed. Only the part from
        // "comparison" on is checked, as the run above has covered the fits.
        const ProgramResult score = Run({"--group", "g", "--compare", "19", "--seed", "5", "--threads", threads,
                                         "-q", "--summary", Path("summary.json")});
        EXPECT_EQ(0, score.status) << score.err;
        const std::string summary = ReadAll(Path("summary.json"));
        EXPECT_EQ(kScoreComparison, summary.substr(summary.find("\"comparison\"")));
    }
}

// The permutation test deals subjects, so a table of counted rows (as one
// GROUP BY gives it) and the same subjects one row each give the same
// comparison, byte for byte, and the same estimates.
TEST_F(ExactResampling, CountedTableComparesAsItsRows)
{
    // The key is the whole line, group included, so only rows alike in every column are counted
    // together. The map also sorts them, so the counted table lists its rows in another order than
    // the written-out one, and the results must not depend on that order.
    std::map<std::string, int> counted;
    std::string rows = "left,right,cause,g\n";
    std::uint64_t state = 7;
    // A linear congruential generator modulo 2^64, written out because the standard distributions
    // may give different numbers with different libraries. It drops the low 33 bits, since the low
    // bits of such a generator repeat after short periods.
    auto next = [&state](int bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    };
    for (int i = 0; i < 240; ++i) {
        const int visit = next(5), cause = next(3);
        // Visit 2 with cause 0 gives "3,NA,", whose last comma leaves the cause empty; visit 2
        // with cause 1 and a further draw of 1 gives "2,4,1". The extra draw happens only for an
        // event, so changing the order or number of draws changes the whole sample.
        const std::string row = cause == 0 ? std::to_string(visit + 1) + ",NA,"
                                           : std::to_string(visit) + "," + std::to_string(visit + 1 + next(2)) + "," +
                                                 std::to_string(cause);
        const std::string line = row + "," + (next(2) == 0 ? "a" : "b");
        rows += line + "\n";
        ++counted[line];
    }
    std::string table = "left,right,cause,g,n\n";
    for (const auto& [line, n] : counted)
        table += line + "," + std::to_string(n) + "\n";
    // At most 50 lines can differ: 5 * 2 censored ones and 5 * 2 * 2 * 2 with an event. The 240
    // rows therefore really do collapse into counts above 1, without which the test would compare
    // two nearly equal inputs.
    ASSERT_LT(counted.size(), 60u);

    // Runs one form of the data and returns the summary from "comparison" to its end, with the
    // estimates handed back through out. Both calls write the same summary.json, so the text is
    // copied out before the next run replaces it.
    auto comparison = [this](const std::vector<std::string>& extra, const std::string& input, std::string& out) {
        std::vector<std::string> args = {"--group", "g", "--compare", "199", "--seed", "11", "-q",
                                         "--summary", Path("summary.json")};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramResult r = Run(args, input);
        EXPECT_EQ(0, r.status) << r.err;
        out = r.out;
        const std::string summary = ReadAll(Path("summary.json"));
        return summary.substr(summary.find("\"comparison\""));
    };
    std::string fromRows, fromTable;
    const std::string one = comparison({"--threads", "1"}, rows, fromRows);
    // The thread count changes along with the form of the data, so this also holds the comparison
    // to the same bytes for 1 and 8 threads.
    EXPECT_EQ(one, comparison({"--threads", "8", "--weight", "n"}, table, fromTable));
    EXPECT_EQ(fromRows, fromTable);
    // A p-value of exactly 1 would mean that all 199 permuted statistics reached the observed one,
    // as they would if the permutations changed nothing, and the equality above would then show
    // little. The opening quote in the search text keeps asymptotic_p_value from matching.
    EXPECT_EQ(std::string::npos, one.find("\"p_value\": 1,")) << one;
}

TEST_F(ExactResampling, ProgressOnStandardError)
{
    // Runs without -q, which would silence these lines. The checks look for the final count of
    // each stage and leave open what else is written to standard error.
    const ProgramResult r = Run({"--bootstrap", "5", "--interval", "n-out-of-n", "--group", "g", "--compare", "3"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find("Group a: Intervals: 5 of 5 replicates done\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Comparison: 3 of 3 permutations done\n")) << r.err;
}

TEST_F(ExactResampling, Refusals)
{
    // Ends the refusals that concern the options themselves. Refusals that depend on the data,
    // such as too few groups or too large an m, come without it.
    const std::string hint = "Type tilmar-exact --help to get help on usage\n";
    // The message repeats the value as the user typed it, so the argument is text and not a
    // number.
    auto level = [&hint](const std::string& value) {
        return "tilmar-exact: option --level: \"" + value +
               "\" is not a level strictly between 0 and 1 (0.95 asks for 95% intervals)\n" + hint;
    };
    // One refused command: its options, its standard input and the complete text expected on
    // standard error.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {{"--bootstrap", "9", "--level", "0"}, kSample, level("0")},
        {{"--bootstrap", "9", "--level", "1"}, kSample, level("1")},
        {{"--level", "1.5"}, kSample, level("1.5")},
        {{"--scheme", "x"}, kSample, "tilmar-exact: option --scheme: \"x\" is not n or m\n" + hint},
        {{"--scheme", "n", "--m", "3"}, kSample,
         "tilmar-exact: --m gives the records per replicate of m-out-of-n; it does not go with --scheme n\n" + hint},
        {{"--interval", "subsampling", "--m", "3"}, kSample,
         "tilmar-exact: --m gives the records per replicate of m-out-of-n; it does not go with --interval "
         "subsampling\n" + hint},
        {{"--interval", "basic"}, kSample,
         "tilmar-exact: option --interval: \"basic\" is not adaptive, closed-form, subsampling, n-out-of-n or "
         "m-out-of-n\n" + hint},
        {{"--times", "1,,2"}, kSample,
         "tilmar-exact: option --times: \"\" is not a number; give the times as numbers separated by commas, as in "
         "--times 12,24,36\n" + hint},
        {{"--times", "1,2x"}, kSample,
         "tilmar-exact: option --times: \"2x\" is not a number; give the times as numbers separated by commas, as "
         "in --times 12,24,36\n" + hint},
        {{"--times", "1", "--tables"}, kSample,
         "tilmar-exact: --tables writes no intervals; it does not go with --bootstrap, --interval or --times\n" +
             hint},
        {{"--interval", "closed-form", "-q"}, kSample,
         "tilmar-exact: the closed-form interval is that of the Aalen–Johansen estimate, for exact event times and "
         "right censoring alone; these data have censored intervals: ask for the adaptive interval\n"},
        {{"--compare", "9"}, kSample,
         "tilmar-exact: --compare tests the groups of --group NAME against each other; give --group\n" + hint},
        {{"--group", "g", "--compare", "9", "--statistic", "gray"}, kSample,
         "tilmar-exact: option --statistic: \"gray\" is not logrank, peto or lr\n" + hint},
        {{"--group", "g", "--statistic", "lr"}, kSample,
         "tilmar-exact: --statistic chooses the test of --compare P; give --compare\n" + hint},
        {{"--bootstrap", "3", "--m", "11", "-q"}, kSample,
         "tilmar-exact: m = 11 records per replicate is more than the sample's 10\n"},
        {{"--group", "g", "--compare", "9", "-q"}, "left,right,cause,g\n0,1,1,a\n2,NA,,a\n",
         "tilmar-exact: the comparison needs at least two groups, and the data have one\n"},
        {{"--group", "g", "--weight", "w", "--compare", "9", "-q"}, "left,right,cause,g,w\n0,1,1,a,1\n2,NA,,b,0\n",
         "tilmar-exact: standard input, group b: the data have no row of positive weight: there is nothing to "
         "estimate\n"},
        {{"--group", "g", "--weight", "w", "--compare", "9", "-q"}, "left,right,cause,g,w\n0,1,1,a,1\n2,NA,,b,0.5\n",
         "tilmar-exact: standard input: line 3: w is 0.5; the permutation test deals subjects between the groups, so "
         "it needs weights that count subjects (whole numbers); fractional weights such as survey weights cannot be "
         "permuted\n"},
    };
    // A refusal exits with status 1 and writes nothing to standard output, so no partial table
    // comes before the message.
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.args, c.input);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

// The iteration limit reaches every solve: with two iterations the estimate
// is unconverged, so there are no bands, and the comparison's pooled solve
// is unconverged, so no permutation is run; both end with status 2.
TEST_F(ExactResampling, IterationLimitReachesTheBootstrapAndTheComparison)
{
    const std::string limit = "the iteration limit of 2 ended the run before the certified gap met the tolerance";
    // The full solve of kSample takes 4 iterations, as kBandSummary shows, so a limit of 2 is sure
    // to stop it early. Without -q, the line saying why there are no intervals can be checked.
    const ProgramResult bands = Run({"-n", "2", "--bootstrap", "20", "--summary", Path("summary.json")});
    EXPECT_EQ(2, bands.status);
    // The table is still written. Position 0 and the line end right after cif show that the header
    // has no lower and upper columns.
    EXPECT_EQ(0u, bands.out.find("cause,left,right,mass,cif\r\n")) << bands.out;
    EXPECT_NE(std::string::npos, bands.err.find("tilmar-exact: " + limit)) << bands.err;
    EXPECT_NE(std::string::npos, bands.err.find("Intervals: none, as the estimate did not converge\n"))
        << bands.err;
    EXPECT_EQ(std::string::npos, bands.err.find("replicates done")) << bands.err;
    EXPECT_EQ(std::string::npos, ReadAll(Path("summary.json")).find("interval"));

    // Groups a and b each converge in 0 iterations, as kComparisonSummary shows, so here the limit
    // stops the pooled solve and not the groups' own. The message appears in spite of -q.
    const ProgramResult compare = Run({"-n", "2", "-q", "--group", "g", "--compare", "19", "--summary",
                                       Path("summary.json")});
    EXPECT_EQ(2, compare.status);
    EXPECT_NE(std::string::npos, compare.err.find("tilmar-exact: Comparison: the pooled estimate: " + limit))
        << compare.err;
    // All 19 permutations count as left out. The closing brace right after the number shows that
    // no list of causes follows, as it does in kScoreComparison.
    EXPECT_NE(std::string::npos, ReadAll(Path("summary.json")).find("\"left_out\": 19}"));
}

// Weights that count identical rows are that many subjects: the bands of the
// counted table are those of the rows written out.
TEST_F(ExactResampling, CountsAsWeightsResampleSubjects)
{
    const std::string rows[] = {"0,1,1", "1,2,2", "NA,0.5,1", "2,NA,", "0.5,1.5,1"};
    // Twelve subjects in five distinct rows. Resampling rows instead of subjects would draw from 5
    // and not 12, and the bands would differ from those of the written-out table.
    const int counts[] = {3, 1, 2, 4, 2};
    std::string counted = "left,right,cause,n\n", repeated = "left,right,cause\n";
    for (int i = 0; i < 5; ++i) {
        counted += rows[i] + "," + std::to_string(counts[i]) + "\n";
        // Copies stay next to each other, so the subjects come in the same order in both inputs.
        for (int c = 0; c < counts[i]; ++c)
            repeated += rows[i] + "\n";
    }
    // Covers both resampling schemes. Neither run gives --seed, so both use the same default and
    // their replicates can be compared byte for byte.
    for (const char* scheme : {"n", "m"}) {
        const ProgramResult a = Run({"--bootstrap", "30", "--scheme", scheme, "-q", "--weight", "n"}, counted);
        const ProgramResult b = Run({"--bootstrap", "30", "--scheme", scheme, "-q"}, repeated);
        ASSERT_EQ(0, a.status) << a.err;
        EXPECT_EQ(b.out, a.out) << scheme;
    }
}
