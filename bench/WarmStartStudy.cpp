// Per solve: the two group problems of permutations (10^4 records, K = 2,
// gap 1e-12) and n out of n replicates (10^5 records, K = 3, gap 1e-9),
// from the solver's own start ("cold": its start is CoveringAtoms) and from
// WarmStart of the pooled or full-sample maximiser; the Newton steps, the
// start's support, the largest widened support, the final support, the time
// per solve on one thread (the start included, and the start alone) and the largest relative
// difference of the log-likelihood from the cold solve.
//
// Usage: tilmar_bench_warm_start [permutations [dense limit]] (default 40; a
// quarter as many replicates; the solver's own dense limit).

#include "bench/StudySamples.h"
#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"
#include "exact/Resampling.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace tilmar;

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums over the solves of one kind of start, averaged when printed, except worst, which is a
// maximum, and the two counts. seconds already contains startSeconds.
struct Tally {
    double seconds = 0, startSeconds = 0, iterations = 0, largest = 0, worst = 0, startSize = 0, finalSize = 0;
    int solves = 0, failed = 0;
};

using StartMaker = std::function<std::vector<double>(const MixtureProblem&, const tilmar::ReducedSample&)>;

// Solves every draw from each start and prints one line of averages per start. draws[d] holds a
// count for each class of whole and records[d] their total. draws must not be empty, since the
// averages divide by the number of solves.
void Study(const char* title, const tilmar::ReducedSample& whole, const std::vector<std::vector<double>>& draws,
           const std::vector<std::size_t>& records, double tolerance, int denseLimit,
           const std::vector<std::pair<std::string, StartMaker>>& makers)
{
    NewtonSettings settings;
    settings.gapTolerance = tolerance;
    // A negative limit keeps the solver's default.
    if (denseLimit >= 0)
        settings.denseLimit = denseLimit;
    // Slot 0 is the cold start; slot v belongs to makers[v - 1].
    std::vector<Tally> tally(makers.size() + 1);
    double build = 0;
    for (size_t d = 0; d < draws.size(); ++d) {
        double t0 = Now();
        // Compacting the draw and building its problem are timed apart from the solves, because
        // all starts share the one problem.
        const tilmar::ReducedSample part = tilmar::CompactSample(whole, draws[d], records[d]);
        const MixtureProblem problem(part);
        build += Now() - t0;
        double reference = 0;
        // The cold solve must come first: its log-likelihood is the reference for the others.
        for (size_t v = 0; v <= makers.size(); ++v) {
            t0 = Now();
            std::vector<double> start;
            if (v > 0)
                start = makers[v - 1].second(problem, part);
            // The cover is computed here for its size and time only; start stays empty, so the
            // solver is given none.
            if (v == 0) {
                std::vector<int> cover;
                problem.CoveringAtoms(cover);
                tally[v].startSize += cover.size();
            } else {
                tally[v].startSize += std::count_if(start.begin(), start.end(), [](double m) { return m > 0; });
            }
            tally[v].startSeconds += Now() - t0;
            // An empty start becomes a null pointer, which leaves the choice of start to the
            // solver.
            const NewtonResult r = SolveMixture(problem, settings, {}, start.empty() ? nullptr : start.data());
            Tally& t = tally[v];
            // t0 was set before the start was made, so this covers start and solve together.
            t.seconds += Now() - t0;
            t.iterations += r.iterations;
            t.largest += r.largestSupport;
            t.finalSize += r.supportSize;
            t.solves++;
            t.failed += r.outcome == NewtonOutcome::Converged ? 0 : 1;
            if (v == 0)
                reference = r.logLikelihood;
            else
                t.worst = std::max(t.worst, std::fabs(r.logLikelihood - reference) / std::fabs(reference));
        }
    }
    std::printf("%s: %zu solves, building %.3f ms per solve\n", title, draws.size(), 1e3 * build / draws.size());
    for (size_t v = 0; v <= makers.size(); ++v) {
        const Tally& t = tally[v];
        std::printf("  %-22s %7.3f ms (start %6.3f ms)  %6.2f it  start %6.1f largest %6.1f final %6.1f failed %d  worst rel %.2g\n",
                    v == 0 ? "cold" : makers[v - 1].first.c_str(), 1e3 * t.seconds / t.solves,
                    1e3 * t.startSeconds / t.solves,
                    t.iterations / t.solves, t.startSize / t.solves, t.largest / t.solves, t.finalSize / t.solves, t.failed, t.worst);
    }
}

} // namespace

