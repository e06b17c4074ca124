#include "engine/CICMSolver.h"

namespace tilmar::icm {

// One pass over the points P0 .. Pn with the prefix of hullList as a stack of
// vertices. slopes[j - 1] belongs to Pj; while Pj is on the stack it holds the
// slope of the segment from the vertex below it to Pj.
void CICMSolver::GreatestConvexMinorant(const double* G, const double* V, int n, int* hullList,
                                        double* slopes)
{
    hullList[0] = 0;
    int count = 1;
    int d = 1;
    while (d <= n) {
        // Points d .. k - 1 share one abscissa; only the first of the lowest
        // of them can become a vertex.
        int k = d + 1;
        while (k <= n && G[k] - G[d] == 0)
            ++k;
        int c = d;
        for (int j = d + 1; j < k; ++j) {
            if (V[j] < V[c])
                c = j;
        }

        // Drop every vertex whose stored slope is not below the slope to the
        // candidate; P0 stays.
        int top = count - 1;
        double s;
        for (;;) {
            const int p = hullList[top];
            s = (V[c] - V[p]) / (G[c] - G[p]);
            if (top == 0 || s > slopes[p - 1])
                break;
            --top;
        }
        hullList[top + 1] = c;
        count = top + 2;
        slopes[c - 1] = s;
        d = k;
    }
    hullList[count] = -1;

    // A point between two vertices takes the slope of the segment ending at
    // the next vertex.
    for (int m = 1; m < count; ++m) {
        const int b = hullList[m];
        for (int j = hullList[m - 1] + 1; j < b; ++j)
            slopes[j - 1] = slopes[b - 1];
    }
    // Points of the last run after its chosen vertex take the last slope.
    const int last = hullList[count - 1];
    for (int j = last + 1; j <= n; ++j)
        slopes[j - 1] = slopes[last - 1];
}

} // namespace tilmar::icm
