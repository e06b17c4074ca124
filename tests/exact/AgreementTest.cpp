// The certified maximum against the iterative convex minorant solver run to
// convergence, on the same model tables.

#include "exact/ActiveSetNewton.h"
#include "model/CCRICsolver.h"

#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>

using namespace tilmar::icm;

using namespace tilmar;

namespace {

// The normalised log-likelihood at tilmar's estimate: its objective less the
// Lagrange term, rescaled to total mass 1 when the total is free.
double TilmarLogLikelihood(const CCRICsolver& model, ConstDist dist)
{
    double phi = model.Phi(dist);
    if (!model.fNeedLagrangian) {
        return -phi;
    }
    double total = 0.0;
    for (int k = 0; k < model.fDistCount; ++k) {
        if (model.fDistSize[k] > 0) {
            total += dist[k][model.fDistSize[k] - 1];
        }
    }
    return -(phi - model.fSampleSize * total) - model.fSampleSize * std::log(total);
}

} // namespace

TEST(Agreement, SameLogLikelihoodAsTilmarRunToConvergence)
{
    struct Case {
        const char* name;
        std::vector<SampleRecord> sample;
        int K;
    };
    int cosmesisK = 0;
    std::vector<SampleRecord> cosmesis =
        ReadSampleFile(std::string(TILMAR_SOURCE_DIR) + "/examples/breast-cosmesis.txt", cosmesisK);
    int mixedK = 0;
    std::vector<SampleRecord> mixed =
        ReadSampleFile(std::string(TILMAR_SOURCE_DIR) + "/examples/mixed-case-3causes.txt", mixedK);
    const Case cases[] = {
        {"breast cosmesis", cosmesis, cosmesisK},
        {"mixed case, three causes", mixed, mixedK},
        {"two causes, few times", RandomSample(41, 80, 2, 6), 2},
        {"one cause, ties", RandomSample(42, 120, 1, 10), 1},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::streambuf* saved = std::cerr.rdbuf(out.rdbuf()); // the solvers' progress lines
        CCRICsolver model;
        model.fAccuracy = 1e-13;
        model.fMaxIterations = 200000;
        model.fFullOutput = false;
        model.fOutput = &out;
        model.SetSample(c.sample.data(), static_cast<int>(c.sample.size()), c.K);
        DistHolder dist(model);
        model.Solve(dist.Get());
        std::cerr.rdbuf(saved);
        ASSERT_NE(std::string::npos, out.str().find("FenchelOptimality succeeded")) << c.name;

        MixtureProblem problem(Reduce(c.sample, c.K));
        NewtonResult result = SolveMixture(problem, NewtonSettings{});
        ASSERT_EQ(NewtonOutcome::Converged, result.outcome) << c.name;
        double tilmar = TilmarLogLikelihood(model, dist.Get());
        EXPECT_NEAR(tilmar, result.logLikelihood, 1e-9 * std::fabs(tilmar)) << c.name;
        // The certificate bounds the maximum from above.
        EXPECT_LE(tilmar, result.logLikelihood + result.gap + 1e-12 * std::fabs(tilmar)) << c.name;
    }
}
