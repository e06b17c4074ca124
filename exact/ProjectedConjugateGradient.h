#pragma once
// Minimises 1/2 x'Hx + c'x over x >= 0 for the Hessian of a support kept as
// rank-one terms, using only products with H: conjugate gradients on the
// variables that are free, preconditioned by the diagonal; a step that would
// leave the feasible set stops at the first bound and the run goes on with
// that variable held at 0; once the free variables are at their minimiser,
// every held variable whose multiplier is negative is freed. `x` comes in
// feasible and goes out feasible; the objective never rises on the way.

#include "exact/BoundedQuadratic.h"
#include "exact/SupportHessian.h"

// relativeTolerance: the run ends when no diagonally scaled entry of the
// projected gradient exceeds relativeTolerance times the largest scaled
// entry of the gradient at the start (and never asks for less than the
// products resolve).
QuadraticOutcome MinimiseBoundedQuadraticByProducts(CSupportHessian& hessian,
                                                    const double* linear, double* x,
                                                    double relativeTolerance);
