// tilmar-exact's certified solve on seeded generated samples
// (bench/SampleGenerator): 10^5, 10^6 and 10^7 records, K = 1, 3 and 5, times
// to 12 significant digits, to six decimals and in whole months.
//
// Newton/RECORDS/K/FORM times, per run, the phases of the solve after the
// reading: the reduction (silent, to the grid and the classes), the mixture
// problem, the Newton iterations and the
// estimate. Counters: iterations, the largest widened support of a Newton
// system, the final support, the mean time per iteration, the outcome and
// the log-likelihood.
//
// Threshold/STEP/dense and /cg: the whole Newton solve with every system
// solved densely, or every one by conjugate gradients, on 10^5 records,
// K = 3, with the times rounded to STEP months, so the supports grow as the
// step shrinks. Where the two cross is the dense limit of NewtonSettings.
//
// The 10^7 samples take minutes to make and solve: select them with
// --benchmark_filter, never in ctest.

#include "bench/BenchSupport.h"
#include "exact/ActiveSetNewton.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace tilmar;

namespace {

const char* FormName(TimeKind kind)
{
    return kind == TimeKind::Whole      ? "whole"
           : kind == TimeKind::Decimals ? "decimals"
           : kind == TimeKind::Overlap  ? "overlap"
                                        : "continuous";
}

// The records of a sample, read once by the program's reader and kept.
const std::vector<SampleRecord>& Records(int records, int causes, TimeKind kind)
{
    static std::map<std::tuple<int, int, TimeKind>, std::vector<SampleRecord>> cache;
    auto key = std::make_tuple(records, causes, kind);
    auto found = cache.find(key);
    if (found == cache.end()) {
        int K = 0;
        found = cache.emplace(key, ReadRecords(GenerateSample(records, causes, kind, 20240601), K)).first;
    }
    return found->second;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void SetCounters(benchmark::State& state, const NewtonResult& result)
{
    state.counters["iterations"] = result.iterations;
    state.counters["largestSupport"] = result.largestSupport;
    state.counters["support"] = result.supportSize;
    state.counters["converged"] = result.outcome == NewtonOutcome::Converged;
    state.counters["logLik"] = result.logLikelihood;
}

void Newton(benchmark::State& state, int records, int causes, TimeKind kind)
{
    const std::vector<SampleRecord>& sample = Records(records, causes, kind);
    for (auto _ : state) {
        QuietProgress quiet;
        auto start = std::chrono::steady_clock::now();
        const tilmar::ReducedSample reduced = tilmar::ReduceRecords(sample.data(), sample.size(), causes);
        const double reduce = Seconds(start);
        start = std::chrono::steady_clock::now();
        auto problem = std::make_unique<MixtureProblem>(reduced);
        const double build = Seconds(start);
        start = std::chrono::steady_clock::now();
        NewtonResult result = SolveMixture(*problem, NewtonSettings{});
        const double solve = Seconds(start);
        start = std::chrono::steady_clock::now();
        std::vector<double> values;
        std::vector<int> index;
        for (int k = 0; k < causes; ++k) {
            const int size = tilmar::CauseSupportIndex(reduced, k, index);
            problem->CauseValues(result.mass.data(), k, index, size, values);
        }
        const double estimate = Seconds(start);
        state.counters["reduce_s"] = reduce;
        state.counters["problem_s"] = build;
        state.counters["solve_s"] = solve;
        state.counters["perIteration_s"] = solve / std::max(1, result.iterations);
        state.counters["estimate_s"] = estimate;
        state.counters["classes"] = problem->ClassCount();
        state.counters["atoms"] = problem->AtomCount();
        SetCounters(state, result);
    }
}

// The continuous sample's records with every time rounded to `step` months;
// an interval that closes up gets one step.
std::vector<SampleRecord> Rounded(double step)
{
    std::vector<SampleRecord> sample = Records(100000, 3, TimeKind::Continuous);
    for (SampleRecord& r : sample) {
        r.leftTime = std::round(r.leftTime / step) * step;
        r.rightTime = std::round(r.rightTime / step) * step;
        if (r.leftFlag >= 0 && r.cause > 0 && r.rightTime <= r.leftTime) {
            r.rightTime = r.leftTime + step;
        }
    }
    return sample;
}

void Threshold(benchmark::State& state, double step, bool dense)
{
    const std::vector<SampleRecord> sample = Rounded(step);
    QuietProgress quiet;
    MixtureProblem problem(tilmar::ReduceRecords(sample.data(), sample.size(), 3));
    NewtonSettings settings;
    settings.denseLimit = dense ? INT_MAX : 0;
    for (auto _ : state) {
        NewtonResult result = SolveMixture(problem, settings);
        SetCounters(state, result);
    }
}

void Register()
{
    for (int records : {100000, 1000000, 10000000}) {
        for (int causes : {1, 3, 5}) {
            for (TimeKind kind : {TimeKind::Continuous, TimeKind::Decimals, TimeKind::Whole}) {
                std::string name = "Newton/" + std::to_string(records) + "/" + std::to_string(causes) + "/" +
                                   FormName(kind);
                benchmark::RegisterBenchmark(name.c_str(), Newton, records, causes, kind)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
    for (double step : {1.0, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01}) {
        for (bool dense : {true, false}) {
            std::string name = "Threshold/" + std::to_string(step).substr(0, 4) + (dense ? "/dense" : "/cg");
            benchmark::RegisterBenchmark(name.c_str(), Threshold, step, dense)->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    Register();
    return RunBenchmarks(argc, argv);
}
