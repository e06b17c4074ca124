#pragma once
// The competing-risks likelihood in its mixture form. Each cause's mass sits
// on the innermost intervals of that cause's observations (the atoms); one
// more atom, of no cause, holds the mass after the last grid time when the
// last grid time is an event-free time. Every observation class covers a set
// of atoms, and its probability is the total mass of that set:
//
//   interval class (L, R] of cause c  the cause-c atoms inside (L, R]
//   right-only class R of cause c     the cause-c atoms at or before R
//   left-only class L                 every atom after L, of every cause
//
// Every pass over the data below is one walk over the classes and one over
// the atoms; the matrix of classes by atoms is never formed.

#include "exact/SupportHessian.h"
#include "sample/Reduction.h"

#include <vector>

namespace tilmar {

// One atom: (leftIndex, rightIndex] in grid indices; leftIndex -1 stands for
// minus infinity. The atom after the last grid time has cause -1 and
// rightIndex equal to the grid size.
struct Atom {
    int cause;
    int leftIndex;
    int rightIndex;
};

class ThreadPool;

// The classes of a pass over them are taken in chunks of this many: a sum
// over the classes is the sum, in order, of the chunks' sums.
constexpr int kClassChunk = 1 << 14;

class MixtureProblem {
public:
    // The classes of the reduced sample: the left-only list in ascending order
    // of time, each right-only list in ascending order of time, every index
    // inside the grid.
    explicit MixtureProblem(const tilmar::ReducedSample& sample);

    // Atoms are numbered cause by cause, in ascending order within a cause;
    // the atom after the end, when there is one, comes last.
    int AtomCount() const { return static_cast<int>(fAtoms.size()); }
    const Atom& AtomAt(int atom) const { return fAtoms[atom]; }
    int CauseCount() const { return fCauseCount; }
    // First atom of cause c; CauseBegin(CauseCount()) is one past the last
    // cause atom.
    int CauseBegin(int cause) const { return fCauseBegin[cause]; }
    bool HasEndAtom() const { return fHasEndAtom; }

    // Classes are numbered: left-only, then per cause right-only and interval.
    int ClassCount() const { return static_cast<int>(fCount.size()); }
    double ClassCountOf(int cls) const { return fCount[cls]; }
    const double* ClassCounts() const { return fCount.data(); }
    // The left-only classes that cover atom j: the first LeftOnlyCover(j).
    int LeftOnlyCover(int atom) const { return fLeftCover[atom]; }
    double SampleSize() const { return fSampleSize; }
    // A class that covers no atom (so no masses can give it a probability),
    // or -1.
    int EmptyClass() const;
    // The left-only classes come first, in ascending order of time; atom j
    // is covered by the first LeftCover(j) of them (those at or before its
    // left end).
    int LeftOnlyCount() const { return fLeftSize; }
    int LeftCover(int atom) const { return fLeftCover[atom]; }
    // The run of atoms a right-only or interval class covers (first > last
    // when none).
    int FirstAtomOf(int cls) const { return fFirstAtom[cls - fLeftSize]; }
    int LastAtomOf(int cls) const { return fLastAtom[cls - fLeftSize]; }

    // The passes below run their chunks of classes on `pool` when given; the
    // results do not depend on it (the chunks are fixed ranges of classes).
    //
    // prob[i] = total mass of the atoms that class i covers.
    void Probabilities(const double* mass, double* prob, ThreadPool* pool = nullptr) const;
    // Sum over classes of count × log prob: per chunk of kClassChunk classes,
    // the chunks' sums added in order.
    double LogLikelihood(const double* prob, ThreadPool* pool = nullptr) const;
    // deriv[j] = D_j = sum over the classes i covering atom j of count_i / prob_i.
    // `scratch`, when given, holds ClassCount() doubles the pass may
    // overwrite (else it keeps storage of its own).
    void Derivatives(const double* prob, double* deriv, ThreadPool* pool = nullptr,
                     double* scratch = nullptr) const;
    // The same with the classes counted count[i] times instead; it uses no
    // work storage of the problem, so threads may call it at once.
    void Derivatives(const double* prob, const double* count, double* deriv) const;
    // The Hessian of minus the log-likelihood with respect to the masses of
    // the atoms in `support` (ascending atom numbers): entry (u, v) is the sum
    // over the classes covering both of count / prob^2. Written row-major,
    // size × size, both triangles.
    void Hessian(const double* prob, const std::vector<int>& support, double* hessian) const;
    // The same Hessian as a sum of rank-one terms, one per run of support
    // positions that some class covers, in O(classes + atoms) time and memory.
    void HessianTerms(const double* prob, const std::vector<int>& support,
                      SupportHessian& hessian) const;

