// The public interface against estimates computed here from their
// definitions: Aalen–Johansen and Kaplan–Meier where the data are exact
// times with right censoring, repeated rows for weights, separate fits for
// groups.

#include "tilmar/Estimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

// Exact event times of causes 1..K or right censoring, on a few distinct
// times so that events and censorings tie.
tilmar::Observations ExactOrCensored(unsigned seed, int n, int K)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> day(1, 25), cause(0, K);
    tilmar::Observations data;
    data.causeCount = K;
    for (int i = 0; i < n; ++i) {
        const double t = day(random) * 0.5;
        const int c = cause(random);
        data.left.push_back(t);
        data.right.push_back(c == 0 ? NAN : t);
        data.cause.push_back(c);
    }
    return data;
}

// The Aalen–Johansen estimate of each cause's cumulative incidence at each
// distinct event time: at time t, with Y at risk (time >= t), d_k events of
// cause k and S the event-free fraction just before t, F_k rises by
// S d_k / Y. Events at t come before censorings at t.
std::map<double, std::vector<double>> AalenJohansen(const tilmar::Observations& data)
{
    std::map<double, std::vector<int>> events;
    std::map<double, int> atTime;
    for (size_t i = 0; i < data.Rows(); ++i) {
        ++atTime[data.left[i]];
        auto& d = events[data.left[i]];
        d.resize(data.causeCount + 1);
        ++d[data.cause[i]];
    }
    std::map<double, std::vector<double>> cif;
    std::vector<double> F(data.causeCount, 0.0);
    double S = 1.0;
    int atRisk = static_cast<int>(data.Rows());
    for (const auto& [t, d] : events) {
        int all = 0;
        for (int k = 1; k <= data.causeCount; ++k) {
            F[k - 1] += S * d[k] / atRisk;
            all += d[k];
        }
        S *= 1.0 - static_cast<double>(all) / atRisk;
        atRisk -= atTime[t];
        cif[t] = F;
    }
    return cif;
}

TEST(Estimate, ExactTimesWithRightCensoringGiveAalenJohansen)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        for (int K : {1, 2, 3}) {
            const tilmar::Observations data = ExactOrCensored(seed, 300, K);
            const tilmar::Fit fit = tilmar::EstimateIncidence(data);
            ASSERT_EQ(tilmar::Outcome::Converged, fit.outcome);
            const auto expected = AalenJohansen(data);
            for (int k = 0; k < K; ++k) {
                // Every atom is an exact time, and the estimate rises only there.
                for (const tilmar::AtomEstimate& atom : fit.causes[k].atoms) {
                    EXPECT_EQ(atom.left, atom.right);
                    EXPECT_NEAR(expected.at(atom.right)[k], atom.cif, 1e-8) << "seed " << seed << " K " << K;
                }
                // ... and reaches the Aalen–Johansen value at the last time.
                const double last = expected.rbegin()->second[k];
                const double reached = fit.causes[k].atoms.empty() ? 0.0 : fit.causes[k].atoms.back().cif;
                EXPECT_NEAR(last, reached, 1e-8);
            }
        }
    }
}

TEST(Estimate, OneCauseWithRightCensoringIsOneMinusKaplanMeier)
{
    const tilmar::Observations data = ExactOrCensored(9, 400, 1);
    const tilmar::Fit fit = tilmar::EstimateIncidence(data);
    std::map<double, std::pair<int, int>> deathsAndTotal;
    for (size_t i = 0; i < data.Rows(); ++i) {
        auto& entry = deathsAndTotal[data.left[i]];
        entry.first += data.cause[i];
        ++entry.second;
    }
    double survival = 1.0;
    int atRisk = static_cast<int>(data.Rows());
    std::map<double, double> km;
    for (const auto& [t, dn] : deathsAndTotal) {
        survival *= 1.0 - static_cast<double>(dn.first) / atRisk;
        atRisk -= dn.second;
        km[t] = 1.0 - survival;
    }
    for (const tilmar::AtomEstimate& atom : fit.causes[0].atoms)
        EXPECT_NEAR(km.at(atom.right), atom.cif, 1e-8);
}

