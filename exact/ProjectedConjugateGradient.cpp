#include "exact/ProjectedConjugateGradient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tilmar {

namespace {

// Conjugate gradients end on a face after at most as many products as it has
// free variables in exact arithmetic; a run that is not done after four
// products per variable, and a few for the smallest problems, is losing its
// conjugacy to rounding and ends unconverged.
constexpr int kProductsPerVariable = 4;
constexpr int kExtraProducts = 20;

// The products carry rounding errors of a few hundred ulps of the linear
// term's size (the gradient at 0); a residual below that is not resolved,
// so the tolerance never asks for less.
constexpr double kResolvedResidual = 1e-13;

// A search along a projected path halves its step at most this often.
constexpr int kMaxHalvings = 60;

// Gradient projection: at most this many steps before each face; a step is
// taken when it gains this share of its slope, and the steps end once one
// gains less than this share of the best before it.
constexpr int kGradientSteps = 3;
constexpr double kSufficientDecrease = 0.01;
constexpr double kGradientStall = 0.1;

class BoundedSearch {
public:
    BoundedSearch(SupportHessian& hessian, const double* linear, double* x, long budget)
        : fHessian(hessian),
          fLinear(linear),
          fX(x),
          fN(hessian.Size()),
          fBudget(budget),
          fScale(fN),
          fG(fN),
          fDelta(fN),
          fHDelta(fN)
    {
        hessian.Diagonal(fScale.data());
        for (int j = 0; j < fN; ++j) {
            fScale[j] = fScale[j] > 0.0 ? 1.0 / std::sqrt(fScale[j]) : 0.0;
            if (fScale[j] == 0.0) {
                fX[j] = 0.0;
            }
        }
    }

    bool Spent() const { return fProducts >= fBudget; }
    bool Unbounded() const { return fUnbounded; }
    long Products() const { return fProducts; }
    long Faces() const { return fFaces; }

    // g = Hx + c afresh.
    void Gradient()
    {
        Multiply(fX, fG.data());
        for (int j = 0; j < fN; ++j) {
            fG[j] += fLinear[j];
        }
    }

    // The largest diagonally scaled entry of the projected gradient (the
    // KKT residual), of the gradient and of the linear term.
    double ProjectedResidual() const
    {
        double residual = 0.0;
        for (int j = 0; j < fN; ++j) {
            const double gs = fG[j] * fScale[j];
            residual = std::max(residual, fX[j] > 0.0 ? std::fabs(gs) : -gs);
        }
        return residual;
    }
    double GradientSize() const
    {
        double size = 0.0;
        for (int j = 0; j < fN; ++j) {
            size = std::max(size, std::fabs(fG[j]) * fScale[j]);
        }
        return size;
    }
    double LinearSize() const
    {
        double size = 0.0;
        for (int j = 0; j < fN; ++j) {
            size = std::max(size, std::fabs(fLinear[j]) * fScale[j]);
        }
        return size;
    }

    // Steps of gradient projection in cumulative coordinates (each a
    // projection searched from the full step down by halving, taken on a
    // sufficient decrease), while they change the set of variables at 0 and
    // still lower the objective by a good share of the best step's decrease.
    void ProjectGradient()
    {
        fTrial.resize(fN);
        double best = 0.0;
        for (int step = 0; step < kGradientSteps && !Spent(); ++step) {
            double alpha = 1.0;
            double change = 0.0;
            bool accepted = false;
            for (int halving = 0; halving < kMaxHalvings && !Spent(); ++halving, alpha *= 0.5) {
                fHessian.ProjectCumulative(fX, fG.data(), alpha, fTrial.data());
                double slope = 0.0;
                for (int j = 0; j < fN; ++j) {
                    if (fScale[j] == 0.0) {
                        fTrial[j] = 0.0;
                    }
                    fDelta[j] = fTrial[j] - fX[j];
                    slope += fG[j] * fDelta[j];
                }
                if (!(slope < 0.0)) {
                    break;
                }
                change = slope + 0.5 * DeltaCurvature();
                if (change <= kSufficientDecrease * slope) {
                    accepted = true;
                    break;
                }
            }
            if (!accepted) {
                break;
            }
            long changed = 0;
            for (int j = 0; j < fN; ++j) {
                changed += (fX[j] == 0.0) != (fTrial[j] == 0.0);
                fX[j] = fTrial[j];
                fG[j] += fHDelta[j];
            }
            if (changed == 0 || -change <= kGradientStall * best) {
                break;
            }
            best = std::max(best, -change);
        }
    }

    // The face: the positive variables, and with `release` those at 0 whose
    // multiplier is below -tolerance.
    void ChooseFace(bool release, double tolerance)
    {
        if (!release) {
            tolerance = std::numeric_limits<double>::infinity();
        }
        fFree.assign(fN, 0);
        for (int j = 0; j < fN; ++j) {
            fFree[j] = fScale[j] > 0.0 && (fX[j] > 0.0 || fG[j] * fScale[j] < -tolerance);
        }
    }

