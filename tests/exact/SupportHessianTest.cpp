// The Hessian's rank-one terms against the Hessian from its definition.

#include "exact/MixtureProblem.h"

#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace tilmar;

namespace {

const SampleCase kSamples[] = {{1, 40, 1, 6}, {2, 60, 2, 8}, {3, 80, 3, 12}, {4, 25, 2, 40}, {5, 120, 3, 5}};

// Class probabilities, each 0.05 + U(0, 1).
std::vector<double> RandomProbabilities(int C, std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> prob(C);
    for (double& p : prob) {
        p = 0.05 + uniform(random);
    }
    return prob;
}

// Every atom in the support: 0 .. S-1.
std::vector<int> WholeSupport(int S)
{
    std::vector<int> support(S);
    for (int u = 0; u < S; ++u) {
        support[u] = u;
    }
    return support;
}

} // namespace

// Products, diagonal and the cumulative preconditioner of the terms against
// the dense Hessian built class by class, on supports with every atom and
// with some left out, and free sets with some variables held.
TEST(SupportHessian, TermsAgreeWithTheDenseHessianFromScratch)
{
    for (const SampleCase& s : kSamples) {
        DefinedProblem defined(s);
        auto& [tables, problem, atoms, a, count] = defined;
        const int J = problem.AtomCount(), C = problem.ClassCount();
        std::mt19937 random(s.seed);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const std::vector<double> prob = RandomProbabilities(C, random);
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
            SupportHessian terms;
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

// A step of gradient projection: the cumulative values F of x moved to
// F - alpha W^-1 D'g, W = diag(D'HD) with every variable free, then put back
// onto the nondecreasing values from 0 of each cause in the metric W. The
// projection is the weighted isotonic regression by its min-max formula,
// F*_u = max(0, max over s <= u of min over t >= u of the W-mean of the
// targets on s..t), against the terms' pooled adjacent violators.
TEST(SupportHessian, ProjectionIsTheIsotonicRegressionOfTheStep)
{
    for (const SampleCase& s : kSamples) {
        DefinedProblem defined(s);
        auto& [tables, problem, atoms, a, count] = defined;
        const int S = problem.AtomCount(), C = problem.ClassCount();
        std::mt19937 random(s.seed + 100);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const std::vector<double> prob = RandomProbabilities(C, random);
        const std::vector<int> support = WholeSupport(S);
        // W_u: the weight of the classes that cover exactly one of u and the
        // next atom of its cause (all that cover u at its cause's last).
        std::vector<double> w(S, 0.0);
        std::vector<int> groupEnd(S);
        for (int u = 0; u < S; ++u) {
            const bool last = u + 1 == S || atoms[u + 1].cause != atoms[u].cause;
            groupEnd[u] = u + 1;
            for (int i = 0; i < C; ++i) {
                if (a[i][u] != (last ? 0 : a[i][u + 1])) {
                    w[u] += count[i] / (prob[i] * prob[i]);
                }
            }
        }
        for (int u = S - 2; u >= 0; --u) {
            if (atoms[u + 1].cause == atoms[u].cause) {
                groupEnd[u] = groupEnd[u + 1];
            }
        }
        std::vector<double> x(S), g(S);
        for (int u = 0; u < S; ++u) {
            x[u] = uniform(random) < 0.3 ? 0.0 : uniform(random);
            g[u] = 2.0 * (uniform(random) - 0.5) * w[u];
        }
        const double alpha = 0.7;
        SupportHessian terms;
        problem.HessianTerms(prob.data(), support, terms);
        terms.PrepareProjection();
        std::vector<double> out(S);
        terms.ProjectCumulative(x.data(), g.data(), alpha, out.data());

        std::vector<double> target(S), expected(S);
        for (int begin = 0; begin < S; begin = groupEnd[begin]) {
            const int end = groupEnd[begin];
            double cumulative = 0.0;
            for (int u = begin; u < end; ++u) {
                cumulative += x[u];
                const double gradient = g[u] - (u + 1 < end ? g[u + 1] : 0.0);
                target[u] = cumulative - alpha * gradient / w[u];
            }
            double previous = 0.0;
            for (int u = begin; u < end; ++u) {
                double best = -INFINITY;
                for (int from = begin; from <= u; ++from) {
                    double lowest = INFINITY, weight = 0.0, sum = 0.0;
                    for (int to = from; to < end; ++to) {
                        weight += w[to];
                        sum += w[to] * target[to];
                        if (to >= u) {
                            lowest = std::min(lowest, sum / weight);
                        }
                    }
                    best = std::max(best, lowest);
                }
                const double value = std::max(best, 0.0);
                expected[u] = value - previous;
                previous = value;
            }
        }
        int pooled = 0;
        for (int u = 0; u < S; ++u) {
            pooled += expected[u] == 0.0 && x[u] > 0.0;
        }
        EXPECT_GT(pooled, 0) << "seed " << s.seed << ": the step should pool some positive masses away";
        for (int u = 0; u < S; ++u) {
            EXPECT_GE(out[u], 0.0) << "seed " << s.seed << " position " << u;
            EXPECT_NEAR(expected[u], out[u], 1e-9) << "seed " << s.seed << " position " << u;
        }
    }
}

// On a face of many free variables the preconditioner adds a coarse
// correction: z = D (L^-1 + P C^-1 P') D' r, L = diag(D'HD), P the indicator
// of blocks of consecutive free variables of a cause (an equal share of the
// free variables each, about kCoarseBlocks blocks, at least 2 in a block) and
// C = P' D'HD P, exactly so when no class is left-only. Against the dense
// matrices built from their definitions.
TEST(SupportHessian, CoarseCorrectionOnALargeFace)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> start(0, 2999), width(1, 60), cause(1, 2), kind(0, 9);
    std::vector<SampleRecord> sample;
    for (int i = 0; i < 6000; ++i) {
        const int left = start(random);
        if (kind(random) == 0) {
            sample.push_back({0, static_cast<double>(left + 1), -1, cause(random)});
        } else {
            sample.push_back({static_cast<double>(left), static_cast<double>(left + width(random)), 0, cause(random)});
        }
    }
    DefinedProblem defined(Reduce(sample, 2));
    auto& [tables, problem, atoms, a, count] = defined;
    ASSERT_TRUE(tables.leftOnly.empty());
    const int S = problem.AtomCount(), C = problem.ClassCount();
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const std::vector<double> prob = RandomProbabilities(C, random);
    const std::vector<int> support = WholeSupport(S);
    std::vector<char> free(S);
    std::vector<int> freeList;
    for (int u = 0; u < S; ++u) {
        free[u] = uniform(random) < 0.9;
        if (free[u]) {
            freeList.push_back(u);
        }
    }
    const int F = static_cast<int>(freeList.size());
    ASSERT_GE(F, kCoarseFrom);

    // M = D'HD over the free variables, D e_f = e_f - e_next(f) (e_f alone
    // at its cause's last): M = sum_i w_i (D'a_i)(D'a_i)', a_i class i's row.
    std::vector<int> next(F, -1);
    for (int f = 0; f + 1 < F; ++f) {
        if (atoms[freeList[f + 1]].cause == atoms[freeList[f]].cause) {
            next[f] = freeList[f + 1];
        }
    }
    auto differenced = [&](auto&& value, int f) { return value(freeList[f]) - (next[f] >= 0 ? value(next[f]) : 0.0); };
    std::vector<double> m(static_cast<size_t>(F) * F, 0.0);
    std::vector<std::pair<int, double>> da;
    for (int i = 0; i < C; ++i) {
        da.clear();
        for (int f = 0; f < F; ++f) {
            const double entry = differenced([&](int u) { return static_cast<double>(a[i][u]); }, f);
            if (entry != 0.0) {
                da.push_back({f, entry});
            }
        }
        const double w = count[i] / (prob[i] * prob[i]);
        for (const auto& [f, x] : da) {
            for (const auto& [g, y] : da) {
                m[static_cast<size_t>(f) * F + g] += w * x * y;
            }
        }
    }
    const int blockWidth = std::max(2, (F + kCoarseBlocks - 1) / kCoarseBlocks);
    std::vector<int> block(F);
    int blocks = 0;
    for (int f = 0, in = 0; f < F; ++f, ++in) {
        if (f == 0 || atoms[freeList[f]].cause != atoms[freeList[f - 1]].cause || in == blockWidth) {
            ++blocks;
            in = 0;
        }
        block[f] = blocks - 1;
    }
    std::vector<double> coarse(static_cast<size_t>(blocks) * blocks, 0.0);
    for (int f = 0; f < F; ++f) {
        for (int g = 0; g < F; ++g) {
            coarse[static_cast<size_t>(block[f]) * blocks + block[g]] += m[static_cast<size_t>(f) * F + g];
        }
    }

    std::vector<double> r(S), dr(F, 0.0), coarseR(blocks, 0.0);
    for (double& x : r) {
        x = uniform(random) - 0.4;
    }
    for (int f = 0; f < F; ++f) {
        dr[f] = differenced([&](int u) { return r[u]; }, f);
        coarseR[block[f]] += dr[f];
    }
    // Gaussian elimination of C y = P'D'r.
    for (int j = 0; j < blocks; ++j) {
        for (int i = j + 1; i < blocks; ++i) {
            const double factor = coarse[static_cast<size_t>(i) * blocks + j] / coarse[static_cast<size_t>(j) * blocks + j];
            for (int k = j; k < blocks; ++k) {
                coarse[static_cast<size_t>(i) * blocks + k] -= factor * coarse[static_cast<size_t>(j) * blocks + k];
            }
            coarseR[i] -= factor * coarseR[j];
        }
    }
    for (int i = blocks - 1; i >= 0; --i) {
        for (int k = i + 1; k < blocks; ++k) {
            coarseR[i] -= coarse[static_cast<size_t>(i) * blocks + k] * coarseR[k];
        }
        coarseR[i] /= coarse[static_cast<size_t>(i) * blocks + i];
    }
    // z = D y: z_f = y_f - y_previous(f).
    std::vector<double> expected(S, 0.0);
    for (int f = 0; f < F; ++f) {
        const double y = dr[f] / m[static_cast<size_t>(f) * F + f] + coarseR[block[f]];
        expected[freeList[f]] += y;
        if (next[f] >= 0) {
            expected[next[f]] -= y;
        }
    }
    SupportHessian terms;
    problem.HessianTerms(prob.data(), support, terms);
    terms.PrepareCumulative(free.data());
    std::vector<double> z(S);
    terms.ApplyCumulative(r.data(), z.data());
    double scale = 0.0;
    for (double e : expected) {
        scale = std::max(scale, std::fabs(e));
    }
    for (int u = 0; u < S; ++u) {
        EXPECT_NEAR(expected[u], z[u], 1e-9 * scale) << "position " << u;
    }
}
