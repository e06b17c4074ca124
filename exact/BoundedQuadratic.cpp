#include "exact/BoundedQuadratic.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Solves A z = b for the symmetric positive semi-definite A (n × n,
// row-major, overwritten by its Cholesky factor). Pivots that vanish are
// lifted to a tiny positive value, which leaves a direction along which
// the objective is flat to the caller's step back to the boundary.
void CholeskySolve(int n, double* a, double* b)
{
    for (int j = 0; j < n; ++j) {
        double* rowJ = a + j * n;
        double d = rowJ[j];
        for (int k = 0; k < j; ++k) {
            d -= rowJ[k] * rowJ[k];
        }
        d = d > 1e-14 ? std::sqrt(d) : 1e-7;
        rowJ[j] = d;
        for (int i = j + 1; i < n; ++i) {
            double* rowI = a + i * n;
            double s = rowI[j];
            for (int k = 0; k < j; ++k) {
                s -= rowI[k] * rowJ[k];
            }
            rowI[j] = s / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        const double* row = a + i * n;
        double s = b[i];
        for (int k = 0; k < i; ++k) {
            s -= row[k] * b[k];
        }
        b[i] = s / row[i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < n; ++k) {
            s -= a[k * n + i] * b[k];
        }
        b[i] = s / a[i * n + i];
    }
}

} // namespace

void MinimiseBoundedQuadratic(int n, const double* hessian, const double* linear, double* x)
{
    // Work in variables scaled to a unit diagonal; a variable with no
    // curvature stays at 0.
    std::vector<double> scale(n);
    std::vector<char> fixed(n, 0);
    double linearSize = 0.0;
    for (int j = 0; j < n; ++j) {
        double h = hessian[j * n + j];
        scale[j] = h > 0.0 ? 1.0 / std::sqrt(h) : 0.0;
        if (h <= 0.0) {
            fixed[j] = 1;
            x[j] = 0.0;
        }
        linearSize = std::max(linearSize, std::fabs(linear[j] * scale[j]));
    }
    const double multiplierTolerance = 1e-13 * linearSize;

    std::vector<int> freeList;
    std::vector<double> matrix, z;
    const int maxRounds = 4 * n + 20;
    for (int round = 0; round < maxRounds; ++round) {
        freeList.clear();
        for (int j = 0; j < n; ++j) {
            if (!fixed[j]) {
                freeList.push_back(j);
            }
        }
        const int m = static_cast<int>(freeList.size());
        matrix.resize(static_cast<size_t>(m) * m);
        z.resize(m);
        for (int a = 0; a < m; ++a) {
            int i = freeList[a];
            for (int b = 0; b < m; ++b) {
                int j = freeList[b];
                matrix[a * m + b] = hessian[i * n + j] * scale[i] * scale[j];
            }
            z[a] = -linear[i] * scale[i];
        }
        CholeskySolve(m, matrix.data(), z.data());

        // Step towards the free minimiser, as far as the bounds allow.
        double alpha = 1.0;
        int blocking = -1;
        for (int a = 0; a < m; ++a) {
            int j = freeList[a];
            double target = z[a] * scale[j];
            if (target <= 0.0) {
                double ratio = x[j] > 0.0 ? x[j] / (x[j] - target) : 0.0;
                if (ratio < alpha) {
                    alpha = ratio;
                    blocking = a;
                }
            }
        }
        if (blocking >= 0) {
            for (int a = 0; a < m; ++a) {
                int j = freeList[a];
                double target = z[a] * scale[j];
                x[j] = x[j] + alpha * (target - x[j]);
                if (a == blocking || x[j] <= 0.0) {
                    x[j] = 0.0;
                    fixed[j] = 1;
                }
            }
            continue;
        }
        for (int a = 0; a < m; ++a) {
            x[freeList[a]] = z[a] * scale[freeList[a]];
        }

        // At the free minimiser: free the fixed variable that most wants to
        // grow, or stop.
        int release = -1;
        double most = -multiplierTolerance;
        for (int i = 0; i < n; ++i) {
            if (!fixed[i] || scale[i] == 0.0) {
                continue;
            }
            double g = linear[i];
            for (int j = 0; j < n; ++j) {
                g += hessian[i * n + j] * x[j];
            }
            g *= scale[i];
            if (g < most) {
                most = g;
                release = i;
            }
        }
        if (release < 0) {
            return;
        }
        fixed[release] = 0;
    }
}
