// The JSON summary from the library: the facts a fit, its intervals and a
// comparison carry, whatever made them.

#include "tilmar/Summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// The numbers differ from each other, so a value written under the wrong key changes the text. The
// quotes in the second cause name exercise the escaping, and the infinite log-likelihood the null.
tilmar::GroupFit MadeFit(const std::string& group)
{
    tilmar::GroupFit entry;
    entry.group = group;
    entry.fit.causes = {{"death", {}}, {"relapse \"early\"", {}}};
    entry.fit.records = 7;
    entry.fit.weight = 7.5;
    entry.fit.classes = 4;
    entry.fit.grid = 3;
    entry.fit.lastTime = 2.25;
    entry.fit.logLikelihood = -std::numeric_limits<double>::infinity();
    entry.fit.certifiedGap = 0.1;
    entry.fit.iterations = 1;
    entry.fit.outcome = tilmar::Outcome::IterationLimit;
    entry.fit.massAfterLastTime = 0.5;
    return entry;
}

// Names are escaped, a number that is not finite is null, the closed form's
// interval has no resampling facts, and the likelihood-ratio test has no
// degrees of freedom and no causes.
TEST(Summary, FactsOfFitsIntervalsAndComparison)
{
    std::vector<tilmar::GroupFit> fits = {MadeFit("arm\tA"), MadeFit("B")};
    tilmar::Bands closed;
    // Only the fields that the closed form's JSON shows are set; the expected text ends its
    // interval after the level.
    closed.method = tilmar::IntervalMethod::ClosedForm;
    closed.rate = 0.5;
    closed.level = 0.95;
    fits[0].bands = closed;
    tilmar::Bands resampled;
    resampled.method = tilmar::IntervalMethod::MOutOfN;
    // One third has no exact double, so the expected 0.3333333333333333 also fixes how many digits
    // are written, while 0.1 must stay 0.1.
    resampled.rate = 1.0 / 3;
    resampled.level = 0.9;
    resampled.m = 5;
    resampled.sizes = {5};
    resampled.replicates = 20;
    resampled.seed = 42;
    resampled.leftOut = 2;
    fits[1].bands = resampled;
    tilmar::Comparison comparison;
    // leftOut is not set here, yet the expected text has a left_out of 0: the key is written at
    // zero too.
    comparison.test = tilmar::CompareStatistic::LikelihoodRatio;
    comparison.statistic = 1.5;
    comparison.permutations = 9;
    comparison.pValue = 0.3;
    comparison.pValueSE = std::numeric_limits<double>::quiet_NaN();
    comparison.seed = 3;
    tilmar::SolverOptions options;
    options.gapTolerance = 1e-8;

    // Both fits share this text. It starts with a comma because it follows the group, which
    // differs between them.
    const std::string fit =
        ", \"records\": 7, \"weight\": 7.5, \"causes\": [\"death\", \"relapse \\\"early\\\"\"], \"classes\": 4, "
        "\"grid\": 3, \"last_time\": 2.25, \"log_likelihood\": null, \"certified_gap\": 0.1, \"iterations\": 1, "
        "\"outcome\": \"iteration-limit\", \"mass_after_last_time\": 0.5";
    const std::string tail = ",\n\"gap_tolerance\": 1e-08, \"gap_measure\": \"converged when certified_gap <= "
                             "gap_tolerance * max(weight, |log_likelihood|)\"}\n";
    // The flag decides whether group names are written: true gives the names here, false gives
    // null in the second call.
    EXPECT_EQ(tilmar::SummaryJson(fits, true, options, &comparison),
              "{\"fits\": [\n  {\"group\": \"arm\\u0009A\"" + fit +
                  ", \"interval\": {\"method\": \"closed-form\", \"rate\": 0.5, \"level\": 0.95}},\n"
                  "  {\"group\": \"B\"" + fit +
                  ", \"interval\": {\"method\": \"m-out-of-n\", \"rate\": 0.3333333333333333, \"level\": 0.9, "
                  "\"m\": 5, \"sizes\": [5], \"replicates\": 20, \"seed\": 42, \"left_out\": 2}}\n],\n"
                  "\"comparison\": {\"test\": \"lr\", \"statistic\": 1.5, \"permutations\": 9, \"p_value\": 0.3, "
                  "\"p_value_se\": null, \"seed\": 3, \"left_out\": 0}" + tail);
    fits.resize(1);
    // Without bands the interval key disappears, and without a comparison argument so does the
    // comparison key; neither turns into null. The group does become null, although the fit still
    // has its name.
    fits[0].bands.reset();
    EXPECT_EQ(tilmar::SummaryJson(fits, false, options), "{\"fits\": [\n  {\"group\": null" + fit + "}\n]" + tail);
}

} // namespace
