#include "exact/SupportHessian.h"

#include "exact/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tilmar {

namespace {

// s + e == a + b exactly, with s the rounded sum.
inline void TwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// Products over more terms than this split them into chunks of this many.
constexpr std::size_t kTermChunk = std::size_t(1) << 14;

// The coarse part of the preconditioner: about this many blocks, for faces
// of at least kCoarseFrom free positions.
constexpr int kCoarseBlocks = 128;
constexpr int kCoarseFrom = 512;

} // namespace

void SupportHessian::Multiply(const double* v, double* out) const
{
    const int n = fSize;
    // (Hv)_u = sum over the terms covering u of w (a'v). For a run, a'v is a
    // difference of running sums of v; each run's w (a'v) is then added at its
    // first position and taken off past its last, and the running sum of those
    // changes is Hv. Both running sums carry their rounding error, so that a
    // short run far along keeps its relative precision.
    fHigh.assign(n + 1, 0.0);
    fLow.assign(n + 1, 0.0);
    for (int u = 0; u < n; ++u) {
        double s, e;
        TwoSum(fHigh[u], v[u], s, e);
        fHigh[u + 1] = s;
        fLow[u + 1] = fLow[u] + e;
    }
    fChange.assign(n + 1, 0.0);
    fChangeLow.assign(n + 1, 0.0);
    double* change = fChange.data();
    double* changeLow = fChangeLow.data();
    const int chunks = static_cast<int>(fChunkFrom.size());
    if (chunks <= 1) {
        AddTerms(0, fWeight.size(), 0, change, changeLow);
    } else {
        // Each chunk of terms into difference arrays of its own, over the
        // positions it touches; then added into the product's in chunk
        // order, so the sums do not depend on the threads that made them.
        RunChunks(fPool, chunks, [&](int k) {
            const int from = fChunkFrom[k];
            const int size = fChunkTo[k] - from;
            fChunkChange[k].assign(size, 0.0);
            fChunkLow[k].assign(size, 0.0);
            const std::size_t begin = static_cast<std::size_t>(k) * kTermChunk;
            AddTerms(begin, std::min(fWeight.size(), begin + kTermChunk), from, fChunkChange[k].data(),
                     fChunkLow[k].data());
        });
        for (int k = 0; k < chunks; ++k) {
            const int from = fChunkFrom[k];
            const double* high = fChunkChange[k].data();
            const double* low = fChunkLow[k].data();
            for (int u = from; u < fChunkTo[k]; ++u) {
                double s, e;
                TwoSum(change[u], high[u - from], s, e);
                change[u] = s;
                changeLow[u] += e + low[u - from];
            }
        }
    }
    double high = 0.0, low = 0.0;
    for (int u = 0; u < n; ++u) {
        double s, e;
        TwoSum(high, change[u], s, e);
        high = s;
        low += e + changeLow[u];
        out[u] = high + low;
    }
    // Left-only terms: a'v is a trailing sum of v in the cover order, and
    // position fOrder[m] gets the sum of w (a'v) over the terms k <= m.
    double trail = 0.0;
    for (int k = n - 1; k >= 0; --k) {
        trail += v[fOrder[k]];
        fHigh[k] = fTrailWeight[k] * trail;
    }
    double lead = 0.0;
    for (int k = 0; k < n; ++k) {
        lead += fHigh[k];
        out[fOrder[k]] += lead;
    }
}

void SupportHessian::AddTerms(std::size_t begin, std::size_t end, int offset, double* change,
                               double* changeLow) const
{
    // Each term's w (a'v) is added at its first position and taken off past
    // its last. Consecutive terms mostly share their first position (the terms come
    // in ascending order of it): that entry is held in registers while it
    // lasts, and written back when another takes its place. Every entry sees
    // the same additions in the same order as when each is made in memory.
    int held = -1;
    double heldHigh = 0.0, heldLow = 0.0;
    for (std::size_t r = begin; r < end; ++r) {
        const int first = fFirst[r];
        const int past = fLast[r] + 1;
        const double t = fWeight[r] * ((fHigh[past] - fHigh[first]) + (fLow[past] - fLow[first]));
        const int a = first - offset;
        const int b = past - offset;
        if (a != held) {
            if (held >= 0) {
                change[held] = heldHigh;
                changeLow[held] = heldLow;
            }
            held = a;
            heldHigh = change[a];
            heldLow = changeLow[a];
        }
        double s, e;
        TwoSum(heldHigh, t, s, e);
        heldHigh = s;
        heldLow += e;
        if (b == held) {
            TwoSum(heldHigh, -t, s, e);
            heldHigh = s;
            heldLow += e;
        } else {
            TwoSum(change[b], -t, s, e);
            change[b] = s;
            changeLow[b] += e;
        }
    }
    if (held >= 0) {
        change[held] = heldHigh;
        changeLow[held] = heldLow;
    }
}

