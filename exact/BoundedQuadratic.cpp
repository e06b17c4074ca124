#include "exact/BoundedQuadratic.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tilmar {

namespace {

// Pivots below this (on a unit diagonal) count as 0 and are lifted to it: a
// direction along which the objective is flat is then bounded by the caller's
// step back to the boundary.
constexpr double kSmallestPivot = 1e-14;

// A fixed variable is freed only when its scaled multiplier is below minus
// this fraction of the largest scaled gradient entry at the start: the
// multipliers of the minimiser carry rounding errors of some hundred ulps of
// that size, and chasing them would free and fix the same variable in turn.
constexpr double kMultiplierTolerance = 1e-13;

// Every round frees a variable or fixes at least one; an active-set run
// rarely passes each variable more than twice, so four rounds per variable,
// and a few for the smallest problems, bound a run that would otherwise cycle
// on rounding ties.
constexpr int kRoundsPerVariable = 4;
constexpr int kExtraRounds = 20;

// The upper triangular R with R'R = A for the free variables, in the order in
// which they became free; kept up to date as variables come and go, so that
// each change costs a square of the free count, not a cube.
class FreeFactor {
public:
    explicit FreeFactor(int capacity) : fCapacity(capacity), fSize(0), fR(static_cast<size_t>(capacity) * capacity) {}

    int Size() const { return fSize; }

    // Factors `a` (size × size, row-major, only the upper triangle read) from
    // scratch. Row by row the trailing rows are updated by multiples of the
    // pivot row.
    void Factor(int size, const double* a)
    {
        fSize = size;
        for (int i = 0; i < size; ++i) {
            std::copy(a + i * size + i, a + (i + 1) * size, Row(i) + i);
        }
        for (int j = 0; j < size; ++j) {
            double* rowJ = Row(j);
            double d = rowJ[j] > kSmallestPivot ? std::sqrt(rowJ[j]) : std::sqrt(kSmallestPivot);
            rowJ[j] = d;
            for (int k = j + 1; k < size; ++k) {
                rowJ[k] /= d;
            }
            for (int i = j + 1; i < size; ++i) {
                double f = rowJ[i];
                double* rowI = Row(i);
                for (int k = i; k < size; ++k) {
                    rowI[k] -= f * rowJ[k];
                }
            }
        }
    }

    // Adds a variable after the others: `column` holds its entries of A with
    // the free variables in order, then its diagonal.
    void Append(const double* column)
    {
        int m = fSize;
        std::vector<double>& r = fColumn;
        r.assign(column, column + m);
        double d = column[m];
        for (int i = 0; i < m; ++i) {
            double s = r[i];
            for (int k = 0; k < i; ++k) {
                s -= Row(k)[i] * r[k];
            }
            r[i] = s / Row(i)[i];
            d -= r[i] * r[i];
        }
        for (int i = 0; i < m; ++i) {
            Row(i)[m] = r[i];
        }
        double* last = Row(m);
        std::fill(last, last + m, 0.0);
        last[m] = d > kSmallestPivot ? std::sqrt(d) : std::sqrt(kSmallestPivot);
        fSize = m + 1;
    }

    // Removes the variable at position p; the later ones move up one place.
    // Dropping its column leaves the rows below p one step from triangular,
    // which plane rotations of neighbouring rows restore.
    void Remove(int p)
    {
        int m = fSize;
        for (int i = 0; i < m; ++i) {
            double* row = Row(i);
            std::copy(row + p + 1, row + m, row + p);
        }
        for (int i = p; i < m - 1; ++i) {
            double* upper = Row(i);
            double* lower = Row(i + 1);
            double a = upper[i], b = lower[i];
            double h = std::hypot(a, b);
            if (h == 0.0) {
                continue;
            }
            double c = a / h, s = b / h;
            for (int k = i; k < m - 1; ++k) {
                double u = upper[k], l = lower[k];
                upper[k] = c * u + s * l;
                lower[k] = c * l - s * u;
            }
            lower[i] = 0.0;
        }
        fSize = m - 1;
    }

    // Overwrites b with the solution of R'R z = b.
    void Solve(double* b) const
    {
        for (int i = 0; i < fSize; ++i) {
            double s = b[i];
            for (int k = 0; k < i; ++k) {
                s -= Row(k)[i] * b[k];
            }
            b[i] = s / Row(i)[i];
        }
        for (int i = fSize - 1; i >= 0; --i) {
            const double* row = Row(i);
            double s = b[i];
            for (int k = i + 1; k < fSize; ++k) {
                s -= row[k] * b[k];
            }
            b[i] = s / row[i];
        }
    }

private:
    double* Row(int i) { return fR.data() + static_cast<size_t>(i) * fCapacity; }
    const double* Row(int i) const { return fR.data() + static_cast<size_t>(i) * fCapacity; }

    int fCapacity;
    int fSize;
    std::vector<double> fR;
    std::vector<double> fColumn;
};

// The problem in variables scaled to a unit diagonal, y = x / scale: the
// scaled Hessian `a`, gradient term `g` and start `y`. A variable with no
// curvature stays at 0 (fixed, scale 0). Returns the largest scaled entry of
// the linear term.
double ScaleToUnitDiagonal(int n, const double* hessian, const double* linear, const double* x,
                           std::vector<double>& scale, std::vector<double>& a, std::vector<double>& g,
                           std::vector<double>& y, std::vector<char>& fixed)
{
    double gradientSize = 0.0;
    for (int j = 0; j < n; ++j) {
        double h = hessian[j * n + j];
        scale[j] = h > 0.0 ? 1.0 / std::sqrt(h) : 0.0;
        fixed[j] = h > 0.0 ? 0 : 1;
        y[j] = h > 0.0 ? x[j] / scale[j] : 0.0;
        g[j] = linear[j] * scale[j];
        gradientSize = std::max(gradientSize, std::fabs(g[j]));
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            a[i * n + j] = hessian[i * n + j] * scale[i] * scale[j];
        }
    }
    return gradientSize;
}

