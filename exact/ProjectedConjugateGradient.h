#pragma once
// Minimises 1/2 x'Hx + c'x over x >= 0 for the Hessian of a support kept as
// rank-one terms, using only products with H, in rounds of two phases (as
// the GPCG method does). First a few steps of gradient projection in
// cumulative coordinates, each projected onto x >= 0 by a weighted isotonic
// regression, so that one step fixes or frees any number of variables (the
// thousands that enter or leave on heavily overlapping intervals); then
// conjugate gradients on the face of the positive variables, preconditioned
// in cumulative coordinates with a coarse correction. A conjugate gradient
// step that would leave the feasible set ends the face: it is taken along
// its path projected onto x >= 0, searched from the full step down, where
// that gains more than stopping at the first bound. At a face's minimiser
// the held variables whose multipliers are negative join the next face.
// `x` comes in feasible and goes out feasible; the objective never rises on
// the way.

#include "exact/BoundedQuadratic.h"
#include "exact/SupportHessian.h"

namespace tilmar {

// What a run cost: products with H, and faces on which conjugate gradients
// started.
struct QuadraticWork {
    long products = 0;
    long faces = 0;
};

// relativeTolerance: the run ends when no diagonally scaled entry of the
// projected gradient exceeds relativeTolerance times the largest scaled
// entry of the gradient at the start (and never asks for less than the
// products resolve). `work`, when given, receives the run's cost.
QuadraticOutcome MinimiseBoundedQuadraticByProducts(SupportHessian& hessian,
                                                    const double* linear, double* x,
                                                    double relativeTolerance,
                                                    QuadraticWork* work = nullptr);

} // namespace tilmar
