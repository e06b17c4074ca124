// Fuzz target: the whole run on a small sample: reduction, tables report,
// iterations with their reports, solution listing.
//
// Input: two settings bytes, then the sample text. In the first byte bit 0
// turns full output on and bits 1-3 choose the accuracy from a table; the
// second byte modulo 21 is the iteration limit. A sample that the front end
// would refuse, or one of more than 256 records or 8 causes, is not run.
//
// Checks on the estimate: every value finite, non-negative, non-decreasing in
// each cause; with the total bounded by 1, the last values sum to at most 1
// up to rounding; Phi at the estimate is not above Phi at the start.

#include "sample/SampleReader.h"
#include "fuzz/FuzzSupport.h"
#include "model/CCRICsolver.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

namespace {

const double kAccuracies[] = {0.001, 0.1, 1e-6, 0.0, -1.0, 1e-12, 0.5, 1e300};

std::string Describe(int k, int j, double value)
{
    return "cause " + std::to_string(k + 1) + " position " + std::to_string(j) + " value " +
           std::to_string(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned settings = data[0];
    const int iterations = data[1] % 21;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::vector<SampleRecord> sample;
    int N = 0, K = 0;
    std::string error;
    if (!ReadSample(in, sample, N, K, error) || !ValidateSample(sample.data(), N, K, error) ||
        N > 256 || K > 8)
        return 0;

    DiscardBuffer discard;
    StreamRedirect errRedirect(std::cerr, &discard);
    std::ostream output(&discard);

    CCRICsolver solver;
    solver.fAccuracy = kAccuracies[(settings >> 1) & 7];
    solver.fOutput = &output;
    solver.fFullOutput = (settings & 1) != 0;
    solver.fMaxIterations = iterations;
    solver.SetSample(sample.data(), N, K);
    sample.clear();

    DistHolder start(solver);
    solver.StartDistribution(start.Get());
    DistHolder dist(solver);
    solver.Solve(dist.Get());

    const Dist x = dist.Get();
    double total = 0;
    for (int k = 0; k < solver.fDistCount; ++k) {
        const int n = solver.fDistSize[k];
        for (int j = 0; j < n; ++j) {
            FUZZ_CHECK(std::isfinite(x[k][j]) && x[k][j] >= 0, Describe(k, j, x[k][j]));
            FUZZ_CHECK(j == 0 || x[k][j - 1] <= x[k][j], Describe(k, j, x[k][j]));
        }
        if (n > 0)
            total += x[k][n - 1];
    }
    if (!solver.fNeedLagrangian)
        FUZZ_CHECK(total <= 1 + 1e-12, "total " + std::to_string(total));
    const double phiStart = solver.Phi(start.Get());
    const double phiEnd = solver.Phi(x);
    FUZZ_CHECK(!(phiEnd > phiStart), std::to_string(phiEnd) + " > " + std::to_string(phiStart));
    return 0;
}