// Factors the free variables' block of `a` (n × n) in the given order.
void FactorFree(int n, const std::vector<double>& a, const std::vector<int>& order, FreeFactor& factor)
{
    const int m = static_cast<int>(order.size());
    std::vector<double> sub(static_cast<size_t>(m) * m);
    for (int p = 0; p < m; ++p) {
        for (int q = 0; q < m; ++q) {
            sub[p * m + q] = a[order[p] * n + order[q]];
        }
    }
    factor.Factor(m, sub.data());
}

// The first bound met on the way from y to the free minimiser z: its
// position among the free variables, or -1 when the whole step is inside,
// with the share of the step in `alpha`.
int BlockingVariable(const std::vector<int>& order, const std::vector<double>& z, const std::vector<double>& y,
                     double& alpha)
{
    alpha = 1.0;
    int blocking = -1;
    for (int p = 0; p < static_cast<int>(order.size()); ++p) {
        int j = order[p];
        if (z[p] <= 0.0) {
            double ratio = y[j] > 0.0 ? y[j] / (y[j] - z[p]) : 0.0;
            if (ratio < alpha) {
                alpha = ratio;
                blocking = p;
            }
        }
    }
    return blocking;
}

// Steps the share alpha towards z and fixes at 0 the blocking variable and
// those that reach 0 heading down; one that starts at 0 and heads up stays
// free.
void StepToBound(double alpha, int blocking, const std::vector<double>& z, std::vector<double>& y,
                 std::vector<char>& fixed, std::vector<int>& order, FreeFactor& factor)
{
    for (int p = static_cast<int>(order.size()) - 1; p >= 0; --p) {
        int j = order[p];
        y[j] = y[j] + alpha * (z[p] - y[j]);
        if (p == blocking || (z[p] <= 0.0 && y[j] <= 0.0)) {
            y[j] = 0.0;
            fixed[j] = 1;
            factor.Remove(p);
            order.erase(order.begin() + p);
        }
    }
}

// At the free minimiser: the fixed variable whose multiplier is the most
// negative below -tolerance (the one that most wants to grow), or -1.
int VariableToRelease(int n, const std::vector<double>& a, const std::vector<double>& g,
                      const std::vector<double>& y, const std::vector<double>& scale,
                      const std::vector<char>& fixed, const std::vector<int>& order, double tolerance)
{
    int release = -1;
    double most = -tolerance;
    for (int i = 0; i < n; ++i) {
        if (!fixed[i] || scale[i] == 0.0) {
            continue;
        }
        double gi = g[i];
        for (int j : order) {
            gi += a[i * n + j] * y[j];
        }
        if (gi < most) {
            most = gi;
            release = i;
        }
    }
    return release;
}

// Frees variable `release`, after the others in the factor's order;
// `column` is work storage.
void Release(int n, const std::vector<double>& a, int release, std::vector<char>& fixed, std::vector<int>& order,
             FreeFactor& factor, std::vector<double>& column)
{
    const int m = static_cast<int>(order.size());
    column.resize(m + 1);
    for (int p = 0; p < m; ++p) {
        column[p] = a[order[p] * n + release];
    }
    column[m] = a[release * n + release];
    factor.Append(column.data());
    order.push_back(release);
    fixed[release] = 0;
}

} // namespace

QuadraticOutcome MinimiseBoundedQuadratic(int n, const double* hessian, const double* linear, double* x)
{
    std::vector<double> scale(n), a(static_cast<size_t>(n) * n), g(n), y(n);
    std::vector<char> fixed(n, 0);
    const double multiplierTolerance =
        kMultiplierTolerance * ScaleToUnitDiagonal(n, hessian, linear, x, scale, a, g, y, fixed);

    std::vector<int> order; // the free variables, in the factor's order
    for (int j = 0; j < n; ++j) {
        if (!fixed[j]) {
            order.push_back(j);
        }
    }
    FreeFactor factor(n);
    FactorFree(n, a, order, factor);

    std::vector<double> z, column;
    const int maxRounds = kRoundsPerVariable * n + kExtraRounds;
    QuadraticOutcome outcome = QuadraticOutcome::Unconverged;
    for (int round = 0; round < maxRounds; ++round) {
        const int m = static_cast<int>(order.size());
        z.resize(m);
        for (int p = 0; p < m; ++p) {
            z[p] = -g[order[p]];
        }
        factor.Solve(z.data());

        // Step towards the free minimiser, as far as the bounds allow.
        double alpha = 1.0;
        const int blocking = BlockingVariable(order, z, y, alpha);
        if (blocking >= 0) {
            StepToBound(alpha, blocking, z, y, fixed, order, factor);
            continue;
        }
        for (int p = 0; p < m; ++p) {
            y[order[p]] = z[p];
        }

        // At the free minimiser: free the fixed variable that most wants to
        // grow, or stop.
        const int release = VariableToRelease(n, a, g, y, scale, fixed, order, multiplierTolerance);
        if (release < 0) {
            outcome = QuadraticOutcome::Minimised;
            break;
        }
        Release(n, a, release, fixed, order, factor, column);
    }
    for (int j = 0; j < n; ++j) {
        x[j] = fixed[j] ? 0.0 : y[j] * scale[j];
    }
    return outcome;
}

} // namespace tilmar
