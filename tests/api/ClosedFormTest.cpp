// The closed-form standard errors and intervals: against the infinitesimal
// jackknife computed here subject by subject, and against R's survfit when R
// with the survival package is installed.

#include "tilmar/ClosedForm.h"
#include "tilmar/Estimate.h"

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Exact times of causes 1..K on a few distinct days (ties of events and
// censorings), about a third censored, whole weights 1..3.
tilmar::Observations Sample(unsigned seed, int n, int K, bool weighted)
{
    // The seed fixes the generator's output, but the standard leaves the distributions' mapping to
    // the library, so samples can differ between platforms. The tests therefore compute what they
    // expect from the sample itself.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> day(1, 30), cause(0, 2 * K), weight(1, 3);
    tilmar::Observations data;
    data.causeCount = K;
    for (int i = 0; i < n; ++i) {
        // Quarters are exact in binary, so records of the same day have equal doubles and tie
        // exactly, from 0.25 to 7.5.
        const double t = day(random) * 0.25;
        const int c = cause(random);
        // Folds the draws 0..2K onto 0..K: for K = 1 the draws 0, 1, 2 become 0, 1, 1; for K = 3
        // the draws 4, 5, 6 become 1, 2, 3, and only the draw 0 is a censoring.
        const int k = c > K ? c - K : c; // a third censored
        data.left.push_back(t);
        data.right.push_back(k == 0 ? NAN : t);
        data.cause.push_back(k);
        // Without weights the vector stays empty, which Jackknife reads as weight 1 for each
        // record.
        if (weighted)
            data.weight.push_back(weight(random));
    }
    return data;
}

// Per cause, per distinct event time: the estimate and the variance
// sum_i w_i U_i^2, U_i the derivative of the cumulative incidence with respect
// to the weight of record i, carried along the times by the product rule:
//   dF_k(t) = dF_k(t-) + dS(t-) l_k + S(t-) dl_k,  dS(t) = dS(t-) (1 - l) - S(t-) dl,
// with the hazards l_k = d_k / Y and dl_k = ([i fails of k at t] - [i at risk] l_k) / Y.
struct Curve {
    // The distinct event times in ascending order; times with censorings only are not among them.
    std::vector<double> time;
    std::vector<std::vector<double>> cif, variance; // [cause][time]
};

// Works in passes: it numbers the event times, sums the weights at risk and failing at each,
// builds the curves from these sums, and then follows each record's derivative through all times.
// The last pass needs the finished sums and S, and costs records times event times times causes,
// which suits small samples only.
Curve Jackknife(const tilmar::Observations& data)
{
    const int K = data.causeCount;
    const size_t n = data.Rows();
    auto w = [&](size_t i) { return data.weight.empty() ? 1.0 : data.weight[i]; };
    // The map sorts and removes duplicates; the zeros are placeholders until the loop below
    // replaces each with its time's position.
    std::map<double, int> index;
    for (size_t i = 0; i < n; ++i)
        if (data.cause[i] > 0)
            index[data.left[i]] = 0;
    Curve curve;
    for (auto& [t, k] : index) {
        k = static_cast<int>(curve.time.size());
        curve.time.push_back(t);
    }
    const size_t T = curve.time.size();
    std::vector<double> atRisk(T, 0.0);
    std::vector<std::vector<double>> events(K, std::vector<double>(T, 0.0));
    for (size_t i = 0; i < n; ++i) {
        // The times ascend, so the loop can end at the first one past the record. With <=, a
        // record censored at an event time still counts as at risk there.
        for (size_t m = 0; m < T && curve.time[m] <= data.left[i]; ++m)
            atRisk[m] += w(i);
        if (data.cause[i] > 0)
            events[data.cause[i] - 1][index[data.left[i]]] += w(i);
    }
    // S[m] is the event-free fraction just before time m and S[m + 1] the one just after, hence
    // the extra entry.
    std::vector<double> S(T + 1, 1.0);
    curve.cif.assign(K, std::vector<double>(T, 0.0));
    curve.variance.assign(K, std::vector<double>(T, 0.0));
    for (size_t m = 0; m < T; ++m) {
        double all = 0.0;
        for (int k = 0; k < K; ++k) {
            // With S = 1, 10 at risk and events of weight 2 and 1 for two causes, the curves rise
            // by 0.2 and 0.1. S falls to 0.7 only after every cause has used the old value.
            curve.cif[k][m] = (m ? curve.cif[k][m - 1] : 0.0) + S[m] * events[k][m] / atRisk[m];
            all += events[k][m];
        }
        S[m + 1] = S[m] * (1.0 - all / atRisk[m]);
    }
    for (size_t i = 0; i < n; ++i) {
        // The derivatives start at 0, because S = 1 and F = 0 before the first event whatever the
        // weights are.
        double dS = 0.0;
        std::vector<double> dF(K, 0.0);
        // Does not stop at the record's own time: later hazards no longer depend on its weight,
        // but the change it made to S still alters every later rise of F.
        for (size_t m = 0; m < T; ++m) {
            const double Y = atRisk[m];
            const bool risk = curve.time[m] <= data.left[i];
            double dAll = 0.0, all = 0.0;
            for (int k = 0; k < K; ++k) {
                const bool fails = data.cause[i] == k + 1 && data.left[i] == curve.time[m];
                const double l = events[k][m] / Y;
                // With Y = 10 and events of weight 2, a record failing here gives (1 - 0.2) / 10 =
                // 0.08, one at risk that does not fail gives -0.02, and one no longer at risk
                // gives 0.
                const double dl = ((fails ? 1.0 : 0.0) - (risk ? l : 0.0)) / Y;
                dF[k] += dS * l + S[m] * dl;
                dAll += dl;
                all += l;
                // The weight enters once, not squared: a record of weight 3 counts as three
                // records with the same derivative.
                curve.variance[k][m] += w(i) * dF[k] * dF[k];
            }
            // Updated after the loop over causes, which needs the derivative of S just before this
            // time.
            dS = dS * (1.0 - all) - S[m] * dAll;
        }
    }
    return curve;
}

TEST(ClosedForm, StandardErrorsAreTheJackknifeOfEachRecord)
{
    for (bool weighted : {false, true}) {
        for (int K : {1, 3}) {
            SCOPED_TRACE(std::string(weighted ? "weighted" : "unweighted") + ", K " + std::to_string(K));
            const tilmar::Observations data = Sample(weighted ? 21 : 22, 250, K, weighted);
            const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
            ASSERT_TRUE(tilmar::HasClosedForm(sample));
            const Curve expected = Jackknife(data);
            // One time is added at each end, so the event time m of the expected curve is at m + 1
            // in the bands.
            std::vector<double> times = expected.time;
            times.insert(times.begin(), 0.0);    // before the first event
            times.push_back(times.back() + 1.0); // after the last
            const auto bands = tilmar::AalenJohansenBands(sample, times);
            ASSERT_EQ(static_cast<size_t>(K), bands.size());
            for (int k = 0; k < K; ++k) {
                ASSERT_EQ(times.size(), bands[k].size());
                // Before the first event nothing has been estimated yet, so the zeros must be
                // exact, not merely near.
                EXPECT_EQ(0.0, bands[k][0].estimate);
                EXPECT_EQ(0.0, bands[k][0].standardError);
                for (size_t m = 0; m < expected.time.size(); ++m) {
                    const tilmar::IncidenceBand& band = bands[k][m + 1];
                    EXPECT_NEAR(expected.cif[k][m], band.estimate, 1e-13) << "time " << expected.time[m];
                    EXPECT_NEAR(std::sqrt(expected.variance[k][m]), band.standardError, 1e-12)
                        << "cause " << k + 1 << " time " << expected.time[m];
                }
                // The entry before the last is the last event time. Nothing happens after it, so
                // the standard error stays exactly the same.
                EXPECT_EQ(bands[k][times.size() - 2].standardError, bands[k].back().standardError);
            }
        }
    }
}

TEST(ClosedForm, IntervalsHoldTheEstimateOnEveryScale)
{
    const tilmar::Observations data = Sample(23, 120, 2, false);
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    std::vector<double> times;
    // Runs from 0, before any event, to 8, past the latest possible day of 7.5, and mostly falls
    // between the event times.
    for (int i = 0; i <= 40; ++i)
        times.push_back(i * 0.2);
    for (auto scale : {tilmar::IntervalScale::Plain, tilmar::IntervalScale::Log, tilmar::IntervalScale::LogLog,
                       tilmar::IntervalScale::Logit, tilmar::IntervalScale::ComplementaryLogLog}) {
        const auto narrow = tilmar::AalenJohansenBands(sample, times, 0.8, scale);
        const auto wide = tilmar::AalenJohansenBands(sample, times, 0.99, scale);
        for (size_t k = 0; k < narrow.size(); ++k) {
            for (size_t t = 0; t < times.size(); ++t) {
                const tilmar::IncidenceBand& a = narrow[k][t];
                const tilmar::IncidenceBand& b = wide[k][t];
                // The comparisons form one chain: the 0.99 interval lies within 0..1 and holds the
                // 0.8 interval, which holds the estimate.
                EXPECT_LE(0.0, b.lower) << tilmar::IntervalScaleName(scale);
                EXPECT_LE(b.lower, a.lower);
                EXPECT_LE(a.lower, a.estimate);
                EXPECT_LE(a.estimate, a.upper);
                EXPECT_LE(a.upper, b.upper);
                EXPECT_LE(b.upper, 1.0);
                // The interval may shrink to a point where the standard error is 0, as before the
                // first event, or where the estimate has reached 1, so a positive width is asked
                // for only elsewhere.
                if (a.standardError > 0 && a.estimate < 1) {
                    EXPECT_LT(a.lower, a.upper) << tilmar::IntervalScaleName(scale);
                }
            }
        }
    }
}

TEST(ClosedForm, RefusedWhereThereIsNone)
{
    tilmar::Observations data;
    data.causeCount = 1;
    // Two overlapping intervals, (0, 2] and (1, 3], one record event-free up to 2 and an exact
    // time of 5: the intervals are what rules the closed form out.
    data.left = {0, 1, 2, 5};
    data.right = {2, 3, NAN, 5};
    data.cause = {1, 1, 0, 1};
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    EXPECT_FALSE(tilmar::HasClosedForm(sample));
    EXPECT_THROW(tilmar::AalenJohansenBands(sample, {1.0}), tilmar::InputError);
    // This sample does have a closed form, so the two refusals below come from the arguments
    // alone: a confidence level of 1 and a time that is not a number.
    const tilmar::ReducedSample exact = tilmar::ReduceObservations(Sample(24, 30, 1, false));
    EXPECT_THROW(tilmar::AalenJohansenBands(exact, {1.0}, 1.0), tilmar::InputError);
    EXPECT_THROW(tilmar::AalenJohansenBands(exact, {NAN}), tilmar::InputError);
    // Construction must succeed for both samples; the one without a closed form reports it through
    // Applies and throws only when bands are asked for.
    const tilmar::ClosedFormCurves none(sample), curves(exact);
    EXPECT_FALSE(none.Applies());
    EXPECT_THROW(none.CauseBands(0, {1.0}), tilmar::InputError);
    ASSERT_TRUE(curves.Applies());
    // Causes count from 0 here and the sample has one, so 1 is just past the end and -1 just
    // before the start.
    EXPECT_THROW(curves.CauseBands(1, {1.0}), tilmar::InputError);
    EXPECT_THROW(curves.CauseBands(-1, {1.0}), tilmar::InputError);
}

// A search that starts where the last time's ended must not depend on the
// order of the times: each cause asked at its own times, in any order, with
// repeats, before the first atom and past the last, gives the bands asked at
// the times in ascending order.
TEST(ClosedForm, CauseBandsInAnyOrderOfTimes)
{
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(Sample(26, 200, 2, true));
    const tilmar::ClosedFormCurves curves(sample);
    ASSERT_TRUE(curves.Applies());
    std::vector<double> ascending;
    // Even t falls on a possible event day and odd t midway between two: 0, 0.125, 0.5, 0.625 and
    // so on up to 8.5, past the last day.
    for (int t = 0; t <= 34; ++t)
        ascending.push_back(t * 0.25 - 0.125 * (t % 2));
    // Positions in the ascending times: the order jumps back and forth, repeats 3 and 2, and goes
    // from the last time straight to the first.
    const std::vector<size_t> order = {20, 3, 3, 34, 0, 17, 18, 16, 33, 1, 2, 2, 29, 5};
    std::vector<double> mixed;
    for (const size_t i : order)
        mixed.push_back(ascending[i]);
    for (int c = 0; c < 2; ++c) {
        const std::vector<tilmar::IncidenceBand> all = curves.CauseBands(c, ascending, 0.9);
        const std::vector<tilmar::IncidenceBand> some = curves.CauseBands(c, mixed, 0.9);
        ASSERT_EQ(order.size(), some.size());
        for (size_t k = 0; k < order.size(); ++k) {
            SCOPED_TRACE("cause " + std::to_string(c) + " time " + std::to_string(mixed[k]));
            const tilmar::IncidenceBand& want = all[order[k]];
            // Exact equality is meant: both calls should do the same arithmetic for a time,
            // however the search reached it.
            EXPECT_EQ(want.estimate, some[k].estimate);
            EXPECT_EQ(want.standardError, some[k].standardError);
            EXPECT_EQ(want.lower, some[k].lower);
            EXPECT_EQ(want.upper, some[k].upper);
        }
        EXPECT_EQ(0.0, all.front().estimate);
        // Makes sure the comparison was not between flat curves: the incidence must still rise
        // after the middle time, 4.125.
        EXPECT_GT(all.back().estimate, all[all.size() / 2].estimate);
    }
}

// R's survfit on the same records (a record of weight w repeated w times),
// at every scale it shares with the closed form.
TEST(ClosedForm, SameAsSurvfit)
{
    // The command fails both when the package is missing and when Rscript itself cannot be
    // started, so either case skips the test.
    if (std::system("Rscript -e 'quit(status = !requireNamespace(\"survival\", quietly = TRUE))' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "R with the survival package is not installed: the comparison with survfit is skipped";
    TempDir dir;
    const tilmar::Observations data = Sample(25, 300, 3, true);
    {
        // The enclosing block closes the file, and so flushes it, before R reads it. Seventeen
        // digits bring each double back unchanged.
        std::ofstream csv(dir.Path() + "/data.csv");
        csv.precision(17);
        csv << "time,status\n";
        for (size_t i = 0; i < data.Rows(); ++i)
            for (int r = 0; r < static_cast<int>(data.weight[i]); ++r)
                csv << data.left[i] << "," << data.cause[i] << "\n";
    }
    // Covers a time before the first possible event, some on event days, some between them, and
    // 9.0 after the last.
    const std::vector<double> times = {0.1, 0.25, 0.6, 1.0, 1.3, 2.0, 2.6, 3.3, 4.9, 7.5, 9.0};
    std::ostringstream script;
    script << "suppressMessages(library(survival)); d <- read.csv('" << dir.Path() << "/data.csv');"
           << "ts <- c(";
    script.precision(17);
    for (size_t t = 0; t < times.size(); ++t)
        script << (t ? "," : "") << times[t];
    // Status 0 is the first factor level, which survfit takes as censoring. Column 1 of its
    // results is the starting state, so cause k is in column k + 1. With extend = TRUE the times
    // past the last record also get a row.
    script << ");"
           << "for (ct in c('plain', 'log', 'log-log', 'logit')) {"
           << "  f <- survfit(Surv(time, factor(status, 0:3)) ~ 1, data = d, conf.type = ct);"
           << "  s <- summary(f, times = ts, extend = TRUE);"
           << "  for (k in 1:3) for (i in seq_along(ts))"
           << "    cat(ct, k, i, sprintf('%.17g', c(s$pstate[i, k + 1], s$std.err[i, k + 1], s$lower[i, k + 1],"
           << "        s$upper[i, k + 1])), '\\n') }";
    WriteFile(dir.Path() + "/run.R", script.str());
    const ProgramResult r = RunProgram({"/bin/sh", "-c", "Rscript " + dir.Path() + "/run.R"});
    ASSERT_EQ(0, r.status) << r.err;

    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const std::map<std::string, tilmar::IntervalScale> scales = {{"plain", tilmar::IntervalScale::Plain},
                                                                {"log", tilmar::IntervalScale::Log},
                                                                {"log-log", tilmar::IntervalScale::LogLog},
                                                                {"logit", tilmar::IntervalScale::Logit}};
    std::istringstream lines(r.out);
    std::string scale;
    int k, i, compared = 0;
    // Read as text because R prints limits it cannot give as NA or NaN; reading those into doubles
    // could fail and end the loop early.
    std::string estimate, se, lower, upper;
    while (lines >> scale >> k >> i >> estimate >> se >> lower >> upper) {
        // 0.95 is survfit's default level, which the script leaves unchanged.
        const auto bands = tilmar::AalenJohansenBands(sample, times, 0.95, scales.at(scale));
        // R counts causes and times from 1, the bands from 0.
        const tilmar::IncidenceBand& band = bands[k - 1][i - 1];
        SCOPED_TRACE(scale + " cause " + std::to_string(k) + " time " + std::to_string(times[i - 1]));
        EXPECT_NEAR(std::stod(estimate), band.estimate, 1e-12);
        EXPECT_NEAR(std::stod(se), band.standardError, 1e-8);
        if (lower != "NA" && lower != "NaN") {
            EXPECT_NEAR(std::stod(lower), band.lower, 1e-8);
            EXPECT_NEAR(std::stod(upper), band.upper, 1e-8);
            ++compared;
        }
    }
    // Four scales, three causes and 11 times give at most 132 comparisons. Asking for more than
    // 100 keeps the test from passing when R printed little or mostly missing limits.
    EXPECT_GT(compared, 100);
}

} // namespace