    // Conjugate gradients on the face of the free variables, from x,
    // preconditioned in cumulative coordinates. A step that would take
    // variables below 0 ends the face: it is either cut at the first bound,
    // or taken along its path projected onto x >= 0 (searched from the full
    // step down by halving) when that lowers the objective more, which
    // fixes every variable that reaches 0 at once. Returns whether the face
    // ended at a bound (else at its minimiser, or out of products).
    bool EndedAtBound(double tolerance)
    {
        fHessian.PrepareCumulative(fFree.data());
        ++fFaces;
        double residual = 0.0;
        double rz = StartFace(residual);
        std::vector<double>& p = fConjugate;
        std::vector<double>& hp = fHDirection;
        while (residual > tolerance && !Spent() && rz > 0.0) {
            Multiply(p.data(), hp.data());
            double pHp = 0.0;
            for (int j = 0; j < fN; ++j) {
                pHp += p[j] * hp[j];
            }
            const double alpha = pHp > 0.0 ? rz / pHp : std::numeric_limits<double>::infinity();
            const double longest = LongestStep();
            if (alpha < longest) {
                rz = ConjugateStep(alpha, rz, residual);
                continue;
            }
            if (!std::isfinite(longest)) {
                // A flat direction with no bound along it cannot occur for a
                // bounded problem; leave x as it is.
                fUnbounded = true;
                return false;
            }
            double s = 0.0;
            if (ProjectedPathGains(alpha, longest, rz, pHp, s)) {
                StepAlongProjectedPath(s);
            } else {
                StepToFirstBound(longest);
            }
            return true;
        }
        return false;
    }

private:
    void Multiply(const double* v, double* out)
    {
        fHessian.Multiply(v, out);
        ++fProducts;
    }

    // d'Hd for the step d in fDelta, with Hd left in fHDelta.
    double DeltaCurvature()
    {
        Multiply(fDelta.data(), fHDelta.data());
        double curvature = 0.0;
        for (int j = 0; j < fN; ++j) {
            curvature += fDelta[j] * fHDelta[j];
        }
        return curvature;
    }

    // The face's first residual r (minus the gradient on the face), its
    // largest scaled entry in `residual`, the preconditioned z and the first
    // direction p = z; returns r'z.
    double StartFace(double& residual)
    {
        std::vector<char>& free = fFree;
        std::vector<double>& r = fResidual;
        std::vector<double>& z = fPreconditioned;
        r.resize(fN);
        z.resize(fN);
        fConjugate.resize(fN);
        fHDirection.resize(fN);
        residual = 0.0;
        for (int j = 0; j < fN; ++j) {
            r[j] = free[j] ? -fG[j] : 0.0;
            residual = std::max(residual, std::fabs(r[j]) * fScale[j]);
        }
        fHessian.ApplyCumulative(r.data(), z.data());
        double rz = 0.0;
        for (int j = 0; j < fN; ++j) {
            rz += r[j] * z[j];
        }
        fConjugate = z;
        return rz;
    }

    // The longest step along the direction that keeps x >= 0.
    double LongestStep() const
    {
        const std::vector<double>& p = fConjugate;
        double longest = std::numeric_limits<double>::infinity();
        for (int j = 0; j < fN; ++j) {
            if (fFree[j] && p[j] < 0.0 && fX[j] < longest * -p[j]) {
                longest = fX[j] / -p[j];
            }
        }
        return longest;
    }

    // The full conjugate-gradient step `alpha` inside the bounds, and the
    // next direction; returns the new r'z, with the residual's largest
    // scaled entry in `residual`.
    double ConjugateStep(double alpha, double rz, double& residual)
    {
        const std::vector<char>& free = fFree;
        std::vector<double>& r = fResidual;
        std::vector<double>& z = fPreconditioned;
        std::vector<double>& p = fConjugate;
        const std::vector<double>& hp = fHDirection;
        residual = 0.0;
        for (int j = 0; j < fN; ++j) {
            fG[j] += alpha * hp[j];
            if (free[j]) {
                fX[j] += alpha * p[j];
                r[j] -= alpha * hp[j];
                residual = std::max(residual, std::fabs(r[j]) * fScale[j]);
            }
        }
        fHessian.ApplyCumulative(r.data(), z.data());
        double rzNext = 0.0;
        for (int j = 0; j < fN; ++j) {
            rzNext += r[j] * z[j];
        }
        const double beta = rzNext / rz;
        for (int j = 0; j < fN; ++j) {
            p[j] = free[j] ? z[j] + beta * p[j] : 0.0;
        }
        return rzNext;
    }