void SupportHessian::FinishTerms()
{
    const int chunks = ChunkCount(fWeight.size(), kTermChunk);
    fChunkFrom.clear();
    fChunkTo.clear();
    if (chunks <= 1) {
        return;
    }
    fChunkChange.resize(chunks);
    fChunkLow.resize(chunks);
    for (int k = 0; k < chunks; ++k) {
        const std::size_t begin = static_cast<std::size_t>(k) * kTermChunk;
        const std::size_t end = std::min(fWeight.size(), begin + kTermChunk);
        int from = fSize + 1, to = 0;
        for (std::size_t r = begin; r < end; ++r) {
            from = std::min(from, fFirst[r]);
            to = std::max(to, fLast[r] + 2);
        }
        fChunkFrom.push_back(from);
        fChunkTo.push_back(to);
    }
}

void SupportHessian::Diagonal(double* diagonal) const
{
    // H_uu = sum of the weights of the terms covering u: the running sum of
    // the weights added at each run's first position and taken off past its
    // last; then the leading sums of the left-only terms' weights.
    fChange.assign(fSize + 1, 0.0);
    double* change = fChange.data();
    for (std::size_t r = 0; r < fWeight.size(); ++r) {
        change[fFirst[r]] += fWeight[r];
        change[fLast[r] + 1] -= fWeight[r];
    }
    double sum = 0.0;
    for (int u = 0; u < fSize; ++u) {
        sum += change[u];
        diagonal[u] = sum;
    }
    double lead = 0.0;
    for (int k = 0; k < fSize; ++k) {
        lead += fTrailWeight[k];
        diagonal[fOrder[k]] += lead;
    }
}

void SupportHessian::PrepareCumulative(const char* free)
{
    FindFree(free);
    BlockFree();
    fCoarse.assign(static_cast<size_t>(fBlockCount) * fBlockCount, 0.0);
    fCumulative.assign(fSize, 0.0);
    AddRunsCumulative();
    AddLeftOnlyCumulative();
    fInverseCumulative.assign(fSize, 0.0);
    for (int u : fFree) {
        fInverseCumulative[u] = fCumulative[u] > 0.0 ? 1.0 / fCumulative[u] : 0.0;
    }
    FactorCoarse();
}

void SupportHessian::FindFree(const char* free)
{
    const int n = fSize;
    fFree.clear();
    fPreviousFree.resize(n);
    for (int u = 0, last = -1; u < n; ++u) {
        if (fGroupStart[u] == u) {
            last = -1;
        }
        if (free[u]) {
            last = u;
            fFree.push_back(u);
        }
        fPreviousFree[u] = last;
    }
}

void SupportHessian::AddRunsCumulative()
{
    const int m = fBlockCount;
    std::vector<double>& c = fCoarse;
    // diag(D'HD) at free u is the weight of the terms that cover exactly one
    // of u and the next free variable of its cause (all terms covering u when
    // u is its cause's last). A run [x, y] meets that at its last free
    // variable a and at the free variable before x, when it holds one: in
    // cumulative coordinates it is w (F_a - F_b)^2 (F_b = 0 when there is no
    // b), which on functions constant on each block is w (G_A - G_B)^2 for
    // the blocks A, B of a and b.
    std::vector<double>& d = fCumulative;
    for (std::size_t r = 0; r < fWeight.size(); ++r) {
        const int x = fFirst[r], y = fLast[r];
        const int a = fPreviousFree[y];
        if (a < x) {
            continue;
        }
        const double w = fWeight[r];
        d[a] += w;
        const int b = x > fGroupStart[x] ? fPreviousFree[x - 1] : -1;
        if (b >= 0) {
            d[b] += w;
        }
        if (m > 0) {
            const int blockA = fBlock[a];
            const int blockB = b >= 0 ? fBlock[b] : -1;
            if (blockB < 0) {
                c[static_cast<size_t>(blockA) * m + blockA] += w;
            } else if (blockA != blockB) {
                c[static_cast<size_t>(blockA) * m + blockA] += w;
                c[static_cast<size_t>(blockB) * m + blockB] += w;
                c[static_cast<size_t>(blockA) * m + blockB] -= w;
                c[static_cast<size_t>(blockB) * m + blockA] -= w;
            }
        }
    }
}

