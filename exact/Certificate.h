#pragma once
// The certificate of a mixture problem's masses: how far their
// log-likelihood can be from the maximum.
//
// For masses p summing to 1 with class probabilities P_i, counts c_i,
// N = sum_i c_i and D_j = sum over the classes i covering atom j of
// c_i / P_i (the derivative of l(p) = sum_i c_i log P_i in p_j), every q
// summing to 1 has, by Jensen's inequality,
//
//   l(q) - l(p) = sum_i c_i log(Q_i / P_i) <= N log(sum_i c_i Q_i / (N P_i))
//               = N log(sum_j q_j D_j / N) <= N log(max_j D_j / N),
//
// so the maximum is at most l(p) + N log(max_j D_j / N): the certified gap,
// 0 at the maximum (where max_j D_j = N).

#include "exact/MixtureProblem.h"

#include <vector>

namespace tilmar {

// N log(max_j D_j / N), at least 0, from the derivatives `deriv` (one per
// atom) at masses summing to 1.
double CertifiedGap(const MixtureProblem& problem, const double* deriv);

struct Certificate {
    double logLikelihood; // l(p); -Inf when a class of positive count has probability 0
    double gap;           // the maximum is at most logLikelihood + gap; +Inf with it
};

// The certificate of `mass` (AtomCount() masses summing to 1) from the
// masses alone.
Certificate Certify(const MixtureProblem& problem, const std::vector<double>& mass);

} // namespace tilmar
