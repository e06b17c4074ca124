// The model's and the engine's kernels on generated samples (K = 3,
// continuous times, no ties), each beside a reference pass: the cheapest pass
// that touches the same data. The ratio of the two is printed at the end.

#include "bench/BenchSupport.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tilmar::icm;

using namespace tilmar;

namespace {

constexpr int kRecords = 1000000;

// The Dists of BenchModel::dists by role.
enum Role { kCurrent, kGrad, kHdiag, kTarget, kDirection, kTrialGradient, kNext };

Dist DistOf(BenchModel& model, Role role)
{
    return model.dists[role]->Get();
}

// One read of every class entry: what any pass over the tables must do.
std::int64_t ReadEveryEntry(const CCRICsolver& s)
{
    std::int64_t sum = 0;
    for (int e = 0; e < s.fNiSize; ++e)
        sum += s.fNi[e].timeIndex + s.fNi[e].count;
    for (int k = 0; k < s.fDistCount; ++k) {
        for (int e = 0; e < s.fNkiSize[k]; ++e)
            sum += s.fNki[k][e].timeIndex + s.fNki[k][e].count;
        for (int e = 0; e < s.fNkijSize[k]; ++e)
            sum += s.fNkij[k][e].leftIndex + s.fNkij[k][e].rightIndex + s.fNkij[k][e].count;
    }
    return sum;
}

// One read-modify-write of every value of `out`.
void UpdateEveryValue(const CCRICsolver& s, Dist out, double value)
{
    for (int k = 0; k < s.fDistCount; ++k) {
        double* o = out[k];
        for (int j = 0; j < s.fDistSize[k]; ++j)
            o[j] += value;
    }
}

// The records of the generated sample, read once.
const std::vector<SampleRecord>& Records(int records, int& K)
{
    static std::vector<SampleRecord> sample;
    static int sampleK = 0;
    static int size = -1;
    if (size != records) {
        sample.clear();
        sample.shrink_to_fit();
        sample = ReadRecords(GenerateSample(records, 3, TimeKind::Continuous, 20240601), sampleK);
        size = records;
    }
    K = sampleK;
    return sample;
}

void SetSample(benchmark::State& state)
{
    int K;
    const std::vector<SampleRecord>& sample = Records(static_cast<int>(state.range(0)), K);
    CountingBuffer nowhere;
    std::ostream sink(&nowhere);
    for (auto _ : state) {
        CCRICsolver solver;
        solver.fOutput = &sink;
        QuietProgress quiet;
        solver.SetSample(sample.data(), static_cast<int>(sample.size()), K);
        benchmark::DoNotOptimize(solver.fDistSize.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SetSample)->Arg(kRecords)->Arg(10 * kRecords)->Unit(benchmark::kMillisecond);

// Reads every record once and writes the grid, the index maps and one class
// entry per record once: the bytes that the reduction reads and makes.
void SetSample_Reference(benchmark::State& state)
{
    int K;
    const std::vector<SampleRecord>& sample = Records(static_cast<int>(state.range(0)), K);
    CCRICsolver solver; // only to learn the sizes of the tables
    CountingBuffer nowhere;
    std::ostream sink(&nowhere);
    solver.fOutput = &sink;
    {
        QuietProgress quiet;
        solver.SetSample(sample.data(), static_cast<int>(sample.size()), K);
    }
    const size_t timeSize = static_cast<size_t>(solver.fTimeSize);
    for (auto _ : state) {
        auto time = std::make_unique<double[]>(timeSize);
        auto classes = std::make_unique<IntervalCount[]>(sample.size());
        for (size_t i = 0; i < sample.size(); ++i) {
            const SampleRecord& r = sample[i];
            time[i % timeSize] = r.leftTime + r.rightTime;
            classes[i] = {r.leftFlag, r.cause, 1};
        }
        std::vector<std::unique_ptr<int[]>> index;
        for (int k = 0; k < K; ++k) {
            index.push_back(std::make_unique<int[]>(timeSize));
            std::fill_n(index.back().get(), timeSize, -1);
        }
        benchmark::DoNotOptimize(time.get());
        benchmark::DoNotOptimize(classes.get());
        benchmark::DoNotOptimize(index.back().get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SetSample_Reference)->Arg(kRecords)->Arg(10 * kRecords)->Unit(benchmark::kMillisecond);

// A derivative of the model at the start point into its output Dist.
using Derivative = void (CCRICsolver::*)(ConstDist, Dist) const;

void TimeDerivative(benchmark::State& state, Derivative derivative, Role output)
{
    BenchModel& model = SharedModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        (model.solver.*derivative)(DistOf(model, kCurrent), DistOf(model, output));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * model.Entries());
}

// The reference pass of a derivative: every class entry read once, every
// value of its output Dist updated once.
void TimeDerivativeReference(benchmark::State& state, Role output)
{
    BenchModel& model = SharedModel(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const double sum = static_cast<double>(ReadEveryEntry(model.solver));
        UpdateEveryValue(model.solver, DistOf(model, output), sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * model.Entries());
}

void Gradient(benchmark::State& state)
{
    TimeDerivative(state, &CCRICsolver::Gradient, kGrad);
}
BENCHMARK(Gradient)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void Gradient_Reference(benchmark::State& state)
{
    TimeDerivativeReference(state, kGrad);
}
BENCHMARK(Gradient_Reference)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void HessianDiagonal(benchmark::State& state)
{
    TimeDerivative(state, &CCRICsolver::HessianDiagonal, kHdiag);
}
BENCHMARK(HessianDiagonal)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

void HessianDiagonal_Reference(benchmark::State& state)
{
    TimeDerivativeReference(state, kHdiag);
}
BENCHMARK(HessianDiagonal_Reference)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The cumulative sum diagram of the first cause at the start point, as the
// iteration driver builds it.
struct Diagram {
    explicit Diagram(BenchModel& model)
    {
        CCRICsolver& s = model.solver;
        const Dist x = DistOf(model, kCurrent);
        s.Gradient(x, DistOf(model, kGrad));
        s.HessianDiagonal(x, DistOf(model, kHdiag));
        n = s.fDistSize[0];
        G.assign(static_cast<size_t>(n) + 1, 0.0);
        V.assign(static_cast<size_t>(n) + 1, 0.0);
        hullList.resize(static_cast<size_t>(n) + 2);
        slopes.resize(static_cast<size_t>(n));
        const double* h = DistOf(model, kHdiag)[0];
        const double* g = DistOf(model, kGrad)[0];
        for (int i = 0; i < n; ++i) {
            G[i + 1] = G[i] + h[i];
            V[i + 1] = (h[i] * x[0][i] + V[i]) - g[i];
        }
    }
    int n;
    std::vector<double> G, V, slopes;
    std::vector<int> hullList;
};

void GreatestConvexMinorant(benchmark::State& state)
{
    Diagram diagram(SharedModel(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        CICMSolver::GreatestConvexMinorant(diagram.G.data(), diagram.V.data(), diagram.n,
                                           diagram.hullList.data(), diagram.slopes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * diagram.n);
}
BENCHMARK(GreatestConvexMinorant)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// One read of G and V, one write of the slopes and of the vertex list.
void GreatestConvexMinorant_Reference(benchmark::State& state)
{
    Diagram diagram(SharedModel(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const int n = diagram.n;
        diagram.hullList[0] = 0;
        for (int j = 1; j <= n; ++j) {
            diagram.slopes[j - 1] = diagram.V[j] / diagram.G[j];
            diagram.hullList[j] = j;
        }
        diagram.hullList[n + 1] = -1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * diagram.n);
}
BENCHMARK(GreatestConvexMinorant_Reference)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The proposal of the first iteration from the start point, as the driver
// makes it: every cause's clamped convex-minorant slopes.
void MakeTarget(BenchModel& model)
{
    CCRICsolver& s = model.solver;
    const Dist x = DistOf(model, kCurrent);
    s.Gradient(x, DistOf(model, kGrad));
    s.HessianDiagonal(x, DistOf(model, kHdiag));
    int maxSize = 0;
    for (int k = 0; k < s.fDistCount; ++k)
        maxSize = std::max(maxSize, s.fDistSize[k]);
    std::vector<double> G(static_cast<size_t>(maxSize) + 1, 0.0), V(G);
    std::vector<int> hullList(static_cast<size_t>(maxSize) + 2);
    for (int k = 0; k < s.fDistCount; ++k) {
        const double* h = DistOf(model, kHdiag)[k];
        const double* g = DistOf(model, kGrad)[k];
        for (int i = 0; i < s.fDistSize[k]; ++i) {
            G[i + 1] = G[i] + h[i];
            V[i + 1] = (h[i] * x[k][i] + V[i]) - g[i];
        }
        double* t = DistOf(model, kTarget)[k];
        CICMSolver::GreatestConvexMinorant(G.data(), V.data(), s.fDistSize[k], hullList.data(), t);
        for (int i = 0; i < s.fDistSize[k]; ++i) {
            if (!(t[i] >= 0))
                t[i] = 0;
        }
    }
}

constexpr int kTrialPoints = 14;

void LineSearch(benchmark::State& state)
{
    BenchModel& model = SharedModel(static_cast<int>(state.range(0)));
    MakeTarget(model);
    QuietProgress quiet;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.solver.LineSearch(
            DistOf(model, kCurrent), DistOf(model, kTarget), DistOf(model, kDirection),
            DistOf(model, kTrialGradient), DistOf(model, kNext)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * model.Values());
}
BENCHMARK(LineSearch)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The direction from current and target once; then per trial point the step
// into next, the reference pass of the gradient into trialGradient and one
// read of direction and trialGradient.
void LineSearch_Reference(benchmark::State& state)
{
    BenchModel& model = SharedModel(static_cast<int>(state.range(0)));
    MakeTarget(model);
    const CCRICsolver& s = model.solver;
    const Dist x = DistOf(model, kCurrent), t = DistOf(model, kTarget);
    const Dist d = DistOf(model, kDirection), g = DistOf(model, kTrialGradient);
    const Dist next = DistOf(model, kNext);
    for (auto _ : state) {
        for (int k = 0; k < s.fDistCount; ++k) {
            for (int j = 0; j < s.fDistSize[k]; ++j)
                d[k][j] = t[k][j] - x[k][j];
        }
        double sum = 0;
        for (int trial = 0; trial < kTrialPoints; ++trial) {
            for (int k = 0; k < s.fDistCount; ++k) {
                for (int j = 0; j < s.fDistSize[k]; ++j)
                    next[k][j] = x[k][j] + d[k][j];
            }
            UpdateEveryValue(s, g, static_cast<double>(ReadEveryEntry(s)));
            for (int k = 0; k < s.fDistCount; ++k) {
                for (int j = 0; j < s.fDistSize[k]; ++j)
                    sum += d[k][j] * g[k][j];
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * model.Values());
}
BENCHMARK(LineSearch_Reference)->Arg(10000)->Arg(kRecords)->Unit(benchmark::kMillisecond);

// The model tables report, without (0) and with (1) full output, into a
// stream that keeps nothing. Items are lines.
void TablesReport(benchmark::State& state)
{
    BenchModel& model = SharedModel(kRecords);
    model.solver.fFullOutput = state.range(0) != 0;
    CountingBuffer nowhere;
    std::ostream sink(&nowhere);
    model.solver.fOutput = &sink;
    for (auto _ : state)
        model.solver.WriteTables();
    state.SetBytesProcessed(static_cast<std::int64_t>(nowhere.Bytes()));
    model.solver.fFullOutput = false;
    model.solver.fOutput = &model.sink;
}
BENCHMARK(TablesReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same text, made once, written line by line from the prepared buffer
// the way every line of the program is written: the line, a newline, a flush.
void TablesReport_Reference(benchmark::State& state)
{
    BenchModel& model = SharedModel(kRecords);
    std::ostringstream text;
    model.solver.fFullOutput = state.range(0) != 0;
    model.solver.fOutput = &text;
    model.solver.WriteTables();
    model.solver.fFullOutput = false;
    model.solver.fOutput = &model.sink;
    const std::string buffer = text.str();
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < buffer.size();) {
        const size_t end = buffer.find('\n', at);
        lines.emplace_back(buffer.data() + at, end - at);
        at = end + 1;
    }
    CountingBuffer nowhere;
    std::ostream sink(&nowhere);
    for (auto _ : state) {
        for (std::string_view line : lines)
            WriteLine(sink, line);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(nowhere.Bytes()));
}
BENCHMARK(TablesReport_Reference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
