// The certificate against one computed here from its definition (the atoms
// and the classes' incidence built from scratch, the class probabilities,
// the derivatives, N log(max D / N)), and what it certifies: no masses have
// a log-likelihood above l(p) + gap.

#include "exact/Certificate.h"

#include "exact/ActiveSetNewton.h"
#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tilmar;

namespace {

// Works by plain double loops over classes and atoms, so it shares no summation scheme with the
// code under test. The masses must sum to 1 and give each class a positive probability; otherwise
// the log and the division below are not finite.
Certificate FromScratch(const tilmar::ReducedSample& tables, const std::vector<double>& mass)
{
    const std::vector<Atom> atoms = AtomsByDefinition(tables);
    const std::vector<std::vector<char>> covers = IncidenceByDefinition(tables, atoms);
    const std::vector<double> count = ClassCounts(tables);
    double n = 0, logLikelihood = 0;
    std::vector<double> prob(count.size(), 0.0), deriv(atoms.size(), 0.0);
    for (size_t i = 0; i < count.size(); ++i) {
        for (size_t j = 0; j < atoms.size(); ++j)
            prob[i] += covers[i][j] ? mass[j] : 0.0;
        n += count[i];
        logLikelihood += count[i] * std::log(prob[i]);
        for (size_t j = 0; j < atoms.size(); ++j)
            deriv[j] += covers[i][j] ? count[i] / prob[i] : 0.0;
    }
    const double largest = *std::max_element(deriv.begin(), deriv.end());
    // By Jensen's inequality other masses q gain at most N log(sum of q_j D_j / N), which is at
    // most N log(max D / N). The masses' own weighted mean of D is N, so the maximum is at least N
    // and only rounding can make the log negative; hence the clamp at 0.
    return {logLikelihood, std::max(0.0, n * std::log(largest / n))};
}

// Positive masses summing to 1.
std::vector<double> RandomMasses(size_t atoms, std::mt19937& random)
{
    // The lower end 0.01 keeps each atom's mass above zero, so no class is left without
    // probability.
    std::uniform_real_distribution<double> uniform(0.01, 1.0);
    std::vector<double> mass(atoms);
    double sum = 0;
    for (double& m : mass)
        sum += m = uniform(random);
    for (double& m : mass)
        m /= sum;
    return mass;
}

} // namespace

TEST(Certificate, MatchesTheDefinitionAndBoundsTheMaximum)
{
    struct Case {
        unsigned seed;
        int N, K, grid;
    } const cases[] = {{1, 30, 1, 6}, {2, 200, 2, 12}, {3, 500, 3, 25}, {4, 80, 5, 9}};
    for (const Case& c : cases) {
        const tilmar::ReducedSample tables = Reduce(RandomSample(c.seed, c.N, c.K, c.grid), c.K);
        const MixtureProblem problem(tables);
        const std::vector<Atom> atoms = AtomsByDefinition(tables);
        // Mass vectors are indexed by atom number on both sides, so the two atom lists must agree
        // in length and order before any figures can be compared.
        ASSERT_EQ(atoms.size(), static_cast<size_t>(problem.AtomCount()));
        for (size_t j = 0; j < atoms.size(); ++j) {
            const Atom& a = problem.AtomAt(static_cast<int>(j));
            ASSERT_TRUE(a.cause == atoms[j].cause && a.leftIndex == atoms[j].leftIndex &&
                        a.rightIndex == atoms[j].rightIndex);
        }
        NewtonSettings settings;
        // The outcome is not asserted because only the masses are used; the closing check on their
        // gap shows that they are near enough to the maximum.
        settings.gapTolerance = 0.0;
        const NewtonResult best = SolveMixture(problem, settings);

        std::mt19937 random(c.seed);
        // Entry 0 holds the solver's masses and entries 1 to 5 the random ones; the last check of
        // the loop relies on entry 1 being random.
        std::vector<std::vector<double>> masses{best.mass};
        for (int r = 0; r < 5; ++r)
            masses.push_back(RandomMasses(atoms.size(), random));
        for (const std::vector<double>& mass : masses) {
            const Certificate got = Certify(problem, mass);
            const Certificate expected = FromScratch(tables, mass);
            const double scale = std::fabs(expected.logLikelihood);
            EXPECT_NEAR(expected.logLikelihood, got.logLikelihood, 1e-12 * scale) << c.seed;
            EXPECT_NEAR(expected.gap, got.gap, 1e-12 * scale) << c.seed;
            // The bound holds against the best masses found.
            EXPECT_GE(got.logLikelihood + got.gap, best.logLikelihood - 1e-12 * scale) << c.seed;
        }
        // At the maximum the certificate closes.
        EXPECT_LE(Certify(problem, best.mass).gap, 1e-9 * std::fabs(best.logLikelihood)) << c.seed;
        // Masses far from the maximum must leave a clear gap, which a certificate stuck at zero
        // would fail.
        EXPECT_GT(Certify(problem, masses[1]).gap, 1e-3) << c.seed;
    }
}

TEST(Certificate, AClassWithoutProbabilityIsNotCertified)
{
    const tilmar::ReducedSample tables = Reduce(RandomSample(5, 100, 2, 10), 2);
    const MixtureProblem problem(tables);
    std::vector<double> mass(static_cast<size_t>(problem.AtomCount()), 0.0);
    // With all mass on one atom, a class that does not cover it has probability 0. Its log is
    // minus infinity, and no finite bound can be given.
    mass[0] = 1.0;
    const Certificate c = Certify(problem, mass);
    EXPECT_EQ(-INFINITY, c.logLikelihood);
    EXPECT_EQ(INFINITY, c.gap);
}
