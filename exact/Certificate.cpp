/*
 * Turns masses into class probabilities, those into derivatives, and the largest derivative into a
 * bound on the log-likelihood still to be gained.
 */
#include "exact/Certificate.h"

#include <algorithm>
#include <cmath>

namespace tilmar {

double CertifiedGap(const MixtureProblem& problem, const double* deriv)
{
    double largest = 0.0;
    for (int j = 0; j < problem.AtomCount(); ++j) {
        largest = std::max(largest, deriv[j]);
    }
    double n = problem.SampleSize();
    // With n = 100 and largest = 101 this is 100 log 1.01, about 0.995; rounding can leave largest
    // just under n, hence the floor at 0.
    double gap = n * std::log(largest / n);
    return gap > 0.0 ? gap : 0.0;
}

Certificate Certify(const MixtureProblem& problem, const std::vector<double>& mass)
{
    // A zero total would make the gap's ratio 0/0.
    if (!(problem.SampleSize() > 0.0))
        return {0.0, 0.0};
    std::vector<double> prob(static_cast<size_t>(problem.ClassCount()));
    problem.Probabilities(mass.data(), prob.data());
    // Checked before Derivatives divides each count by its probability; the negated test also
    // catches NaN.
    for (int i = 0; i < problem.ClassCount(); ++i)
        if (problem.ClassCountOf(i) > 0.0 && !(prob[static_cast<size_t>(i)] > 0.0))
            return {-INFINITY, INFINITY};
    std::vector<double> deriv(static_cast<size_t>(problem.AtomCount()));
    problem.Derivatives(prob.data(), deriv.data());
    return {problem.LogLikelihood(prob.data()), CertifiedGap(problem, deriv.data())};
}

} // namespace tilmar
