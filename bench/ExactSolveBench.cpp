// tilmar-exact's solve against tilmar's at its defaults, on seeded simulated
// samples with K = 3. Each subject fails of cause 1, 2 or 3 with probability
// 0.3, 0.2 and 0.1 at an exponential time of rate 1, or not at all (0.4), and
// is inspected at two times drawn uniformly on (0, 3): the record brackets
// the event between them, before the first, or is event-free at the second.
// Times are continuous, or rounded to a step (then many ties).
//
// Timed per run: the sample reduction with its tables report (to a discarded
// stream) and the solve. Counters: the log-likelihood reached (normalised to
// total mass 1); for tilmar-exact its certified gap, iterations and support
// size; for tilmar how far below the certified maximum it ends (belowMax,
// from the tilmar-exact run on the same sample, which runs first).

#include "exact/ActiveSetNewton.h"
#include "model/CCRICsolver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <ostream>
#include <random>
#include <vector>

namespace {

std::vector<SampleRecord> Simulate(int N, double step, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<SampleRecord> sample;
    sample.reserve(N);
    for (int i = 0; i < N; ++i) {
        double a = 3.0 * uniform(random), b = 3.0 * uniform(random);
        if (a > b) {
            std::swap(a, b);
        }
        if (step > 0.0) {
            a = std::round(a / step) * step;
            b = std::round(b / step) * step;
            if (b <= a) {
                b = a + step;
            }
        }
        double u = uniform(random);
        int cause = u < 0.3 ? 1 : u < 0.5 ? 2 : u < 0.6 ? 3 : -1;
        double event = cause > 0 ? -std::log(1.0 - uniform(random)) : INFINITY;
        if (event <= a) {
            sample.push_back({0.0, a, -1, cause});
        } else if (event <= b) {
            sample.push_back({a, b, 0, cause});
        } else {
            sample.push_back({b, 0.0, 0, -1});
        }
    }
    return sample;
}

const std::vector<SampleRecord>& Sample(int N, double step)
{
    static std::map<std::pair<int, double>, std::vector<SampleRecord>> cache;
    auto found = cache.find({N, step});
    if (found == cache.end()) {
        found = cache.emplace(std::make_pair(N, step), Simulate(N, step, 20240601u + N)).first;
    }
    return found->second;
}

// The solvers' progress lines and the tables report go nowhere.
class Quiet {
public:
    Quiet() : fSaved(std::cerr.rdbuf(nullptr)) {}
    ~Quiet() { std::cerr.rdbuf(fSaved); std::cerr.clear(); }

private:
    std::streambuf* fSaved;
};

// The certified maximum per sample, from the tilmar-exact runs.
std::map<std::pair<int, double>, double>& Maximum()
{
    static std::map<std::pair<int, double>, double> maximum;
    return maximum;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The model of the sample, reduced with tilmar's defaults; its tables report
// goes to `discard`.
void Reduce(CCRICsolver& model, const std::vector<SampleRecord>& sample, std::ostream& discard)
{
    model.fOutput = &discard;
    model.fAccuracy = 0.001;
    model.fMaxIterations = 100;
    model.fFullOutput = false;
    model.SetSample(sample.data(), static_cast<int>(sample.size()), 3);
}

void Exact(benchmark::State& state, int N, double step)
{
    const std::vector<SampleRecord>& sample = Sample(N, step);
    std::ostream discard(nullptr);
    for (auto _ : state) {
        Quiet quiet;
        auto start = std::chrono::steady_clock::now();
        CCRICsolver model;
        Reduce(model, sample, discard);
        double reduction = Seconds(start);
        CMixtureProblem problem(tilmar::ReduceRecords(sample.data(), sample.size(), 3));
        NewtonResult result = SolveMixture(problem, NewtonSettings{});
        state.counters["reduce_s"] = reduction;
        state.counters["solve_s"] = Seconds(start) - reduction;
        state.counters["logLik"] = result.logLikelihood;
        state.counters["gap"] = result.gap;
        state.counters["iterations"] = result.iterations;
        state.counters["support"] = result.supportSize;
        state.counters["converged"] = result.outcome == NewtonOutcome::Converged;
        Maximum()[{N, step}] = result.logLikelihood;
    }
}

void Tilmar(benchmark::State& state, int N, double step)
{
    const std::vector<SampleRecord>& sample = Sample(N, step);
    std::ostream discard(nullptr);
    for (auto _ : state) {
        Quiet quiet;
        auto start = std::chrono::steady_clock::now();
        CCRICsolver model;
        Reduce(model, sample, discard);
        double reduction = Seconds(start);
        DistHolder dist(model);
        model.Solve(dist.Get());
        state.counters["reduce_s"] = reduction;
        state.counters["solve_s"] = Seconds(start) - reduction;
        // Minus the objective less its Lagrange term, rescaled to total 1.
        double total = 1.0, phi = model.Phi(dist.Get());
        if (model.fNeedLagrangian) {
            total = 0.0;
            for (int k = 0; k < model.fDistCount; ++k) {
                total += model.fDistSize[k] > 0 ? dist.Get()[k][model.fDistSize[k] - 1] : 0.0;
            }
            phi -= model.fSampleSize * total;
        }
        double logLikelihood = -phi - model.fSampleSize * std::log(total);
        state.counters["logLik"] = logLikelihood;
        auto maximum = Maximum().find({N, step});
        if (maximum != Maximum().end()) {
            state.counters["belowMax"] = maximum->second - logLikelihood;
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(Exact, 1e5_continuous, 100000, 0.0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Tilmar, 1e5_continuous, 100000, 0.0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Exact, 1e6_continuous, 1000000, 0.0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Tilmar, 1e6_continuous, 1000000, 0.0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Exact, 1e7_step_0_01, 10000000, 0.01)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Tilmar, 1e7_step_0_01, 10000000, 0.01)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
