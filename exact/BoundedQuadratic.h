#pragma once

namespace tilmar {

// Minimises 1/2 x'Hx + c'x over x >= 0, for a symmetric positive
// semi-definite H (n × n, row-major), by a primal active-set method: solve
// the unconstrained problem over the free variables, step back to the
// boundary when that leaves the feasible set, and free the fixed variable
// whose multiplier is most negative once it does not. `x` comes in feasible
// and goes out as the minimiser; the objective never rises on the way.

enum class QuadraticOutcome {
    Minimised,  // the multipliers of the variables at 0 are all non-negative
    Unconverged // the round limit came first: x is feasible and no worse than at the start
};

QuadraticOutcome MinimiseBoundedQuadratic(int n, const double* hessian, const double* linear, double* x);

} // namespace tilmar