// Runs two separate experiments, each with its own fixed seeds and in its own block, so the first
// one's data is freed before the larger sample is built. Each solves the whole sample once and
// hands that maximiser to the warm starts.
int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 40;
    const int denseLimit = argc > 2 ? std::atoi(argv[2]) : -1;
    {
        tilmar::Observations data;
        StudyRandom random(10001);
        // Both calls draw from the same law and stream and set no group, so the data are one
        // pooled sample of 10000 rows; the groups arise only from the shuffles below.
        AppendSample(data, StudyLaw(2), Inspection::MixedCase, 5000, random, -1);
        AppendSample(data, StudyLaw(2), Inspection::MixedCase, 5000, random, -1);
        const tilmar::ReducedSample pooled = tilmar::ReduceObservations(data);
        const MixtureProblem problem(pooled);
        NewtonSettings settings;
        settings.gapTolerance = 1e-12;
        const NewtonResult whole = SolveMixture(problem, settings);
        std::printf("pooled: %d atoms, %d classes, support %d, %d it\n", problem.AtomCount(), problem.ClassCount(),
                    whole.supportSize, whole.iterations);
        // One entry per record, holding its class: class counts of 2 and 1 give 0, 0, 1. Shuffling
        // this list deals records, not classes, to the groups.
        std::vector<int> rows;
        for (int i = 0; i < problem.ClassCount(); ++i)
            for (int k = 0; k < static_cast<int>(problem.ClassCountOf(i)); ++k)
                rows.push_back(i);
        std::vector<std::vector<double>> draws;
        std::vector<std::size_t> records;
        for (int p = 0; p < count; ++p) {
            // Each permutation builds its generator from its own index, so a larger count adds
            // permutations without changing the earlier ones.
            tilmar::ReplicateRandom r(5, static_cast<std::uint64_t>(p));
            std::vector<int> label(rows);
            // Fisher-Yates shuffle of a fresh copy: position i - 1 swaps with one of the positions
            // 0 to i - 1, so Below(i) has to stay under i.
            for (size_t i = label.size(); i > 1; --i)
                std::swap(label[i - 1], label[static_cast<size_t>(r.Below(i))]);
            std::vector<double> a(static_cast<size_t>(problem.ClassCount()), 0.0), b(a);
            // The first half of the shuffled records counts towards a, the rest towards b, so a +
            // b restores the pooled count of every class. Each permutation therefore adds two
            // draws: 40 permutations make 80 problems of 5000 records.
            for (size_t i = 0; i < label.size(); ++i)
                (i < label.size() / 2 ? a : b)[static_cast<size_t>(label[i])] += 1.0;
            draws.push_back(a);
            records.push_back(label.size() / 2);
            draws.push_back(b);
            records.push_back(label.size() - label.size() / 2);
        }
        std::vector<std::pair<std::string, StartMaker>> makers;
        // Captures the pooled problem, times and masses by reference; they must outlive the call
        // to Study.
        makers.push_back({"warm", [&](const MixtureProblem& p, const tilmar::ReducedSample& s) {
                              return tilmar::WarmStart(p, s, problem, pooled.time, whole.mass);
                          }});
        Study("permutation groups", pooled, draws, records, 1e-12, denseLimit, makers);
    }
    {
        tilmar::Observations data;
        StudyRandom random(100001);
        AppendSample(data, StudyLaw(3), Inspection::MixedCase, 100000, random);
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        const MixtureProblem problem(sample);
        NewtonSettings settings;
        // The same tolerance is passed to Study below, so the full solve and the replicates stop
        // at the same gap.
        settings.gapTolerance = 1e-9;
        const NewtonResult whole = SolveMixture(problem, settings);
        std::printf("full: %d atoms, %d classes, support %d, %d it\n", problem.AtomCount(), problem.ClassCount(),
                    whole.supportSize, whole.iterations);
        std::vector<double> weight;
        // Each class weighs as many records as it holds, so drawing classes by weight amounts to
        // drawing records with replacement.
        for (int i = 0; i < problem.ClassCount(); ++i)
            weight.push_back(problem.ClassCountOf(i));
        const tilmar::ClassDraw draw(weight);
        std::vector<std::vector<double>> draws;
        std::vector<std::size_t> records;
        // Integer division: the default 40 gives 10 replicates, and at least 4 are needed for one.
        for (int r = 0; r < count / 4; ++r) {
            tilmar::ReplicateRandom stream(9, static_cast<std::uint64_t>(r));
            std::vector<double> counts;
            // Draws class counts instead of rows, so a replicate stays on the full sample's
            // classes, as CompactSample needs, and the rows are not reduced again.
            draw.Draw(sample.records, stream, counts);
            draws.push_back(counts);
            records.push_back(sample.records);
        }
        std::vector<std::pair<std::string, StartMaker>> makers;
        makers.push_back({"warm", [&](const MixtureProblem& p, const tilmar::ReducedSample& s) {
                              return tilmar::WarmStart(p, s, problem, sample.time, whole.mass);
                          }});
        Study("n out of n replicates", sample, draws, records, 1e-9, denseLimit, makers);
    }
    return 0;
}
