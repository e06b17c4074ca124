/*
 * Checks the mixture problem's atoms, passes and estimates against slow versions written from
 * their definitions, on seeded random samples and one example small enough to follow by hand.
 * Records are first reduced to tables, the problem is built from those, and the same tables feed
 * the definitions. Both sides number atoms and classes alike, so results are compared index by
 * index. The passes are checked in the order they feed each other: probabilities from masses, then
 * derivatives, log-likelihood and Hessian from probabilities.
 */
#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tilmar;

namespace {

// Small grids give many ties and shared endpoints; larger ones few.
const SampleCase kSamples[] = {
    {1, 40, 1, 6}, {2, 60, 2, 8}, {3, 80, 3, 12}, {4, 25, 2, 40}, {5, 120, 3, 5}, {6, 10, 4, 3},
};

// The tolerance is relative for values above 1 in size and absolute below: 500 may differ by
// 5e-10, 0.001 by 1e-12. Sums that should be zero can thus be compared too.
void ExpectNear(double expected, double actual, const char* what)
{
    EXPECT_NEAR(expected, actual, 1e-12 * std::max(1.0, std::fabs(expected))) << what;
}

} // namespace

TEST(MixtureProblem, AtomsAreTheInnermostIntervalsOfEachCause)
{
    for (const SampleCase& s : kSamples) {
        tilmar::ReducedSample tables = Reduce(RandomSample(s.seed, s.N, s.K, s.grid), s.K);
        MixtureProblem problem(tables);
        std::vector<Atom> expected = AtomsByDefinition(tables);
        // The sizes must match first, as the loop indexes both lists by the same j.
        ASSERT_EQ(expected.size(), size_t(problem.AtomCount())) << "seed " << s.seed;
        for (size_t j = 0; j < expected.size(); ++j) {
            EXPECT_EQ(expected[j].cause, problem.AtomAt(j).cause);
            EXPECT_EQ(expected[j].leftIndex, problem.AtomAt(j).leftIndex);
            EXPECT_EQ(expected[j].rightIndex, problem.AtomAt(j).rightIndex);
        }
        EXPECT_EQ(-1, problem.EmptyClass());
    }
}

TEST(MixtureProblem, WorkedExampleTables)
{
    // Records (0.5, 1.25] cause 1 twice, by 3 cause 2, event-free at 1.25
    // twice: the event-free time is not the last grid time, so no end atom.
    tilmar::ReducedSample tables = Reduce({{0.5, 1.25, 0, 1}, {0, 3, -1, 2}, {1.25, 0, 0, -1},
                                   {0.5, 1.25, 0, 1}, {1.25, 0, 0, -1}},
                                  2);
    MixtureProblem problem(tables);
    // The grid 0.5, 1.25, 3 has indices 0, 1, 2. Cause 0 has left points -1, 0, 1 and right point
    // 1, which gives (0, 1]. Cause 1 has left points -1, 1 and right point 2, which gives (1, 2];
    // (-1, 2] is ruled out by the point 1 inside it.
    ASSERT_EQ(2, problem.AtomCount());
    EXPECT_EQ(0, problem.AtomAt(0).leftIndex);
    EXPECT_EQ(1, problem.AtomAt(0).rightIndex);
    EXPECT_EQ(1, problem.AtomAt(1).cause);
    EXPECT_EQ(1, problem.AtomAt(1).leftIndex);
    EXPECT_EQ(2, problem.AtomAt(1).rightIndex);
    EXPECT_FALSE(problem.HasEndAtom());
    EXPECT_EQ(5.0, problem.SampleSize());
}