    // A small set of atoms that covers every class (ascending atom numbers).
    void CoveringAtoms(std::vector<int>& support) const;

    // Cause c's cumulative incidence at the grid times of a support: values[p]
    // is the sum of the masses of the cause's atoms that end at or before
    // the grid time whose index[t] is p (index as from CauseSupportIndex).
    void CauseValues(const double* mass, int cause, const std::vector<int>& index, int size,
                     std::vector<double>& values) const;

private:
    void BuildAtoms(const tilmar::ReducedSample& sample);
    // The runs of left-only and right-only classes that cover each atom, from
    // the event-free times (ascending).
    void BuildCovers(const tilmar::ReducedSample& sample, const std::vector<int>& freeTimes);
    // The derivatives from count / prob per class (`inverse`).
    void DerivativesOf(const double* inverse, double* deriv, std::vector<double>& weight,
                       std::vector<double>& high, std::vector<double>& low) const;
    void BuildClasses(const tilmar::ReducedSample& sample);
    // The probabilities of the interval, right-only and left-only classes,
    // from the atoms of positive mass (`positive`, ascending).
    void IntervalProbabilities(const double* mass, const std::vector<int>& positive, double* prob,
                               ThreadPool* pool) const;
    void RightOnlyProbabilities(const double* mass, const std::vector<int>& positive, double* prob) const;
    void LeftOnlyProbabilities(const double* mass, const std::vector<int>& positive, double* prob) const;
    // fRank[j]: the number of atoms of `support` numbered below j.
    void RankSupport(const std::vector<int>& support) const;
    // The Hessian's entries from the left-only classes, which it sets, and
    // those from cause c's right-only and interval classes, which it adds.
    void LeftOnlyHessian(const double* prob, const std::vector<int>& support, double* hessian) const;
    void CauseHessian(const double* prob, const std::vector<int>& support, int c, double* hessian) const;

    int fCauseCount;
    int fTimeSize;
    double fSampleSize;
    bool fHasEndAtom;
    std::vector<Atom> fAtoms;
    std::vector<int> fCauseBegin; // causeCount + 1 entries

    std::vector<double> fCount; // per class
    int fLeftSize;
    std::vector<int> fRightBegin;    // per cause, first class number of its right-only list
    std::vector<int> fIntervalBegin; // per cause, first class number of its interval list
    std::vector<int> fIntervalEnd;   // per cause, one past its last interval class
    // Right-only and interval classes (by class number less the left-only
    // count): first and last atom covered (first > last when none).
    std::vector<int> fFirstAtom;
    std::vector<int> fLastAtom;

    // Left-only classes are in ascending order of time, so an atom is covered
    // by a leading run of them: fLeftCover[j] is that run's length.
    std::vector<int> fLeftCover;
    // Right-only classes of a cause are in ascending order of time, so an
    // atom of that cause is covered by a trailing run: fRightFrom[j] is the
    // position, within its cause's list, where that run starts.
    std::vector<int> fRightFrom;

    // Work storage of the passes.
    mutable std::vector<double> fBucket;
    mutable std::vector<double> fCoverSum;
    mutable std::vector<double> fHigh;
    mutable std::vector<double> fLow;
    mutable std::vector<double> fWeight;
    mutable std::vector<int> fRank;
    mutable std::vector<double> fInverse; // count / prob per class

    // While the problem is built: per interval class, cause by cause, one
    // past the last atom of its cause that ends at or before its right time.
    std::vector<int> fIntervalPast;
};

} // namespace tilmar
