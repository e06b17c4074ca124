#pragma once
// Minimises 1/2 x'Hx + c'x over x >= 0 for the Hessian of a support kept as
// rank-one terms, using only products with H: conjugate gradients on the
// variables that are free, preconditioned in cumulative coordinates. A step
// that would leave the feasible set ends the face: it is taken along its
// path projected onto x >= 0, searched from the full step down, where that
// gains more than stopping at the first bound, so that one step fixes every
// variable that reaches 0 (thousands, on heavily overlapping intervals)
// where a restart per bound cost a product and a preparation each. Once the
// free variables are at their minimiser, every held variable whose
// multiplier is negative is freed. `x` comes in feasible and goes out
// feasible; the objective never rises on the way.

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
