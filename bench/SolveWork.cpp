// The certified solve of one sample file (the text format), on its own:
//   tilmar_bench_solve_work [-t THREADS] FILE [FILE...]
// Per file, one line: records, classes, atoms, Newton iterations, largest
// widened support, the products with the Hessian and the faces searched by
// the systems solved by products (in all, and of the dearest system), the
// systems left unconverged, the certified gap, and the seconds of the
// reduction, the problem and the solve. What the sub-problem solver costs
// on a hard sample, outside ctest.

#include "bench/BenchSupport.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace tilmar;

namespace {

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    NewtonSettings settings;
    if (argc > 2 && std::string(argv[1]) == "-t") {
        settings.threads = std::atoi(argv[2]);
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: tilmar_bench_solve_work [-t THREADS] FILE [FILE...]\n");
        return 1;
    }
    std::printf("file records classes atoms iterations largest products faces dearest unconverged gap reduce_s "
                "problem_s solve_s\n");
    for (int a = first; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int K = 0;
        const std::vector<SampleRecord> records = ReadRecords(text, K);
        QuietProgress quiet;
        auto start = std::chrono::steady_clock::now();
        const tilmar::ReducedSample reduced = tilmar::ReduceRecords(records.data(), records.size(), K);
        const double reduce = Seconds(start);
        start = std::chrono::steady_clock::now();
        const MixtureProblem problem(reduced);
        const double build = Seconds(start);
        start = std::chrono::steady_clock::now();
        const NewtonResult result = SolveMixture(problem, settings);
        const double solve = Seconds(start);
        std::printf("%s %zu %d %d %d %d %ld %ld %ld %d %.3g %.3f %.3f %.3f\n", argv[a], records.size(),
                    problem.ClassCount(), problem.AtomCount(), result.iterations, result.largestSupport,
                    result.systemProducts, result.systemFaces, result.dearestSystem, result.unconvergedSolves,
                    result.gap, reduce, build, solve);
        std::fflush(stdout);
    }
    return 0;
}