    // Along p the objective changes by -s r'p + s^2 p'Hp / 2, and r'p = r'z:
    // at the first bound by that at s = longest. Along the path
    // max(x + s p, 0) - x = d it changes by g'd + d'Hd / 2, g = -r on the
    // face; searched from s = alpha down by halving, the path is taken at
    // the first s where it falls below the cut's. Returns whether it is,
    // with that s in `s` and its d and Hd in fDelta and fHDelta.
    bool ProjectedPathGains(double alpha, double longest, double rz, double pHp, double& s)
    {
        const std::vector<char>& free = fFree;
        const std::vector<double>& r = fResidual;
        const std::vector<double>& p = fConjugate;
        const double cut = -longest * rz + 0.5 * longest * longest * pHp;
        s = std::isfinite(alpha) ? alpha : 2.0 * longest;
        for (int halving = 0; halving < kMaxHalvings && s > longest && !Spent(); ++halving, s *= 0.5) {
            double slope = 0.0;
            for (int j = 0; j < fN; ++j) {
                fDelta[j] = free[j] ? std::max(fX[j] + s * p[j], 0.0) - fX[j] : 0.0;
                slope -= r[j] * fDelta[j];
            }
            const double change = slope + 0.5 * DeltaCurvature();
            if (change < cut && change < 0.0) {
                return true;
            }
        }
        return false;
    }

    // The step s along the projected path (its Hd in fHDelta): the free
    // variables it takes to 0 are fixed.
    void StepAlongProjectedPath(double s)
    {
        std::vector<char>& free = fFree;
        const std::vector<double>& p = fConjugate;
        for (int j = 0; j < fN; ++j) {
            fG[j] += fHDelta[j];
        }
        for (int j = 0; j < fN; ++j) {
            if (free[j]) {
                const double next = fX[j] + s * p[j];
                if (next > 0.0) {
                    fX[j] = next;
                } else if (p[j] < 0.0) {
                    fX[j] = 0.0;
                    free[j] = 0;
                }
            }
        }
    }

    // The step cut at the first bound: the variables that reach it are fixed.
    void StepToFirstBound(double longest)
    {
        std::vector<char>& free = fFree;
        const std::vector<double>& p = fConjugate;
        const std::vector<double>& hp = fHDirection;
        for (int j = 0; j < fN; ++j) {
            fG[j] += longest * hp[j];
            if (free[j]) {
                const double next = fX[j] + longest * p[j];
                if (p[j] < 0.0 && fX[j] <= longest * -p[j]) {
                    fX[j] = 0.0;
                    free[j] = 0;
                } else {
                    fX[j] = next;
                }
            }
        }
    }

    SupportHessian& fHessian;
    const double* fLinear;
    double* fX;
    const int fN;
    const long fBudget;
    long fProducts = 0;
    long fFaces = 0;
    bool fUnbounded = false;
    std::vector<double> fScale; // 1 / sqrt(H_jj), 0 for a variable with no curvature
    std::vector<double> fG;     // Hx + c
    std::vector<double> fDelta, fHDelta, fTrial;
    std::vector<double> fDirection, fHDirection, fResidual, fPreconditioned, fConjugate;
    std::vector<char> fFree;
};

} // namespace

QuadraticOutcome MinimiseBoundedQuadraticByProducts(SupportHessian& hessian,
                                                    const double* linear, double* x,
                                                    double relativeTolerance, QuadraticWork* work)
{
    const int n = hessian.Size();
    const long budget = static_cast<long>(kProductsPerVariable) * n + kExtraProducts;
    BoundedSearch search(hessian, linear, x, budget);
    search.Gradient();
    const double tolerance =
        std::max(relativeTolerance * search.GradientSize(), kResolvedResidual * search.LinearSize());
    QuadraticOutcome outcome = QuadraticOutcome::Unconverged;
    hessian.PrepareProjection();
    // Gradient projection changes the set of variables at 0 wholesale; the
    // face it leaves is searched by conjugate gradients. At a face's
    // minimiser the variables held at 0 whose multipliers are negative are
    // released into the next face as well, so that a round always moves.
    bool atMinimiser = false;
    while (!search.Spent() && !search.Unbounded()) {
        search.ProjectGradient();
        search.ChooseFace(atMinimiser, tolerance);
        // A face ended at a bound goes on to the next with the gradient
        // updated by the steps' products; at a face's minimiser the
        // gradient is made afresh, not by its updates, before any decision.
        atMinimiser = !search.EndedAtBound(tolerance);
        if (!atMinimiser) {
            continue;
        }
        search.Gradient();
        if (search.ProjectedResidual() <= tolerance) {
            outcome = QuadraticOutcome::Minimised;
            break;
        }
    }
    if (work != nullptr) {
        work->products += search.Products();
        work->faces += search.Faces();
    }
    return outcome;
}

} // namespace tilmar