// Interval-censored rows with heavy ties, for the weight and group checks.
tilmar::Observations Mixed(unsigned seed, int n, int K)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> day(0, 8), cause(1, K), kind(0, 3);
    tilmar::Observations data;
    data.causeCount = K;
    for (int i = 0; i < n; ++i) {
        int a = day(random), b = day(random);
        if (a > b)
            std::swap(a, b);
        switch (kind(random)) {
        case 0:
            data.left.push_back(a);
            data.right.push_back(NAN);
            data.cause.push_back(0);
            break;
        case 1:
            data.left.push_back(-INFINITY);
            data.right.push_back(b + 1);
            data.cause.push_back(cause(random));
            break;
        default:
            data.left.push_back(a);
            data.right.push_back(b + (a == b ? 0 : 1));
            data.cause.push_back(cause(random));
        }
    }
    return data;
}

void ExpectSameEstimate(const tilmar::Fit& a, const tilmar::Fit& b, double tolerance)
{
    EXPECT_NEAR(a.logLikelihood, b.logLikelihood, 1e-10 * std::fabs(a.logLikelihood));
    ASSERT_EQ(a.causes.size(), b.causes.size());
    for (size_t k = 0; k < a.causes.size(); ++k) {
        // The masses can differ where the estimate is not unique; the
        // cumulative incidence at the right end of a shared atom cannot by
        // much, and the totals not at all.
        const double ta = a.causes[k].atoms.empty() ? 0 : a.causes[k].atoms.back().cif;
        const double tb = b.causes[k].atoms.empty() ? 0 : b.causes[k].atoms.back().cif;
        EXPECT_NEAR(ta, tb, tolerance) << "cause " << k + 1;
    }
}

TEST(Estimate, WeightsCountRowsAsRepeatedRows)
{
    const tilmar::Observations data = Mixed(5, 120, 2);
    std::mt19937 random(6);
    std::uniform_int_distribution<int> times(0, 4);
    tilmar::Observations weighted = data, repeated = data;
    repeated.left.clear();
    repeated.right.clear();
    repeated.cause.clear();
    for (size_t i = 0; i < data.Rows(); ++i) {
        const int w = times(random);
        weighted.weight.push_back(w);
        for (int r = 0; r < w; ++r) {
            repeated.left.push_back(data.left[i]);
            repeated.right.push_back(data.right[i]);
            repeated.cause.push_back(data.cause[i]);
        }
    }
    const tilmar::Fit a = tilmar::EstimateIncidence(weighted);
    const tilmar::Fit b = tilmar::EstimateIncidence(repeated);
    ExpectSameEstimate(a, b, 1e-9);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.classes, b.classes);

    // Scaling every weight scales the log-likelihood and nothing else.
    tilmar::Observations scaled = weighted;
    for (double& w : scaled.weight)
        w *= 0.25;
    const tilmar::Fit c = tilmar::EstimateIncidence(scaled);
    EXPECT_NEAR(0.25 * a.logLikelihood, c.logLikelihood, 1e-10 * std::fabs(a.logLikelihood));
}

