#include "exact/ActiveSetNewton.h"

#include "exact/AalenJohansen.h"
#include "exact/BoundedQuadratic.h"
#include "exact/Certificate.h"
#include "exact/ProjectedConjugateGradient.h"
#include "exact/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tilmar {

namespace {

// Near the maximum the change of the objective falls below what double
// arithmetic resolves in its sums over the classes: about N ulp of 1, with a
// margin for the rounding of the logarithms and of the counts' products.
constexpr double kResolutionUlps = 16.0;

// Armijo's sufficient decrease: the usual small fraction of the model's
// slope, which accepts every step of a well-scaled Newton method.
constexpr double kArmijoFraction = 1e-4;

// After 60 halvings the step is below 2^-60 of the Newton step, which moves
// no mass by an ulp of 1: a search that needs more has no step to find.
constexpr int kMaxHalvings = 60;

// Where the full step fails, the minimiser along it is found by Newton's
// method on the slope, to this fraction of the distance to the full step,
// in at most this many passes over the classes: each pass costs a tenth of
// a Newton iteration on a large sample, and a step within a few per cent of
// the minimiser does as well as the minimiser (bench/RESULTS.md).
constexpr double kLineResolution = 1e-2;
constexpr int kLinePasses = 3;

// Newton's method at least halves the gap over a few steps until rounding
// stops it. A run whose gap has not fallen to this fraction over this many
// steps, while the log-likelihood rose by no more than the resolution, is at
// the limit of double precision and ends with no progress.
constexpr int kStallSteps = 8;
constexpr double kStallFraction = 0.5;

// Conjugate gradients solve the Newton system to this fraction of its
// gradient when the certified gap is large, and to the square root of the
// relative gap (not below kTightestSolve, near what double precision
// resolves) as it closes: an inexact Newton method whose forcing terms
// shrink with the gap converges superlinearly, and the early systems, where
// most products went, are solved no further than their step needs. The
// certificate that ends the run is the same.
constexpr double kLoosestSolve = 0.1;
constexpr double kTightestSolve = 1e-14;

// Problems of fewer classes than this are solved on the calling thread alone.
constexpr int kParallelClasses = 2 * kClassChunk;

// The support with, per cause, the atom of largest derivative in each gap
// between consecutive support atoms added, where that derivative exceeds
// the sample size; and the atom after the end when it does.
void Widen(const MixtureProblem& problem, const std::vector<int>& support, const double* deriv,
           double sampleSize, std::vector<int>& wider)
{
    wider.clear();
    size_t next = 0;
    for (int c = 0; c < problem.CauseCount(); ++c) {
        int best = -1;
        for (int j = problem.CauseBegin(c); j < problem.CauseBegin(c + 1); ++j) {
            if (next < support.size() && support[next] == j) {
                if (best >= 0 && deriv[best] > sampleSize) {
                    wider.push_back(best);
                }
                best = -1;
                wider.push_back(j);
                ++next;
            } else if (best < 0 || deriv[j] > deriv[best]) {
                best = j;
            }
        }
        if (best >= 0 && deriv[best] > sampleSize) {
            wider.push_back(best);
        }
    }
    if (problem.HasEndAtom()) {
        int end = problem.AtomCount() - 1;
        if ((next < support.size() && support[next] == end) || deriv[end] > sampleSize) {
            wider.push_back(end);
        }
    }
}

// The line search's sums over a run of classes of one ratio, from class i
// (of ratio r) on, up to classCount; returns the first class past the run,
// with r its ratio.
// Each class adds in class order what a loop over all classes adds:
// slope -= count r, change -= count log, gain += count log, with log the
// logarithm of the run's ratio. Out of line, so that no call to the
// logarithm lies inside its loop and the sums stay in registers.
[[gnu::noinline]] int SumRatioRun(const MixtureProblem& problem, const double* trialProb, const double* prob,
                                  int i, int classCount, double log, double& r, double& slope, double& change,
                                  double& gain)
{
    const double ratio = r;
    double s = slope, c = change, g = gain;
    double next = r;
    for (;;) {
        const double count = problem.ClassCountOf(i);
        s -= count * next;
        const double term = count * log;
        c -= term;
        g += term;
        if (++i == classCount) {
            break;
        }
        next = trialProb[i] / prob[i] - 1.0;
        if (next != ratio) {
            break;
        }
    }
    r = next;
    slope = s;
    change = c;
    gain = g;
    return i;
}

// The same for a shorter step: change -= count log, gain += count log.
[[gnu::noinline]] int SumStepRun(const MixtureProblem& problem, const double* trialProb, const double* prob,
                                 int i, int classCount, double log, double& r, double& change, double& gain)
{
    const double ratio = r;
    double c = change, g = gain;
    double next = r;
    for (;;) {
        const double term = problem.ClassCountOf(i) * log;
        c -= term;
        g += term;
        if (++i == classCount) {
            break;
        }
        next = trialProb[i] / prob[i] - 1.0;
        if (next != ratio) {
            break;
        }
    }
    r = next;
    change = c;
    gain = g;
    return i;
}

// The line search's sums over the classes: slope -= count r, change -= count
// log(1 + t r), gain += count log(1 + t r), r = P_q / P - 1 per class (the
// slope only at the full step). Chunk by chunk of kClassChunk classes, the
// first chunk from the given values, the others from 0, and the chunks'
// sums added in order; consecutive classes of one ratio share a logarithm.
struct StepSums {
    double slope;
    double change;
    double gain;
};

StepSums SumStep(const MixtureProblem& problem, const double* trialProb, const double* prob, double t,
                 const StepSums& first, ThreadPool* pool)
{
    const int classCount = problem.ClassCount();
    const int chunks = ChunkCount(classCount, kClassChunk);
    std::vector<StepSums> sums(chunks);
    RunChunks(pool, chunks, [&](int chunk) {
        const int from = chunk * kClassChunk;
        const int to = std::min(classCount, from + kClassChunk);
        StepSums sum = chunk == 0 ? first : StepSums{0.0, 0.0, 0.0};
        double lastRatio = std::numeric_limits<double>::quiet_NaN();
        double lastLog = 0.0;
        int i = from;
        double r = trialProb[from] / prob[from] - 1.0;
        while (i < to) {
            if (r != lastRatio) {
                lastRatio = r;
                lastLog = t == 1.0 ? std::log1p(r) : std::log1p(t * r);
            }
            i = t == 1.0 ? SumRatioRun(problem, trialProb, prob, i, to, lastLog, r, sum.slope, sum.change, sum.gain)
                         : SumStepRun(problem, trialProb, prob, i, to, lastLog, r, sum.change, sum.gain);
        }
        sums[chunk] = sum;
    });
    StepSums total = chunks > 0 ? sums[0] : first;
    for (int chunk = 1; chunk < chunks; ++chunk) {
        total.slope += sums[chunk].slope;
        total.change += sums[chunk].change;
        total.gain += sums[chunk].gain;
    }
    return total;
}

// The slope and the curvature of the objective along the step at t,
// linear - sum count r / (1 + t r) and sum count r^2 / (1 + t r)^2 with
// linear = N sum(q - p); consecutive classes of one ratio share a division.
// Chunk by chunk of kClassChunk classes, the chunks' sums added in order.
struct SlopeSums {
    double slope;
    double curvature;
};

SlopeSums SumSlope(const MixtureProblem& problem, const double* trialProb, const double* prob, double t,
                   double linear, ThreadPool* pool)
{
    const int classCount = problem.ClassCount();
    const int chunks = ChunkCount(classCount, kClassChunk);
    std::vector<SlopeSums> sums(chunks);
    RunChunks(pool, chunks, [&](int chunk) {
        const int from = chunk * kClassChunk;
        const int to = std::min(classCount, from + kClassChunk);
        SlopeSums sum{0.0, 0.0};
        double lastRatio = std::numeric_limits<double>::quiet_NaN();
        double quotient = 0.0;
        for (int i = from; i < to; ++i) {
            const double r = trialProb[i] / prob[i] - 1.0;
            if (r != lastRatio) {
                lastRatio = r;
                quotient = r / (1.0 + t * r);
            }
            const double count = problem.ClassCountOf(i);
            sum.slope -= count * quotient;
            sum.curvature += count * quotient * quotient;
        }
        sums[chunk] = sum;
    });
    SlopeSums total{linear, 0.0};
    for (const SlopeSums& sum : sums) {
        total.slope += sum.slope;
        total.curvature += sum.curvature;
    }
    return total;
}

// The minimiser of the objective along the step, inside (0, 1): the
// objective is convex along it, so Newton's method on its slope, kept
// inside the bracket of the signs seen (bisected where it would leave),
// converges there. Where the full step fails, it is nearly always because
// the step takes some class's probability to 0, and its minimiser then
// lies close to the full step, far beyond the half that halving tries first:
// the step leaves the atoms that the model drops with a sliver of mass, and
// the next iteration drops them.
double LineMinimiser(const MixtureProblem& problem, const double* trialProb, const double* prob, double linear,
                     ThreadPool* pool)
{
    double low = 0.0, high = 1.0;
    double t = 0.5;
    for (int pass = 0; pass < kLinePasses; ++pass) {
        const SlopeSums sums = SumSlope(problem, trialProb, prob, t, linear, pool);
        (sums.slope > 0.0 ? high : low) = t;
        double next = sums.curvature > 0.0 ? t - sums.slope / sums.curvature : 0.5 * (low + high);
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        const bool settled = std::fabs(next - t) < kLineResolution * (1.0 - t);
        t = next;
        if (settled) {
            break;
        }
    }
    return t;
}

// Where the maximum has a closed form, the run starts from it: its
// certificate is taken as for any start, and the steps go on from there only
// if it falls short of the tolerance. Empty where there is none.
std::vector<double> ClosedFormStart(const MixtureProblem& problem, const NewtonSettings& settings)
{
    if (settings.closedForm) {
        tilmar::AalenJohansen estimate(problem);
        if (estimate.Applies()) {
            return estimate.TakeMasses();
        }
    }
    return {};
}

// The derivatives at the class probabilities prob and the certified gap they
// give (0 for an empty sample); scratch takes the pass's ratios.
double Certify(const MixtureProblem& problem, const double* prob, double* deriv, double* scratch, ThreadPool* pool)
{
    if (!(problem.SampleSize() > 0.0)) {
        return 0.0;
    }
    problem.Derivatives(prob, deriv, pool, scratch);
    return CertifiedGap(problem, deriv);
}

// The result of a run ended with this outcome: the log-likelihood of the
// final masses computed afresh (not the sum of the steps' changes) once a
// step was taken.
NewtonResult Finish(const MixtureProblem& problem, int stepsTaken, NewtonOutcome outcome, std::vector<double>& prob,
                    ThreadPool* pool, NewtonResult& result)
{
    if (stepsTaken > 0) {
        problem.Probabilities(result.mass.data(), prob.data(), pool);
        result.logLikelihood = problem.LogLikelihood(prob.data(), pool);
    }
    result.outcome = outcome;
    return std::move(result);
}

// The masses where the run starts, with the probabilities of the classes in
// prob: `start` rescaled to sum 1 where it gives every class a positive
// probability, else equal masses on atoms that cover the classes.
void StartMasses(const MixtureProblem& problem, const double* start, ThreadPool* pool, std::vector<double>& mass,
                 std::vector<int>& support, std::vector<double>& prob)
{
    const int atomCount = problem.AtomCount();
    const int classCount = problem.ClassCount();
    const double n = problem.SampleSize();
    bool started = false; // from `start`, whose probabilities are then in prob
    if (n > 0.0 && start != nullptr) {
        double total = 0.0;
        for (int j = 0; j < atomCount; ++j) {
            if (start[j] > 0.0) {
                support.push_back(j);
                total += start[j];
            }
        }
        for (int j : support) {
            mass[j] = start[j] / total;
        }
        problem.Probabilities(mass.data(), prob.data(), pool);
        started = true;
        for (int i = 0; i < classCount; ++i) {
            if (!(prob[i] > 0.0)) {
                support.clear();
                mass.assign(atomCount, 0.0);
                started = false;
                break;
            }
        }
    }
    if (n > 0.0 && support.empty()) {
        problem.CoveringAtoms(support);
        for (int j : support) {
            mass[j] = 1.0 / static_cast<double>(support.size());
        }
    }
    if (!started) {
        problem.Probabilities(mass.data(), prob.data(), pool);
    }
}

// Whether the run ends before the iteration begun with this gap and
// log-likelihood, and how; the history of both is kept for the stall test.
bool RunEnds(int it, double gap, double logLikelihood, double n, double resolution, const NewtonSettings& settings,
             std::vector<double>& gaps, std::vector<double>& logLikelihoods, NewtonOutcome& outcome)
{
    if (GapMet(gap, logLikelihood, n, settings)) {
        outcome = NewtonOutcome::Converged;
        return true;
    }
    if (it >= settings.maxIterations) {
        outcome = NewtonOutcome::IterationLimit;
        return true;
    }
    gaps.push_back(gap);
    logLikelihoods.push_back(logLikelihood);
    if (it >= kStallSteps && gap > kStallFraction * gaps[it - kStallSteps] &&
        logLikelihood - logLikelihoods[it - kStallSteps] <= resolution) {
        outcome = NewtonOutcome::NoProgress;
        return true;
    }
    return false;
}

// The Newton model's work space, kept from one iteration to the next.
struct ModelWork {
    std::vector<double> hessian, linear, x;
    SupportHessian terms;
};

// The minimiser of the Newton model over the widened support, in work.x;
// returns whether its solve converged, and counts the system and its work in
// result. The model's gradient is N - D and, since the Hessian times the
// masses is D, its minimiser over the support is that of
// 1/2 q'Hq + (N - 2D)'q.
bool SolveModel(const MixtureProblem& problem, const NewtonSettings& settings, const double* prob,
                const double* deriv, const std::vector<double>& mass, const std::vector<int>& wider, double gap,
                double logLikelihood, ModelWork& work, NewtonResult& result)
{
    const double n = problem.SampleSize();
    const int size = static_cast<int>(wider.size());
    result.largestSupport = std::max(result.largestSupport, size);
    work.linear.resize(size);
    work.x.resize(size);
    for (int u = 0; u < size; ++u) {
        work.linear[u] = n - 2.0 * deriv[wider[u]];
        work.x[u] = mass[wider[u]];
    }
    QuadraticOutcome solve;
    if (size <= settings.denseLimit) {
        work.hessian.resize(static_cast<size_t>(size) * size);
        problem.Hessian(prob, wider, work.hessian.data());
        solve = MinimiseBoundedQuadratic(size, work.hessian.data(), work.linear.data(), work.x.data());
    } else {
        problem.HessianTerms(prob, wider, work.terms);
        double relativeGap = gap / GapScale(n, logLikelihood);
        double tolerance = std::clamp(std::sqrt(relativeGap), kTightestSolve, kLoosestSolve);
        QuadraticWork products;
        solve = MinimiseBoundedQuadraticByProducts(work.terms, work.linear.data(), work.x.data(), tolerance,
                                                   &products);
        result.systemProducts += products.products;
        result.systemFaces += products.faces;
        result.dearestSystem = std::max(result.dearestSystem, products.products);
    }
    const bool solved = solve == QuadraticOutcome::Minimised;
    result.unconvergedSolves += solved ? 0 : 1;
    return solved;
}

// The step found by the line search: its length t and
// sum count log(1 + t ratio).
struct LineStep {
    bool accepted = false;
    double t = 1.0;
    double gain = 0.0;
};

// Armijo backtracking on p + t (q - p), q the model's minimiser x over the
// widened support. The change of the objective is taken class by class as
// log(1 + t (P_q / P - 1)), which keeps its precision when the change is
// tiny. One pass over the classes finds the ratios P_q / P - 1, the slope
// N sum(q - p) - sum count ratio and the full step's change, so that a full
// step accepted costs no second pass; consecutive classes of equal ratio
// (most of them, the support being sparse) share one logarithm. Where the
// full step fails, the next tried is the minimiser along the step, then
// halvings of it. A step that changes the objective by no more than
// `allowance` is taken on the model's word. trial (all 0 on entry and on
// return) and trialProb are work space.
LineStep SearchLine(const MixtureProblem& problem, const std::vector<int>& wider, const std::vector<double>& x,
                    const std::vector<double>& mass, const double* prob, double allowance, std::vector<double>& trial,
                    std::vector<double>& trialProb, ThreadPool* pool)
{
    const double n = problem.SampleSize();
    const int size = static_cast<int>(wider.size());
    double massChange = 0.0;
    for (int u = 0; u < size; ++u) {
        trial[wider[u]] = x[u];
        massChange += x[u] - mass[wider[u]];
    }
    problem.Probabilities(trial.data(), trialProb.data(), pool);
    const StepSums full = SumStep(problem, trialProb.data(), prob, 1.0, {n * massChange, n * massChange, 0.0}, pool);
    const double slope = full.slope;
    LineStep step;
    if (slope < allowance) {
        for (int halving = 0; halving < kMaxHalvings && !step.accepted; ++halving) {
            StepSums sums = full;
            if (halving > 0) {
                sums = SumStep(problem, trialProb.data(), prob, step.t, {0.0, n * step.t * massChange, 0.0}, pool);
            }
            if (sums.change <= kArmijoFraction * step.t * std::min(slope, 0.0) + allowance) {
                step.accepted = true;
                step.gain = sums.gain;
            } else if (halving == 0) {
                step.t = LineMinimiser(problem, trialProb.data(), prob, n * massChange, pool);
            } else {
                step.t *= 0.5;
            }
        }
    }
    for (int u = 0; u < size; ++u) {
        trial[wider[u]] = 0.0;
    }
    return step;
}

// Takes the step of length t towards x, drops the atoms that reached 0 and
// rescales to sum 1, which can only raise the likelihood further; returns
// the total before the rescaling.
double TakeStep(const std::vector<int>& wider, const std::vector<double>& x, double t, std::vector<double>& mass,
                std::vector<int>& support)
{
    support.clear();
    double total = 0.0;
    for (size_t u = 0; u < wider.size(); ++u) {
        int j = wider[u];
        double m = t == 1.0 ? x[u] : mass[j] + t * (x[u] - mass[j]);
        mass[j] = m > 0.0 ? m : 0.0;
        if (mass[j] > 0.0) {
            support.push_back(j);
            total += mass[j];
        }
    }
    for (int j : support) {
        mass[j] /= total;
    }
    return total;
}

// The state at the start of iteration it into the result, and to the
// caller's report when one is given.
void RecordIteration(int it, double gap, double logLikelihood, const std::vector<int>& support,
                     const std::function<void(const NewtonIteration&)>& report, NewtonResult& result)
{
    result.logLikelihood = logLikelihood;
    result.gap = gap;
    result.iterations = it;
    result.supportSize = static_cast<int>(support.size());
    if (report) {
        report({it, result.supportSize, logLikelihood, gap});
    }
}

} // namespace

