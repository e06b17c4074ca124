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

// The projection's metric is never below this share of its largest entry.
constexpr double kSmallestMetric = 1e-12;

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
    // The first position of the longest run ending at each position.
    fReach.assign(fSize, fSize);
    for (std::size_t r = 0; r < fWeight.size(); ++r) {
        fReach[fLast[r]] = std::min(fReach[fLast[r]], fFirst[r]);
    }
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
            // b < a, so blockB <= blockA: the entry lies in row blockA.
            const int blockA = fBlock[a];
            const int blockB = b >= 0 ? fBlock[b] : -1;
            if (blockB < 0) {
                Coarse(blockA, blockA) += w;
            } else if (blockA != blockB) {
                Coarse(blockA, blockA) += w;
                Coarse(blockA, blockB) -= w;
                Coarse(blockB, blockB) += w;
            }
        }
    }
}

void SupportHessian::AddLeftOnlyCumulative()
{
    const int n = fSize;
    const int m = fBlockCount;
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
            Coarse(fBlock[u], fBlock[u]) += left;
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
    ShapeCoarse();
}

void SupportHessian::ShapeCoarse()
{
    // The envelope of the coarse Hessian's rows: a run [x, y] couples the
    // block of the last free position up to y with that of the last before
    // x, so row A reaches down to the block before the earliest start of a
    // run that ends where A's positions are the last free ones. Row i keeps
    // its columns fCoarseFirst[i] .. i, from fCoarseStart[i] on.
    const int m = fBlockCount;
    fCoarseFirst.resize(m);
    for (int i = 0; i < m; ++i) {
        fCoarseFirst[i] = i;
    }
    // When the earliest such run starts at or before the cause's first free
    // position, a later one may start after it: the row then reaches the
    // cause's first block.
    int causeFirst = -1;
    for (int y = 0; y < fSize; ++y) {
        const int a = fPreviousFree[y];
        if (y == fGroupStart[y]) {
            causeFirst = -1;
        }
        if (a < 0) {
            continue;
        }
        if (causeFirst < 0) {
            causeFirst = fBlock[a];
        }
        const int x = fReach[y];
        if (a < x) {
            continue;
        }
        const int b = x > fGroupStart[x] ? fPreviousFree[x - 1] : -1;
        int& first = fCoarseFirst[fBlock[a]];
        first = std::min(first, b >= 0 ? fBlock[b] : causeFirst);
    }
    fCoarseStart.resize(m + 1);
    std::size_t size = 0;
    for (int i = 0; i < m; ++i) {
        fCoarseStart[i] = size;
        size += static_cast<std::size_t>(i - fCoarseFirst[i] + 1);
    }
    fCoarseStart[m] = size;
    fCoarse.assign(size, 0.0);
}

void SupportHessian::FactorCoarse()
{
    // Cholesky in place within the envelope, which the factor keeps. A pivot
    // that is not clearly positive is lifted, which keeps the preconditioner
    // positive definite.
    const int m = fBlockCount;
    double largest = 0.0;
    for (int i = 0; i < m; ++i) {
        largest = std::max(largest, Coarse(i, i));
    }
    const double smallest = largest > 0.0 ? 1e-12 * largest : 1.0;
    for (int i = 0; i < m; ++i) {
        double* rowI = fCoarse.data() + fCoarseStart[i]; // columns from firstI
        const int firstI = fCoarseFirst[i];
        for (int j = firstI; j < i; ++j) {
            const double* rowJ = fCoarse.data() + fCoarseStart[j]; // columns from fCoarseFirst[j]
            const int from = std::max(firstI, fCoarseFirst[j]);
            const double* a = rowI + (from - firstI);
            const double* b = rowJ + (from - fCoarseFirst[j]);
            double v = rowI[j - firstI];
            for (int k = 0; k < j - from; ++k) {
                v -= a[k] * b[k];
            }
            rowI[j - firstI] = v / rowJ[j - fCoarseFirst[j]];
        }
        double d = rowI[i - firstI];
        for (int k = 0; k < i - firstI; ++k) {
            d -= rowI[k] * rowI[k];
        }
        rowI[i - firstI] = std::sqrt(d > smallest ? d : smallest);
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
        for (int i = 0; i < m; ++i) {
            const int first = fCoarseFirst[i];
            const double* row = fCoarse.data() + fCoarseStart[i]; // columns from first
            double v = g[i];
            for (int k = first; k < i; ++k) {
                v -= row[k - first] * g[k];
            }
            g[i] = v / row[i - first];
        }
        for (int i = m - 1; i >= 0; --i) {
            const int first = fCoarseFirst[i];
            const double* row = fCoarse.data() + fCoarseStart[i];
            const double v = g[i] / row[i - first];
            g[i] = v;
            for (int k = first; k < i; ++k) {
                g[k] -= row[k - first] * v;
            }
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

void SupportHessian::PrepareProjection()
{
    FindFree(std::vector<char>(fSize, 1).data());
    fBlock.assign(fSize, -1);
    fBlockCount = 0;
    fCumulative.assign(fSize, 0.0);
    AddRunsCumulative();
    AddLeftOnlyCumulative();
    // A cumulative value that no term moves gets a weight far below the
    // others': the regression then leaves it to its neighbours.
    double largest = 0.0;
    for (double w : fCumulative) {
        largest = std::max(largest, w);
    }
    const double smallest = largest > 0.0 ? kSmallestMetric * largest : 1.0;
    fMetric.resize(fSize);
    for (int u = 0; u < fSize; ++u) {
        fMetric[u] = std::max(fCumulative[u], smallest);
    }
}

void SupportHessian::ProjectCumulative(const double* x, const double* g, double alpha, double* out) const
{
    const int n = fSize;
    fPoolLevel.resize(n);
    fPoolWeight.resize(n);
    fPoolEnd.resize(n);
    for (int u0 = 0; u0 < n;) {
        int u1 = u0;
        while (u1 < n && fGroupStart[u1] == u0) {
            ++u1;
        }
        // The targets F_u - alpha (g_u - g_{u+1}) / W_u, pooled with the
        // blocks before them while those lie higher.
        int top = 0;
        double cumulative = 0.0;
        for (int u = u0; u < u1; ++u) {
            cumulative += x[u];
            const double gradient = g[u] - (u + 1 < u1 ? g[u + 1] : 0.0);
            double level = cumulative - alpha * gradient / fMetric[u];
            double weight = fMetric[u];
            while (top > 0 && fPoolLevel[top - 1] >= level) {
                --top;
                const double total = fPoolWeight[top] + weight;
                level = (fPoolLevel[top] * fPoolWeight[top] + level * weight) / total;
                weight = total;
            }
            fPoolLevel[top] = level;
            fPoolWeight[top] = weight;
            fPoolEnd[top] = u + 1;
            ++top;
        }
        // Clipped at 0 (the bound of the first value); a block's mass sits
        // on its first position.
        double previous = 0.0;
        int u = u0;
        for (int b = 0; b < top; ++b) {
            const double value = std::max(fPoolLevel[b], 0.0);
            out[u++] = value - previous;
            for (; u < fPoolEnd[b]; ++u) {
                out[u] = 0.0;
            }
            previous = value;
        }
        u0 = u1;
    }
}

} // namespace tilmar