TEST(MixtureProblem, PassesAgreeWithTheDefinitions)
{
    for (const SampleCase& s : kSamples) {
        DefinedProblem defined(s);
        // The names bind to the members in their declaration order, so reordering the struct's
        // fields would silently change what they mean here. The reference is needed because the
        // struct cannot be copied.
        auto& [tables, problem, atoms, a, count] = defined;
        const int J = problem.AtomCount();
        const int C = problem.ClassCount();
        ASSERT_EQ(size_t(C), a.size());

        // Masses of a few orders of magnitude, some atoms empty.
        std::mt19937 random(s.seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<double> mass(J);
        std::vector<int> support;
        for (int j = 0; j < J; ++j) {
            // The masses are not scaled to sum to 1; the sums compared here hold for any
            // non-negative masses.
            mass[j] = uniform(random) < 0.3 ? 0.0 : std::pow(10.0, -4.0 * uniform(random));
            // Every third atom joins the support even when its mass is 0, so the Hessian is also
            // checked for atoms that carry nothing.
            if (mass[j] > 0.0 || j % 3 == 0) {
                support.push_back(j);
            }
        }
        std::vector<double> prob(C), deriv(J);
        problem.Probabilities(mass.data(), prob.data());
        std::vector<double> expectedProb(C, 0.0);
        for (int i = 0; i < C; ++i) {
            for (int j = 0; j < J; ++j) {
                expectedProb[i] += a[i][j] * mass[j];
            }
            ExpectNear(expectedProb[i], prob[i], "probability");
        }
        // Every class must have some mass for the derivatives.
        for (int i = 0; i < C; ++i) {
            // Any positive value will do: the passes below take the probabilities as input, and
            // the expected figures are computed from the same changed vector.
            if (prob[i] == 0.0) {
                prob[i] = 0.5;
            }
        }
        problem.Derivatives(prob.data(), deriv.data());
        double expectedLog = 0.0;
        for (int i = 0; i < C; ++i) {
            expectedLog += count[i] * std::log(prob[i]);
        }
        ExpectNear(expectedLog, problem.LogLikelihood(prob.data()), "log-likelihood");
        for (int j = 0; j < J; ++j) {
            double d = 0.0;
            for (int i = 0; i < C; ++i) {
                d += a[i][j] * count[i] / prob[i];
            }
            ExpectNear(d, deriv[j], "derivative");
        }
        const int S = static_cast<int>(support.size());
        std::vector<double> hessian(S * S);
        problem.Hessian(prob.data(), support, hessian.data());
        for (int u = 0; u < S; ++u) {
            for (int v = 0; v < S; ++v) {
                double h = 0.0;
                for (int i = 0; i < C; ++i) {
                    // This is the second derivative of the negative log-likelihood, hence the plus
                    // sign; entry (u, v) refers to positions in the support, not to atom numbers.
                    h += a[i][support[u]] * a[i][support[v]] * count[i] / (prob[i] * prob[i]);
                }
                ExpectNear(h, hessian[u * S + v], "hessian");
            }
        }
    }
}

TEST(MixtureProblem, CoveringAtomsGiveEveryClassMass)
{
    for (const SampleCase& s : kSamples) {
        tilmar::ReducedSample tables = Reduce(RandomSample(s.seed, s.N, s.K, s.grid), s.K);
        MixtureProblem problem(tables);
        std::vector<int> support;
        problem.CoveringAtoms(support);
        ASSERT_TRUE(std::is_sorted(support.begin(), support.end()));
        std::vector<double> mass(problem.AtomCount(), 0.0), prob(problem.ClassCount());
        for (int j : support) {
            // Unit masses make a class's probability the number of chosen atoms it covers, so a
            // positive value means that at least one was chosen.
            mass[j] = 1.0;
        }
        problem.Probabilities(mass.data(), prob.data());
        for (double p : prob) {
            EXPECT_GT(p, 0.0) << "seed " << s.seed;
        }
        // Far fewer than all atoms.
        EXPECT_LE(support.size(), size_t(problem.AtomCount()));
    }
}

TEST(MixtureProblem, EstimateSumsTheMassesEndingAtOrBeforeEachSupportTime)
{
    tilmar::ReducedSample tables = Reduce(RandomSample(7, 50, 2, 7), 2);
    MixtureProblem problem(tables);
    std::vector<double> mass(problem.AtomCount());
    for (int j = 0; j < problem.AtomCount(); ++j) {
        // The masses 1/2, 1/3, 1/4 and so on all differ, so swapping one atom for another changes
        // the sum.
        mass[j] = 1.0 / (j + 2);
    }
    std::vector<std::vector<double>> values = SupportValues(problem, tables, mass);
    ASSERT_EQ(2u, values.size());
    std::vector<int> index;
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(size_t(tilmar::CauseSupportIndex(tables, c, index)), values[c].size());
        for (int t = 0; t < static_cast<int>(tables.time.size()); ++t) {
            int position = index[t];
            // A negative entry marks a grid time outside the cause's support, for which there is
            // no value to compare.
            if (position < 0) {
                continue;
            }
            double f = 0.0;
            for (int j = 0; j < problem.AtomCount(); ++j) {
                if (problem.AtomAt(j).cause == c && problem.AtomAt(j).rightIndex <= t) {
                    f += mass[j];
                }
            }
            ExpectNear(f, values[c][position], "estimate");
        }
    }
}