double GapScale(double weight, double logLikelihood)
{
    return std::max(weight, std::fabs(logLikelihood));
}

bool GapMet(double gap, double logLikelihood, double weight, const NewtonSettings& settings)
{
    return gap <= settings.gapTolerance * GapScale(weight, logLikelihood);
}

NewtonResult SolveMixture(const MixtureProblem& problem, const NewtonSettings& settings,
                          const std::function<void(const NewtonIteration&)>& report, const double* start)
{
    const int atomCount = problem.AtomCount();
    const int classCount = problem.ClassCount();
    const double n = problem.SampleSize();

    std::vector<double> closedForm = ClosedFormStart(problem, settings);
    if (!closedForm.empty()) {
        start = closedForm.data();
    }

    // Threads only where a pass over the classes or the terms outlasts
    // waking them; the closed form's few passes do not, so its threads wait
    // for a first step.
    std::unique_ptr<ThreadPool> pool;
    const bool threaded = settings.threads != 1 && classCount >= kParallelClasses;
    if (threaded && closedForm.empty()) {
        pool = std::make_unique<ThreadPool>(settings.threads);
    }

    NewtonResult result;
    result.mass.assign(atomCount, 0.0);
    std::vector<double>& mass = result.mass;
    std::vector<int> support, wider;
    std::vector<double> prob(classCount), trialProb(classCount);
    StartMasses(problem, start, pool.get(), mass, support, prob);
    // The start is in mass now. The trial masses are taken at the first step:
    // a closed form certified at once needs neither.
    closedForm = std::vector<double>();

    std::vector<double> deriv(atomCount), trial;
    ModelWork model;
    model.terms.UsePool(pool.get());
    // The gap and the log-likelihood at the start of each iteration, for the
    // stall test.
    std::vector<double> gaps, logLikelihoods;
    const double resolution = kResolutionUlps * n * std::numeric_limits<double>::epsilon();
    double logLikelihood = problem.LogLikelihood(prob.data(), pool.get());
    int stepsTaken = 0;
    auto finish = [&](NewtonOutcome outcome) {
        return Finish(problem, stepsTaken, outcome, prob, pool.get(), result);
    };

    for (int it = 0;; ++it) {
        // The trial probabilities are free until the line search: the pass's
        // ratios go there.
        const double gap = Certify(problem, prob.data(), deriv.data(), trialProb.data(), pool.get());
        RecordIteration(it, gap, logLikelihood, support, report, result);
        NewtonOutcome outcome;
        if (RunEnds(it, gap, logLikelihood, n, resolution, settings, gaps, logLikelihoods, outcome)) {
            return finish(outcome);
        }
        if (threaded && !pool) {
            pool = std::make_unique<ThreadPool>(settings.threads);
            model.terms.UsePool(pool.get());
        }

        Widen(problem, support, deriv.data(), n, wider);
        // An unconverged solve still lowers the model, so its step is a
        // descent direction; it is taken only on a rise of the likelihood
        // that double arithmetic resolves.
        const bool solved =
            SolveModel(problem, settings, prob.data(), deriv.data(), mass, wider, gap, logLikelihood, model, result);
        trial.resize(static_cast<size_t>(atomCount), 0.0);
        const LineStep step = SearchLine(problem, wider, model.x, mass, prob.data(), solved ? resolution : 0.0,
                                         trial, trialProb, pool.get());
        if (!step.accepted) {
            return finish(NewtonOutcome::NoProgress);
        }
        const double total = TakeStep(wider, model.x, step.t, mass, support);
        // The log-likelihood rises by the line search's
        // sum count log(1 + t ratio), and by N log(1 / total) in the rescaling.
        // The reported value is recomputed from the masses when the run ends.
        problem.Probabilities(mass.data(), prob.data(), pool.get());
        logLikelihood += step.gain - n * std::log(total);
        ++stepsTaken;
    }
}

} // namespace tilmar