void SupportHessian::AddLeftOnlyCumulative()
{
    const int n = fSize;
    const int m = fBlockCount;
    std::vector<double>& c = fCoarse;
    std::vector<double>& d = fCumulative;
    // A left-only term covers, per cause, the free variables from some f_j
    // on (in the cover order, positions of a cause keep their order): it
    // meets the cause's last free variable and f_{j-1}. With T the leading
    // sums of the terms' weights in the cover order and k(u) the place of u
    // in it, the last gets T[k(f_m)] and f_{j-1} gets T[k(f_j)] - T[k(f_{j-1})].
    // The coarse Hessian takes these by their diagonal alone.
    std::vector<double> lead(n);
    std::vector<int> place(n);
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        sum += fTrailWeight[k];
        lead[k] = sum;
        place[fOrder[k]] = k;
    }
    for (std::size_t f = 0; f < fFree.size(); ++f) {
        const int u = fFree[f];
        const bool last = f + 1 == fFree.size() || fGroupStart[fFree[f + 1]] != fGroupStart[u];
        const double left = last ? lead[place[u]] : lead[place[fFree[f + 1]]] - lead[place[u]];
        d[u] += left;
        if (m > 0 && left > 0.0) {
            c[static_cast<size_t>(fBlock[u]) * m + fBlock[u]] += left;
        }
    }
}

void SupportHessian::BlockFree()
{
    const int freeCount = static_cast<int>(fFree.size());
    fBlock.assign(fSize, -1);
    fBlockCount = 0;
    if (freeCount < kCoarseFrom) {
        return;
    }
    const int width = std::max(2, (freeCount + kCoarseBlocks - 1) / kCoarseBlocks);
    int inBlock = 0;
    for (int f = 0; f < freeCount; ++f) {
        const int u = fFree[f];
        if (f == 0 || fGroupStart[u] != fGroupStart[fFree[f - 1]] || inBlock == width) {
            ++fBlockCount;
            inBlock = 0;
        }
        fBlock[u] = fBlockCount - 1;
        ++inBlock;
    }
}

void SupportHessian::FactorCoarse()
{
    // Cholesky in place, the lower triangle; a pivot that is not clearly
    // positive is lifted, which keeps the preconditioner positive definite.
    const int m = fBlockCount;
    std::vector<double>& c = fCoarse;
    double largest = 0.0;
    for (int i = 0; i < m; ++i) {
        largest = std::max(largest, c[static_cast<size_t>(i) * m + i]);
    }
    const double smallest = largest > 0.0 ? 1e-12 * largest : 1.0;
    for (int j = 0; j < m; ++j) {
        double* rowJ = c.data() + static_cast<size_t>(j) * m;
        double d = rowJ[j];
        for (int k = 0; k < j; ++k) {
            d -= rowJ[k] * rowJ[k];
        }
        d = std::sqrt(d > smallest ? d : smallest);
        rowJ[j] = d;
        for (int i = j + 1; i < m; ++i) {
            double* rowI = c.data() + static_cast<size_t>(i) * m;
            double v = rowI[j];
            for (int k = 0; k < j; ++k) {
                v -= rowI[k] * rowJ[k];
            }
            rowI[j] = v / d;
        }
    }
}

void SupportHessian::ApplyCumulative(const double* r, double* z) const
{
    const int n = fSize;
    // y = diag^-1 D'r: (D'r)_u = r_u - r_next(u), r_u at a cause's last;
    // then z = D y: z_u = y_u - y_previous(u).
    std::vector<double>& y = fCumulative;
    y.assign(n, 0.0);
    for (std::size_t f = 0; f < fFree.size(); ++f) {
        const int u = fFree[f];
        const bool last = f + 1 == fFree.size() || fGroupStart[fFree[f + 1]] != fGroupStart[u];
        y[u] = (last ? r[u] : r[u] - r[fFree[f + 1]]) * fInverseCumulative[u];
    }
    if (fBlockCount > 0) {
        // Plus the coarse correction: D'r summed over each block, solved
        // with the coarse Hessian, spread back over the block.
        const int m = fBlockCount;
        std::vector<double>& g = fCoarseWork;
        g.assign(m, 0.0);
        for (std::size_t f = 0; f < fFree.size(); ++f) {
            const int u = fFree[f];
            const bool last = f + 1 == fFree.size() || fGroupStart[fFree[f + 1]] != fGroupStart[u];
            g[fBlock[u]] += last ? r[u] : r[u] - r[fFree[f + 1]];
        }
        const double* c = fCoarse.data();
        for (int i = 0; i < m; ++i) {
            double v = g[i];
            const double* row = c + static_cast<size_t>(i) * m;
            for (int k = 0; k < i; ++k) {
                v -= row[k] * g[k];
            }
            g[i] = v / row[i];
        }
        for (int i = m - 1; i >= 0; --i) {
            double v = g[i];
            for (int k = i + 1; k < m; ++k) {
                v -= c[static_cast<size_t>(k) * m + i] * g[k];
            }
            g[i] = v / c[static_cast<size_t>(i) * m + i];
        }
        for (int u : fFree) {
            y[u] += g[fBlock[u]];
        }
    }
    std::fill(z, z + n, 0.0);
    for (int u : fFree) {
        const int previous = u > fGroupStart[u] ? fPreviousFree[u - 1] : -1;
        z[u] = previous >= 0 ? y[u] - y[previous] : y[u];
    }
}

} // namespace tilmar
