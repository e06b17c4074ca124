// The solve's results held fixed: on the shipped examples and on seeded
// samples large enough for the conjugate-gradient systems, the log-likelihood
// and the fitted class probabilities are those the solver gave before its
// passes were reorganised for speed (the stored figures), and the reported
// log-likelihood is that of the final masses, recomputed here class by class
// from the atoms' definitions (not a running update).

#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "tilmar/Observations.h"
#include "sample/Reduction.h"
#include "sample/TableReader.h"

#include "MixtureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

// Class probabilities straight from the atoms: a left-only class at time
// index t covers every atom with left end at or after t; a right-only class
// of cause c at r the cause's atoms ending at or before r; an interval class
// (l, r] of cause c the cause's atoms inside it.
std::vector<double> ClassProbabilities(const MixtureProblem& problem, const tilmar::ReducedSample& s,
                                       const std::vector<double>& mass)
{
    std::vector<int> support;
    for (int j = 0; j < problem.AtomCount(); ++j) {
        if (mass[j] > 0.0) {
            support.push_back(j);
        }
    }
    std::vector<double> prob;
    auto sum = [&](auto covers) {
        double p = 0.0;
        for (int j : support) {
            if (covers(problem.AtomAt(j))) {
                p += mass[j];
            }
        }
        return p;
    };
    for (const tilmar::ReducedPoint& e : s.leftOnly) {
        prob.push_back(sum([&](const Atom& a) { return a.leftIndex >= e.timeIndex; }));
    }
    for (int c = 0; c < s.causeCount; ++c) {
        for (const tilmar::ReducedPoint& e : s.rightOnly[c]) {
            prob.push_back(sum([&](const Atom& a) { return a.cause == c && a.rightIndex <= e.timeIndex; }));
        }
        for (const tilmar::ReducedInterval& e : s.interval[c]) {
            prob.push_back(sum([&](const Atom& a) {
                return a.cause == c && a.leftIndex >= e.leftIndex && a.rightIndex <= e.rightIndex;
            }));
        }
    }
    return prob;
}

tilmar::ReducedSample TableSample(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    tilmar::TableSettings settings;
    settings.source = path;
    return tilmar::ReduceObservations(tilmar::ReadTable(in, settings));
}

tilmar::ReducedSample TextSample(const std::string& path)
{
    int K = 0;
    std::vector<SampleRecord> records = ReadSampleFile(path, K);
    return tilmar::ReduceRecords(records.data(), records.size(), K);
}

struct Stored {
    const char* name;
    double logLikelihood;
    // Fitted probabilities of the classes at 0, 1/4, 1/2, 3/4 and the end of
    // the class numbering, and the sum over all classes.
    double prob[5];
    double probSum;
};

} // namespace

TEST(SolveResults, SameLogLikelihoodAndClassProbabilitiesAsBefore)
{
    const std::string examples = std::string(TILMAR_SOURCE_DIR) + "/examples/";
    struct Case {
        const char* name;
        tilmar::ReducedSample sample;
    };
    std::vector<Case> cases;
    cases.push_back({"breast-cosmesis.txt", TextSample(examples + "breast-cosmesis.txt")});
    cases.push_back({"current-status-2causes.txt", TextSample(examples + "current-status-2causes.txt")});
    cases.push_back({"mixed-case-3causes.txt", TextSample(examples + "mixed-case-3causes.txt")});
    cases.push_back({"breast-cosmesis.csv", TableSample(examples + "breast-cosmesis.csv")});
    cases.push_back({"current-status-2causes.csv", TableSample(examples + "current-status-2causes.csv")});
    cases.push_back({"mixed-case-3causes.csv", TableSample(examples + "mixed-case-3causes.csv")});
    {
        std::vector<SampleRecord> r = RandomSample(7, 100000, 3, 100000);
        cases.push_back({"random 100000 K=3 grid 100000", Reduce(r, 3)});
    }
    {
        std::vector<SampleRecord> r = RandomSample(8, 20000, 1, 3000);
        cases.push_back({"random 20000 K=1 grid 3000", Reduce(r, 1)});
    }
    {
        std::vector<SampleRecord> r = RandomSample(9, 100000, 5, 100000);
        cases.push_back({"random 100000 K=5 grid 100000", Reduce(r, 5)});
    }

    const std::vector<Stored> stored = {
#include "SolveResultsStored.inc"
    };
    const bool print = std::getenv("TILMAR_PRINT_STORED") != nullptr;
    ASSERT_TRUE(print || stored.size() == cases.size());

    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const MixtureProblem problem(c.sample);
        const NewtonResult result = SolveMixture(problem, NewtonSettings());
        ASSERT_EQ(result.outcome, NewtonOutcome::Converged);

        const std::vector<double> prob = ClassProbabilities(problem, c.sample, result.mass);
        ASSERT_EQ(static_cast<int>(prob.size()), problem.ClassCount());
        double logLikelihood = 0.0, probSum = 0.0;
        for (int i = 0; i < problem.ClassCount(); ++i) {
            logLikelihood += problem.ClassCountOf(i) * std::log(prob[i]);
            probSum += prob[i];
        }
        // The reported value is the final masses' log-likelihood.
        EXPECT_NEAR(result.logLikelihood, logLikelihood, 1e-12 * std::fabs(logLikelihood));
        const size_t last = prob.size() - 1;
        const size_t at[5] = {0, last / 4, last / 2, 3 * last / 4, last};
        if (print) {
            std::printf("        {\"%s\", %.17g, {%.17g, %.17g, %.17g, %.17g, %.17g}, %.17g}, // largest support %d\n", c.name,
                        result.logLikelihood, prob[at[0]], prob[at[1]], prob[at[2]], prob[at[3]], prob[at[4]],
                        probSum, result.largestSupport);
            continue;
        }
        const Stored& s = stored[k];
        EXPECT_STREQ(s.name, c.name);
        EXPECT_NEAR(result.logLikelihood, s.logLikelihood, 1e-12 * std::fabs(s.logLikelihood));
        for (int p = 0; p < 5; ++p) {
            EXPECT_NEAR(prob[at[p]], s.prob[p], 1e-9) << "class " << at[p];
        }
        EXPECT_NEAR(probSum, s.probSum, 1e-9 * static_cast<double>(prob.size()));
    }
}