// Multiplying every weight by one number c leaves the estimate and the
// iterations as they are, from c = 1e-300 to c = 1e300: the tolerance moves
// with the weights.
TEST(Estimate, TheStopDoesNotDependOnTheScaleOfTheWeights)
{
    tilmar::Observations data = Mixed(11, 3000, 2);
    data.weight.assign(data.Rows(), 1.0);
    const tilmar::Fit unit = tilmar::EstimateIncidence(data);
    ASSERT_EQ(tilmar::Outcome::Converged, unit.outcome);
    ASSERT_GT(unit.iterations, 3);
    for (const double c : {1e-300, 1e-15, 1e-6, 1.0, 1e6, 1e300}) {
        data.weight.assign(data.Rows(), c);
        const tilmar::Fit fit = tilmar::EstimateIncidence(data);
        EXPECT_EQ(tilmar::Outcome::Converged, fit.outcome) << c;
        EXPECT_EQ(unit.iterations, fit.iterations) << c;
        EXPECT_NEAR(unit.logLikelihood, fit.logLikelihood / c, 1e-9 * std::fabs(unit.logLikelihood)) << c;
        EXPECT_LE(fit.certifiedGap / c, 1e-10 * std::fabs(unit.logLikelihood)) << c;
        ASSERT_EQ(unit.causes.size(), fit.causes.size());
        for (size_t k = 0; k < unit.causes.size(); ++k) {
            ASSERT_EQ(unit.causes[k].atoms.size(), fit.causes[k].atoms.size()) << c;
            for (size_t j = 0; j < unit.causes[k].atoms.size(); ++j)
                EXPECT_NEAR(unit.causes[k].atoms[j].mass, fit.causes[k].atoms[j].mass, 1e-9) << c;
        }
    }
}

// Weights whose total, or a row's share of it, is below the smallest normal
// double are refused rather than solved in lost digits.
TEST(Estimate, WeightsBeyondDoublePrecisionAreRefused)
{
    tilmar::Observations data = Mixed(11, 3000, 2);
    data.weight.assign(data.Rows(), 5e-324);
    const auto errorOf = [](const tilmar::Observations& d) -> std::string {
        try {
            tilmar::EstimateIncidence(d);
        } catch (const tilmar::InputError& error) {
            return error.what();
        }
        return "no error";
    };
    EXPECT_EQ("the weights add up to 1.482e-320, below the smallest normal double, 2.2250738585072014e-308; scale "
              "them up (the estimate does not change when every weight is multiplied by one number)",
              errorOf(data));
    data.weight.assign(data.Rows(), 1.0);
    data.weight[7] = 1e-310;
    EXPECT_EQ("record 8: weight is 1e-310, below 2.2250738585072014e-308 times the total weight 2999, too small a "
              "share to be told from 0 in double precision; write 0 to leave the row out",
              errorOf(data));
}

TEST(Estimate, GroupsAreSeparateFits)
{
    tilmar::Observations data = Mixed(8, 200, 3);
    data.groupNames = {"a", "b", "c"};
    std::vector<tilmar::Observations> alone(3, tilmar::Observations{});
    for (size_t i = 0; i < data.Rows(); ++i) {
        const int g = static_cast<int>(i % 3);
        data.group.push_back(g);
        alone[g].causeCount = 3;
        alone[g].left.push_back(data.left[i]);
        alone[g].right.push_back(data.right[i]);
        alone[g].cause.push_back(data.cause[i]);
    }
    const std::vector<tilmar::Fit> fits = tilmar::EstimateGroups(data);
    ASSERT_EQ(3u, fits.size());
    for (int g = 0; g < 3; ++g) {
        const tilmar::Fit single = tilmar::EstimateIncidence(alone[g]);
        ExpectSameEstimate(single, fits[g], 1e-12);
        ASSERT_EQ(single.causes[0].atoms.size(), fits[g].causes[0].atoms.size());
    }
}

TEST(Estimate, BadRowsAreRefusedByName)
{
    tilmar::Observations data = Mixed(3, 10, 2);
    data.rowName = [](size_t row) { return "row " + std::to_string(row + 1); };
    data.right[3] = 1;
    data.left[3] = 2;
    data.cause[3] = 1;
    try {
        tilmar::EstimateIncidence(data);
        FAIL() << "no error";
    } catch (const tilmar::InputError& error) {
        EXPECT_STREQ("row 4: left is 2, above right 1; the event lies in (left, right], so left is at most "
                     "right (equal for an exact event time)",
                     error.what());
    }
}

} // namespace
