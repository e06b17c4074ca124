// The Hessian's rank-one terms against the Hessian from its definition.

#include "exact/MixtureProblem.h"

#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct SampleCase {
    unsigned seed;
    int N, K, grid;
};

const SampleCase kSamples[] = {{1, 40, 1, 6}, {2, 60, 2, 8}, {3, 80, 3, 12}, {4, 25, 2, 40}, {5, 120, 3, 5}};

} // namespace

// Products, diagonal and the cumulative preconditioner of the terms against
// the dense Hessian built class by class, on supports with every atom and
// with some left out, and free sets with some variables held.
TEST(SupportHessian, TermsAgreeWithTheDenseHessianFromScratch)
{
    for (const SampleCase& s : kSamples) {
        tilmar::ReducedSample tables = Reduce(RandomSample(s.seed, s.N, s.K, s.grid), s.K);
        CMixtureProblem problem(tables);
        std::vector<Atom> atoms = AtomsByDefinition(tables);
        std::vector<std::vector<char>> a = IncidenceByDefinition(tables, atoms);
        std::vector<double> count = ClassCounts(tables);
        const int J = problem.AtomCount(), C = problem.ClassCount();
        std::mt19937 random(s.seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<double> prob(C);
        for (double& p : prob) {
            p = 0.05 + uniform(random);
        }
        for (int drop : {0, 3}) {
            std::vector<int> support;
            for (int j = 0; j < J; ++j) {
                if (drop == 0 || j % drop != 1) {
                    support.push_back(j);
                }
            }
            const int S = static_cast<int>(support.size());
            std::vector<double> h(S * S, 0.0);
            for (int u = 0; u < S; ++u) {
                for (int v = 0; v < S; ++v) {
                    for (int i = 0; i < C; ++i) {
                        h[u * S + v] += a[i][support[u]] * a[i][support[v]] * count[i] / (prob[i] * prob[i]);
                    }
                }
            }
            CSupportHessian terms;
            problem.HessianTerms(prob.data(), support, terms);
            ASSERT_EQ(S, terms.Size());
            std::vector<double> v(S), hv(S), diagonal(S);
            for (double& x : v) {
                x = uniform(random) - 0.3;
            }
            terms.Multiply(v.data(), hv.data());
            terms.Diagonal(diagonal.data());
            for (int u = 0; u < S; ++u) {
                double expected = 0.0;
                for (int w = 0; w < S; ++w) {
                    expected += h[u * S + w] * v[w];
                }
                EXPECT_NEAR(expected, hv[u], 1e-12 * std::max(1.0, std::fabs(expected))) << "seed " << s.seed;
                EXPECT_NEAR(h[u * S + u], diagonal[u], 1e-12 * h[u * S + u]) << "seed " << s.seed;
            }

            // z = D diag(D'HD)^-1 D' r on the free variables, with D the
            // differences of consecutive free variables of a cause.
            std::vector<char> free(S);
            for (int u = 0; u < S; ++u) {
                free[u] = uniform(random) < 0.7;
            }
            std::vector<int> cause(S);
            for (int u = 0; u < S; ++u) {
                cause[u] = atoms[support[u]].cause;
            }
            std::vector<double> d(S * S, 0.0); // column u: D e_u
            for (int u = 0; u < S; ++u) {
                if (!free[u]) {
                    continue;
                }
                d[u * S + u] = 1.0;
                for (int w = u + 1; w < S && cause[w] == cause[u]; ++w) {
                    if (free[w]) {
                        d[w * S + u] = -1.0;
                        break;
                    }
                }
            }
            std::vector<double> dr(S, 0.0), z(S, 0.0), expected(S, 0.0);
            for (int u = 0; u < S; ++u) {
                if (!free[u]) {
                    continue;
                }
                double dhd = 0.0;
                for (int x = 0; x < S; ++x) {
                    for (int y = 0; y < S; ++y) {
                        dhd += d[x * S + u] * h[x * S + y] * d[y * S + u];
                    }
                    dr[u] += d[x * S + u] * v[x];
                }
                dr[u] /= dhd;
            }
            for (int x = 0; x < S; ++x) {
                for (int u = 0; u < S; ++u) {
                    expected[x] += d[x * S + u] * dr[u];
                }
            }
            terms.PrepareCumulative(free.data());
            terms.ApplyCumulative(v.data(), z.data());
            for (int u = 0; u < S; ++u) {
                EXPECT_NEAR(expected[u], z[u], 1e-10 * std::max(1.0, std::fabs(expected[u])))
                    << "seed " << s.seed << " position " << u;
            }
        }
    }
}
