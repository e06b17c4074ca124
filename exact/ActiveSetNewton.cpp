#include "exact/ActiveSetNewton.h"

#include "exact/BoundedQuadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The support with, per cause, the atom of largest derivative in each gap
// between consecutive support atoms added, where that derivative exceeds
// the sample size; and the atom after the end when it does.
void Widen(const CMixtureProblem& problem, const std::vector<int>& support, const double* deriv,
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

double CertifiedGap(const CMixtureProblem& problem, const double* deriv)
{
    double largest = 0.0;
    for (int j = 0; j < problem.AtomCount(); ++j) {
        largest = std::max(largest, deriv[j]);
    }
    double n = problem.SampleSize();
    double gap = n * std::log(largest / n);
    return gap > 0.0 ? gap : 0.0;
}

} // namespace

bool GapMet(double gap, double logLikelihood, const NewtonSettings& settings)
{
    return gap <= settings.gapTolerance * std::max(1.0, std::fabs(logLikelihood));
}

NewtonResult SolveMixture(const CMixtureProblem& problem, const NewtonSettings& settings,
                          const std::function<void(const NewtonIteration&)>& report, const double* start)
{
    const int atomCount = problem.AtomCount();
    const int classCount = problem.ClassCount();
    const double n = problem.SampleSize();

    NewtonResult result;
    result.mass.assign(atomCount, 0.0);
    std::vector<double>& mass = result.mass;
    std::vector<int> support, wider;
    std::vector<double> prob(classCount), trialProb(classCount), ratio(classCount);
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
        problem.Probabilities(mass.data(), prob.data());
        for (int i = 0; i < classCount; ++i) {
            if (!(prob[i] > 0.0)) {
                support.clear();
                mass.assign(atomCount, 0.0);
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

    std::vector<double> deriv(atomCount), trial(atomCount, 0.0);
    std::vector<double> hessian, linear, x;
    problem.Probabilities(mass.data(), prob.data());
    double logLikelihood = problem.LogLikelihood(prob.data());

    for (int it = 0;; ++it) {
        double gap = 0.0;
        if (n > 0.0) {
            problem.Derivatives(prob.data(), deriv.data());
            gap = CertifiedGap(problem, deriv.data());
        }
        result.logLikelihood = logLikelihood;
        result.gap = gap;
        result.iterations = it;
        result.supportSize = static_cast<int>(support.size());
        if (report) {
            report({it, result.supportSize, logLikelihood, gap});
        }
        if (GapMet(gap, logLikelihood, settings)) {
            result.outcome = NewtonOutcome::Converged;
            return result;
        }
        if (it >= settings.maxIterations) {
            result.outcome = NewtonOutcome::IterationLimit;
            return result;
        }

        // Newton model over the widened support. Its gradient is N - D and,
        // since the Hessian times the masses is D, its minimiser over the
        // support is that of 1/2 q'Hq + (N - 2D)'q.
        Widen(problem, support, deriv.data(), n, wider);
        const int size = static_cast<int>(wider.size());
        hessian.resize(static_cast<size_t>(size) * size);
        linear.resize(size);
        x.resize(size);
        problem.Hessian(prob.data(), wider, hessian.data());
        for (int u = 0; u < size; ++u) {
            linear[u] = n - 2.0 * deriv[wider[u]];
            x[u] = mass[wider[u]];
        }
        MinimiseBoundedQuadratic(size, hessian.data(), linear.data(), x.data());

        // Armijo backtracking on p + t (q - p). The change of the objective is
        // taken class by class as log(1 + t (P_q / P - 1)), which keeps its
        // precision when the change is tiny.
        double massChange = 0.0;
        for (int u = 0; u < size; ++u) {
            trial[wider[u]] = x[u];
            massChange += x[u] - mass[wider[u]];
        }
        problem.Probabilities(trial.data(), trialProb.data());
        double slope = n * massChange;
        for (int i = 0; i < classCount; ++i) {
            ratio[i] = trialProb[i] / prob[i] - 1.0;
            slope -= problem.ClassCountOf(i) * ratio[i];
        }
        // Near the maximum the decrease falls below what double arithmetic
        // resolves in these sums (about N ulp); a step that changes the
        // objective by no more than that is taken on the model's word.
        const double resolution = 16.0 * n * std::numeric_limits<double>::epsilon();
        double t = 1.0;
        bool accepted = false;
        if (slope < resolution) {
            for (int halving = 0; halving < 60 && !accepted; ++halving) {
                double change = n * t * massChange;
                for (int i = 0; i < classCount; ++i) {
                    change -= problem.ClassCountOf(i) * std::log1p(t * ratio[i]);
                }
                if (change <= 1e-4 * t * std::min(slope, 0.0) + resolution) {
                    accepted = true;
                } else {
                    t *= 0.5;
                }
            }
        }
        for (int u = 0; u < size; ++u) {
            trial[wider[u]] = 0.0;
        }
        if (!accepted) {
            result.outcome = NewtonOutcome::NoProgress;
            return result;
        }

        // Take the step, drop the atoms that reached 0 and rescale to sum 1,
        // which can only raise the likelihood further.
        support.clear();
        double total = 0.0;
        for (int u = 0; u < size; ++u) {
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
        problem.Probabilities(mass.data(), prob.data());
        logLikelihood = problem.LogLikelihood(prob.data());
    }
}
