#pragma once
// The Hessian of minus the log-likelihood over a support, kept as the sum of
// the classes' rank-one terms: H = sum_i w_i a_i a_i', w_i = count_i / prob_i^2,
// a_i the indicator of the support atoms class i covers. Every right-only or
// interval class covers a run of consecutive support positions; a left-only
// class covers a trailing run of the support positions put in ascending order
// of their left-only cover. Classes that cover the same run are one term, so a
// product costs O(terms + support) and no support × support matrix is formed.

#include <cstddef>
#include <vector>

namespace tilmar {

class ThreadPool;

// The coarse part of the cumulative preconditioner: about this many blocks
// of at least two free positions, on faces of at least kCoarseFrom free
// positions. With the envelope of the coarse Hessian factored, a face of
// heavily overlapping intervals costs some ten products where 128 blocks
// left it some fifty (bench/RESULTS.md).
constexpr int kCoarseBlocks = 1024;
constexpr int kCoarseFrom = 128;

class SupportHessian {
public:
    // Products run their chunks of terms on `pool` (none: on this thread).
    void UsePool(ThreadPool* pool) { fPool = pool; }

    int Size() const { return fSize; }
    // Runs over support positions, and the terms of the left-only classes.
    int TermCount() const { return static_cast<int>(fWeight.size()) + fSize; }

    // out = H v (both Size() entries).
    void Multiply(const double* v, double* out) const;
    // The diagonal of H.
    void Diagonal(double* diagonal) const;

    // A preconditioner for H over the variables marked free (the others held
    // at 0). In the cumulative variables F (per cause, F_u = the sum of the
    // free masses up to u, so q = D F with D the differences of consecutive
    // free variables) the Hessian D'HD has a class's term on at most two
    // entries per cause, and its diagonal is a good preconditioner where that
    // of H, whose neighbouring columns nearly repeat, is not. PrepareCumulative
    // finds diag(D'HD) for a free set; ApplyCumulative writes
    // z = D diag(D'HD)^-1 D' r on the free variables (0 on the others).
    void PrepareCumulative(const char* free);
    void ApplyCumulative(const double* r, double* z) const;

    // Gradient projection in the same coordinates, with every variable free:
    // x >= 0 is F nondecreasing from 0 on each cause, and the projection onto
    // that in the metric W = diag(D'HD) is a weighted isotonic regression.
    // PrepareProjection finds W; ProjectCumulative writes `out`, the masses
    // whose cumulative values are the projection of F - alpha W^-1 D'g, so
    // that one step may fix or free any number of variables.
    void PrepareProjection();
    void ProjectCumulative(const double* x, const double* g, double alpha, double* out) const;

private:
    friend class MixtureProblem;

    // Called once the terms are in place: the chunks of terms and the
    // positions each touches, and fReach.
    void FinishTerms();
    // The free set of PrepareCumulative: fFree and fPreviousFree.
    void FindFree(const char* free);
    // Add into fCumulative (diag(D'HD)) and fCoarse the share of the runs,
    // and that of the left-only terms.
    void AddRunsCumulative();
    void AddLeftOnlyCumulative();
    // The blocks of the free set just found (none for a small one); the
    // coarse Hessian's envelope and storage, and its Cholesky factor once it
    // is summed.
    void BlockFree();
    void ShapeCoarse();
    void FactorCoarse();
    // Adds the terms [begin, end) into the difference arrays change, low
    // (entries from position `offset` on) of a product.
    void AddTerms(std::size_t begin, std::size_t end, int offset, double* change, double* low) const;

    int fSize = 0;
    // Run r covers support positions fFirst[r] .. fLast[r].
    std::vector<int> fFirst;
    std::vector<int> fLast;
    std::vector<double> fWeight;
    // Support positions in ascending order of their left-only cover; the
    // left-only classes of weight fTrailWeight[k] cover fOrder[k..Size()-1].
    std::vector<int> fOrder;
    std::vector<double> fTrailWeight;
    // Support position where the cause (or the atom after the end) of each
    // support position starts.
    std::vector<int> fGroupStart;
    // Per position, the first position of the longest run that ends there
    // (Size() when none does).
    std::vector<int> fReach;

    // The free set of PrepareCumulative: the free positions in order, the
    // previous free position of the same cause at or before each position
    // (-1 when none), and 1 / diag(D'HD) per free position.
    std::vector<int> fFree;
    std::vector<int> fPreviousFree;
    std::vector<double> fInverseCumulative;
    // The coarse part of the preconditioner: the free positions of a cause
    // in blocks of consecutive ones, fBlock[u] the block of free u; the
    // Hessian in cumulative coordinates restricted to functions constant on
    // each block (fBlockCount square), then its Cholesky factor, lower, kept
    // by rows within their envelope: row i from column fCoarseFirst[i] to i,
    // from fCoarseStart[i] on in fCoarse (a block couples only blocks of its
    // cause, and of those only the ones that the classes' runs reach).
    std::vector<int> fBlock;
    int fBlockCount = 0;
    std::vector<double> fCoarse;
    std::vector<int> fCoarseFirst;
    std::vector<std::size_t> fCoarseStart;
    double& Coarse(int i, int j) { return fCoarse[fCoarseStart[i] + (j - fCoarseFirst[i])]; }
    double Coarse(int i, int j) const { return fCoarse[fCoarseStart[i] + (j - fCoarseFirst[i])]; }
    mutable std::vector<double> fCoarseWork;

    // The metric of the projection, and the pooled blocks of its regression.
    std::vector<double> fMetric;
    mutable std::vector<double> fPoolLevel;
    mutable std::vector<double> fPoolWeight;
    mutable std::vector<int> fPoolEnd;

    ThreadPool* fPool = nullptr;
    // Products of more than one chunk of terms: per chunk the first position
    // it touches and one past the last, and its own difference arrays.
    std::vector<int> fChunkFrom;
    std::vector<int> fChunkTo;
    mutable std::vector<std::vector<double>> fChunkChange;
    mutable std::vector<std::vector<double>> fChunkLow;

    // Work storage of the products.
    mutable std::vector<double> fHigh;
    mutable std::vector<double> fLow;
    mutable std::vector<double> fChange;
    mutable std::vector<double> fChangeLow;
    mutable std::vector<double> fCumulative;
};

} // namespace tilmar
