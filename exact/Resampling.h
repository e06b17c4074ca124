#pragma once
// What the bootstrap and the permutation test share: a random stream per
// replicate that depends on (seed, replicate) alone, draws made here from its
// bits (so the results are the same bytes with any standard library and any
// number of threads), the warm start of a solve on a problem with new counts,
// and a run of numbered jobs on threads.

#include "exact/ActiveSetNewton.h"
#include "exact/MixtureProblem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace tilmar {

// splitmix64's output function.
std::uint64_t MixBits(std::uint64_t x);

// The stream of replicate `index` under `seed`.
class ReplicateRandom {
public:
    ReplicateRandom(std::uint64_t seed, std::uint64_t index);
    // Uniform on [0, 1): 53 random bits.
    double Uniform();
    // Uniform on 0..bound-1 (bound >= 1), without bias.
    std::uint64_t Below(std::uint64_t bound);

private:
    std::mt19937_64 fBits;
};

// Draws with replacement from classes of given weights (Walker's alias
// method, built here so that the draws are the same bits everywhere).
class ClassDraw {
public:
    explicit ClassDraw(const std::vector<double>& weight);
    // `draws` records, class i with probability weight[i] / sum(weight):
    // counts[i] is how often class i came up.
    void Draw(std::size_t draws, ReplicateRandom& random, std::vector<double>& counts) const;

private:
    std::vector<double> fThreshold; // keep the column's own class below this
    std::vector<std::size_t> fAlias;
};

// The number of marked items among `draws` drawn without replacement from
// `total` items of which `marked` are marked (draws, marked <= total): the
// hypergeometric law, drawn from the stream's bits alone. Small draws go one
// item at a time; larger ones by inversion over the probabilities, built by
// their ratios outward from the mode and cut where they fall below 1e-20 of
// it.
std::uint64_t DrawHypergeometric(ReplicateRandom& random, std::uint64_t total, std::uint64_t marked,
                                 std::uint64_t draws);

// The subjects of each class dealt to the groups afresh: `counts[c]` subjects
// in class c (whole numbers), `groupSize[g]` subjects in group g, the sums
// equal. `split` (classes x groups, row-major) becomes one draw of the
// table with these margins under a uniform permutation of the subjects'
// labels: class by class, the multivariate hypergeometric split of its
// subjects among the labels not yet dealt.
void DealSubjects(ReplicateRandom& random, const std::vector<double>& counts,
                  const std::vector<std::uint64_t>& groupSize, std::vector<double>& split);

// The classes of `sample` (numbered as MixtureProblem numbers them) with
// the counts `counts`, those of count 0 left out, on the grid of the times
// they use: the sample of a replicate or of a relabelled group. `records`
// becomes its record count.
ReducedSample CompactSample(const ReducedSample& sample, const std::vector<double>& counts, std::size_t records);

// A start for `problem` (built from `sample`) from the masses `mass` of
// `full` (on the grid `fullTime`): each atom's mass goes to the atom of its
// cause in `problem` that holds its right end, and is dropped when there is
// none; a class then left without probability gets its share of the mass
// (its count over the sample size) on one atom it covers; the masses are
// rescaled to sum 1 and given ten fixed-point steps p_j <- p_j D_j / N,
// which keep the support and the sum. Empty when nothing of `mass` is left.
std::vector<double> WarmStart(const MixtureProblem& problem, const ReducedSample& sample,
                              const MixtureProblem& full, const std::vector<double>& fullTime,
                              const std::vector<double>& mass);

// The settings of a solve from WarmStart: `settings` with every Newton
// system solved by products. The start's support is the full sample's from
// the first step, and the dense bounded solve frees one variable per round
// from a factor made afresh each step, which a support that large makes
// dear; by products a warm-started replicate at 10^5 records takes about
// 0.6 of a cold one's time (bench/RESULTS.md, "Warm starts that pay").
NewtonSettings WarmSolveSettings(NewtonSettings settings);

// Whether a solve of `records` subjects drawn from a sample of `of` starts
// warm: from a tenth of the sample on. A smaller one's maximum has a much
// smaller support than the sample's, which the warm start would hand it from
// the first step: at 10^5 records a warm start took 0.63 of a cold solve's
// time at m = n, 0.92 at m = n/10 and 1.16 at m = n/32 (bench/RESULTS.md).
bool WarmStartPays(std::size_t records, std::size_t of);

// The time of an atom's right end (the end atom: +Inf).
inline double RightTime(const MixtureProblem& problem, const std::vector<double>& time, int atom)
{
    const int r = problem.AtomAt(atom).rightIndex;
    return r < static_cast<int>(time.size()) ? time[static_cast<std::size_t>(r)] : INFINITY;
}

// Runs job(0) .. job(count - 1) on `threads` threads (0: the machine's
// cores), each job once. `progress(done)` is called on the calling thread,
// at most about once a second and once at the end; it may throw to abandon
// the run. The first exception of a job or of `progress` stops the run and
// passes through, once every thread has been joined.
void RunJobs(int count, int threads, const std::function<void(int)>& job,
             const std::function<void(int)>& progress);

} // namespace tilmar
