// The score tests against the log-rank test written out from its formula:
// exact event times with ties and right censoring (some at event times), one
// cause, two and three groups, the log-rank and the Peto-Prentice weights.

#include "tilmar/Compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Subject {
    double time;
    bool event;
    int group;
};

// The G-group weighted log-rank chi-square: at each event time t, with n_g
// at risk (time >= t) and d_g events in group g, the weight S(t-)^rho from
// the pooled Kaplan-Meier estimate,
//   U_g = sum w (d_g - n_g d / n),
//   V_gh = sum w^2 d (n - d) / (n - 1) (n_g / n) (delta_gh - n_h / n),
// and U' V^-1 U over the first G - 1 groups (Gaussian elimination).
double LogRankChiSquare(const std::vector<Subject>& subjects, int groups, double rho)
{
    std::vector<double> times;
    for (const Subject& s : subjects)
        if (s.event)
            times.push_back(s.time);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const size_t m = static_cast<size_t>(groups - 1);
    std::vector<double> u(m, 0.0), v(m * m, 0.0);
    double survival = 1.0;
    for (double t : times) {
        std::vector<double> atRisk(static_cast<size_t>(groups), 0.0), events(static_cast<size_t>(groups), 0.0);
        for (const Subject& s : subjects) {
            if (s.time >= t)
                atRisk[static_cast<size_t>(s.group)] += 1;
            if (s.event && s.time == t)
                events[static_cast<size_t>(s.group)] += 1;
        }
        double n = 0, d = 0;
        for (int g = 0; g < groups; ++g) {
            n += atRisk[static_cast<size_t>(g)];
            d += events[static_cast<size_t>(g)];
        }
        const double w = std::pow(survival, rho);
        for (size_t g = 0; g < m; ++g) {
            u[g] += w * (events[g] - atRisk[g] * d / n);
            if (n > 1)
                for (size_t h = 0; h < m; ++h)
                    v[g * m + h] += w * w * d * (n - d) / (n - 1) * (atRisk[g] / n) *
                                    ((g == h ? 1.0 : 0.0) - atRisk[h] / n);
        }
        survival *= 1.0 - d / n;
    }
    // Solve V x = U, then U' x.
    std::vector<double> x = u;
    for (size_t i = 0; i < m; ++i)
        for (size_t r = i + 1; r < m; ++r) {
            const double f = v[r * m + i] / v[i * m + i];
            for (size_t c = i; c < m; ++c)
                v[r * m + c] -= f * v[i * m + c];
            x[r] -= f * x[i];
        }
    for (size_t i = m; i-- > 0;) {
        for (size_t c = i + 1; c < m; ++c)
            x[i] -= v[i * m + c] * x[c];
        x[i] /= v[i * m + i];
    }
    double form = 0;
    for (size_t i = 0; i < m; ++i)
        form += u[i] * x[i];
    return form;
}

// Times on a grid of 0.5 (so that events tie, and censoring meets events),
// group g's hazard scaled by 1 + 0.3 g.
std::vector<Subject> Subjects(int n, int groups, unsigned seed)
{
    std::mt19937_64 bits(seed);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    std::vector<Subject> subjects;
    for (int i = 0; i < n; ++i) {
        const int g = i % groups;
        const double t = std::ceil(-std::log1p(-uniform()) / (1 + 0.3 * g) * 4) / 2;
        const double c = std::ceil(uniform() * 12) / 2;
        subjects.push_back({std::min(t, c), t <= c, g});
    }
    return subjects;
}

} // namespace

TEST(ScoreTest, ExactTimesGiveTheLogRankChiSquare)
{
    struct Case {
        int groups;
        tilmar::CompareStatistic statistic;
        double rho;
    };
    for (const Case c : {Case{2, tilmar::CompareStatistic::LogRank, 0.0}, Case{3, tilmar::CompareStatistic::LogRank, 0.0},
                         Case{2, tilmar::CompareStatistic::Peto, 1.0}, Case{3, tilmar::CompareStatistic::Peto, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.groups) + " groups, rho " + std::to_string(c.rho));
        const std::vector<Subject> subjects = Subjects(300, c.groups, 40 + static_cast<unsigned>(c.groups));
        tilmar::Observations data;
        data.causeCount = 1;
        for (int g = 0; g < c.groups; ++g)
            data.groupNames.push_back(std::string(1, static_cast<char>('a' + g)));
        for (const Subject& s : subjects) {
            data.left.push_back(s.time);
            data.right.push_back(s.event ? s.time : INFINITY);
            data.cause.push_back(s.event ? 1 : 0);
            data.group.push_back(s.group);
        }
        tilmar::CompareSettings settings;
        settings.statistic = c.statistic;
        settings.permutations = 19;
        const tilmar::Comparison result = tilmar::CompareGroups(data, settings);
        const double expected = LogRankChiSquare(subjects, c.groups, c.rho);
        ASSERT_EQ(1u, result.causes.size());
        EXPECT_NEAR(expected, result.causes[0].statistic, 1e-8 * expected);
        EXPECT_NEAR(expected, result.statistic, 1e-8 * expected);
        EXPECT_EQ(c.groups - 1, result.df);
        EXPECT_NEAR(c.groups == 2 ? std::erfc(std::sqrt(expected / 2)) : std::exp(-expected / 2),
                    result.asymptoticPValue, 1e-12);
        EXPECT_GT(expected, 1.0);
    }
}
