#include "exact/MixtureProblem.h"

#include "exact/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tilmar {

namespace {

// s + e == a + b exactly, with s the rounded sum.
inline void TwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// Adds x to the unevaluated sum high + low.
inline void AddTo(double& high, double& low, double x)
{
    double s, e;
    TwoSum(high, x, s, e);
    high = s;
    low += e;
}

// The sorted interval left times of cause c and its sorted distinct
// right-type points (right-only times and interval right times). The
// reduction lists the intervals in ascending order of their left times and
// the right-only classes in ascending order of time, so mostly only the
// intervals' rights need sorting, and the two runs of rights merge: the same
// sorted sequences as sorting all, for any input. The other two vectors are
// work storage.
void CausePoints(const tilmar::ReducedSample& sample, int c, std::vector<int>& lefts, std::vector<int>& rights,
                 std::vector<int>& pointRights, std::vector<int>& intervalRights)
{
    lefts.clear();
    pointRights.clear();
    intervalRights.clear();
    for (const tilmar::ReducedPoint& e : sample.rightOnly[c]) {
        pointRights.push_back(e.timeIndex);
    }
    for (const tilmar::ReducedInterval& e : sample.interval[c]) {
        lefts.push_back(e.leftIndex);
        intervalRights.push_back(e.rightIndex);
    }
    if (!std::is_sorted(lefts.begin(), lefts.end())) {
        std::sort(lefts.begin(), lefts.end());
    }
    if (!std::is_sorted(pointRights.begin(), pointRights.end())) {
        std::sort(pointRights.begin(), pointRights.end());
    }
    // Exact times and intervals that nest nothing come with their rights in
    // order already.
    if (!std::is_sorted(intervalRights.begin(), intervalRights.end())) {
        std::sort(intervalRights.begin(), intervalRights.end());
    }
    rights.resize(pointRights.size() + intervalRights.size());
    std::merge(pointRights.begin(), pointRights.end(), intervalRights.begin(), intervalRights.end(),
               rights.begin());
    rights.erase(std::unique(rights.begin(), rights.end()), rights.end());
}

} // namespace

MixtureProblem::MixtureProblem(const tilmar::ReducedSample& sample)
    : fCauseCount(sample.causeCount),
      fTimeSize(static_cast<int>(sample.time.size())),
      fSampleSize(0.0),
      fHasEndAtom(false),
      fLeftSize(static_cast<int>(sample.leftOnly.size()))
{
    BuildAtoms(sample);
    BuildClasses(sample);
}

void MixtureProblem::BuildAtoms(const tilmar::ReducedSample& sample)
{
    // An atom (l, r] of a cause: l a left-type point (an event-free time, the
    // left time of one of the cause's intervals, or minus infinity), r a
    // right-type point (a right time of the cause), nothing of either type in
    // between. At a shared time the right-type point comes first: (l, r]
    // holds r but not l. So a right-type point r ends an atom when it is the
    // cause's first, or when a left-type point lies in [r', r) after the
    // cause's previous right-type point r'; the atom begins at the last
    // left-type point below r. The event-free times are shared by all causes
    // and searched, so the work is the cause's own points times a logarithm,
    // never causes times grid.
    std::vector<int> freeTimes;
    freeTimes.reserve(sample.leftOnly.size());
    for (const tilmar::ReducedPoint& e : sample.leftOnly) {
        freeTimes.push_back(e.timeIndex);
    }
    std::vector<int> lefts, rights, pointRights, intervalRights;
    std::unique_ptr<int[]> pastRight(new int[static_cast<size_t>(fTimeSize)]);
    size_t intervals = 0;
    for (int c = 0; c < fCauseCount; ++c) {
        intervals += sample.interval[c].size();
    }
    fIntervalPast.reserve(intervals);
    fCauseBegin.push_back(0);
    for (int c = 0; c < fCauseCount; ++c) {
        CausePoints(sample, c, lefts, rights, pointRights, intervalRights);
        // pastRight[r], for each right r of the cause: one past the last of
        // its atoms that end at or before r. Only the cause's rights are
        // written and read, so the array is neither cleared nor filled.
        size_t nextLeft = 0;
        int ownLeft = -1; // the cause's last interval left time below r
        // The rights ascend, so the last event-free time below r is found by
        // walking the event-free times along with them.
        size_t nextFree = 0;
        int freeLeft = -1;
        int previous = -1;
        for (int r : rights) {
            while (nextLeft < lefts.size() && lefts[nextLeft] < r) {
                ownLeft = lefts[nextLeft++];
            }
            while (nextFree < freeTimes.size() && freeTimes[nextFree] < r) {
                freeLeft = freeTimes[nextFree++];
            }
            const int lastLeft = std::max(ownLeft, freeLeft);
            if (previous < 0 || lastLeft >= previous) {
                fAtoms.push_back({c, lastLeft, r});
            }
            pastRight[r] = static_cast<int>(fAtoms.size());
            previous = r;
        }
        fCauseBegin.push_back(static_cast<int>(fAtoms.size()));
        // An interval class's right time is one of the cause's rights, and
        // the atoms' right ends ascend: the first atom past its last is the
        // first of the cause's atoms that ends after its right time.
        for (const tilmar::ReducedInterval& e : sample.interval[c]) {
            fIntervalPast.push_back(pastRight[e.rightIndex]);
        }
    }
    pastRight.reset();
    // Mass after the last grid time is seen only by the event-free classes
    // at that time; when there are none, every such class also covers an atom
    // of a cause that ends at the last grid time, and the extra atom would add
    // nothing.
    fHasEndAtom = !freeTimes.empty() && freeTimes.back() == fTimeSize - 1;
    if (fHasEndAtom) {
        fAtoms.push_back({-1, fTimeSize - 1, fTimeSize});
    }

    BuildCovers(sample, freeTimes);
}

void MixtureProblem::BuildCovers(const tilmar::ReducedSample& sample, const std::vector<int>& freeTimes)
{
    // Leading run of left-only classes (ascending time) that covers each atom:
    // those at or before the atom's left end.
    fLeftCover.resize(fAtoms.size());
    fRightFrom.assign(fAtoms.size(), 0);
    // The atoms of a cause ascend in their left ends, so the count of
    // event-free times at or before the left end is walked cause by cause.
    for (int c = 0; c < fCauseCount; ++c) {
        size_t count = 0;
        for (int j = fCauseBegin[c]; j < fCauseBegin[c + 1]; ++j) {
            while (count < freeTimes.size() && freeTimes[count] <= fAtoms[j].leftIndex) {
                ++count;
            }
            fLeftCover[j] = static_cast<int>(count);
        }
    }
    for (size_t j = static_cast<size_t>(fCauseBegin[fCauseCount]); j < fAtoms.size(); ++j) {
        fLeftCover[j] = static_cast<int>(
            std::upper_bound(freeTimes.begin(), freeTimes.end(), fAtoms[j].leftIndex) - freeTimes.begin());
    }
    // Trailing run of a cause's right-only classes that covers each of its
    // atoms: those at or after the atom's right end.
    for (int c = 0; c < fCauseCount; ++c) {
        const std::vector<tilmar::ReducedPoint>& right = sample.rightOnly[c];
        size_t from = 0;
        for (int j = fCauseBegin[c]; j < fCauseBegin[c + 1]; ++j) {
            while (from < right.size() && right[from].timeIndex < fAtoms[j].rightIndex) {
                ++from;
            }
            fRightFrom[j] = static_cast<int>(from);
        }
    }
}

void MixtureProblem::BuildClasses(const tilmar::ReducedSample& sample)
{
    const size_t classes = sample.ClassCount();
    size_t nextPast = 0;
    fCount.reserve(classes);
    fFirstAtom.reserve(classes - sample.leftOnly.size());
    fLastAtom.reserve(classes - sample.leftOnly.size());
    for (const tilmar::ReducedPoint& e : sample.leftOnly) {
        fCount.push_back(e.count);
    }
    for (int c = 0; c < fCauseCount; ++c) {
        fRightBegin.push_back(static_cast<int>(fCount.size()));
        const Atom* begin = fAtoms.data() + fCauseBegin[c];
        const Atom* end = fAtoms.data() + fCauseBegin[c + 1];
        // Atoms of a cause are disjoint and in order, so those a class covers
        // are a contiguous run: up to the last that ends at or before its
        // right time, from the first that begins at or after its left time.
        // Right-only classes ascend in time, so their last atoms are walked.
        const Atom* pastLast = begin;
        for (const tilmar::ReducedPoint& e : sample.rightOnly[c]) {
            fCount.push_back(e.count);
            fFirstAtom.push_back(fCauseBegin[c]);
            while (pastLast < end && pastLast->rightIndex <= e.timeIndex) {
                ++pastLast;
            }
            fLastAtom.push_back(static_cast<int>(pastLast - fAtoms.data()) - 1);
        }
        fIntervalBegin.push_back(static_cast<int>(fCount.size()));
        // Interval classes ascend in their left times, so their first atoms
        // are walked; the atom past the last was found with the atoms.
        const Atom* first = begin;
        for (const tilmar::ReducedInterval& e : sample.interval[c]) {
            fCount.push_back(e.count);
            while (first < end && first->leftIndex < e.leftIndex) {
                ++first;
            }
            fFirstAtom.push_back(static_cast<int>(first - fAtoms.data()));
            fLastAtom.push_back(fIntervalPast[nextPast++] - 1);
        }
        fIntervalEnd.push_back(static_cast<int>(fCount.size()));
    }
    for (double n : fCount) {
        fSampleSize += n;
    }
    fIntervalPast = std::vector<int>();
}

int MixtureProblem::EmptyClass() const
{
    int leftCovered = 0;
    for (int cover : fLeftCover) {
        leftCovered = std::max(leftCovered, cover);
    }
    if (leftCovered < fLeftSize) {
        return leftCovered;
    }
    for (int i = fLeftSize; i < ClassCount(); ++i) {
        if (fFirstAtom[i - fLeftSize] > fLastAtom[i - fLeftSize]) {
            return i;
        }
    }
    return -1;
}

void MixtureProblem::Probabilities(const double* mass, double* prob, ThreadPool* pool) const
{
    const int atomCount = AtomCount();
    // The masses are sparse (the support is a small part of the atoms), and
    // a zero mass adds nothing to any of the sums below: they are taken over
    // the atoms of positive mass, in ascending atom order, which gives the
    // same sums, bit for bit, as adding every atom. fRank holds those atoms.
    std::vector<int>& positive = fRank;
    positive.clear();
    for (int j = 0; j < atomCount; ++j) {
        if (mass[j] != 0.0) {
            positive.push_back(j);
        }
    }
    IntervalProbabilities(mass, positive, prob, pool);
    RightOnlyProbabilities(mass, positive, prob);
    LeftOnlyProbabilities(mass, positive, prob);
}

void MixtureProblem::IntervalProbabilities(const double* mass, const std::vector<int>& positive, double* prob,
                                           ThreadPool* pool) const
{
    const int atomCount = AtomCount();
    // A run of atoms, as a difference of running sums that carry their
    // rounding error, so that a small probability far along the atoms keeps
    // its relative precision. Every entry is written, so the arrays keep
    // their storage from call to call.
    fHigh.resize(atomCount + 1);
    fLow.resize(atomCount + 1);
    {
        double high = 0.0, low = 0.0;
        int from = 0;
        for (int j : positive) {
            std::fill(fHigh.begin() + from, fHigh.begin() + j + 1, high);
            std::fill(fLow.begin() + from, fLow.begin() + j + 1, low);
            double s, e;
            TwoSum(high, mass[j], s, e);
            high = s;
            low += e;
            from = j + 1;
        }
        std::fill(fHigh.begin() + from, fHigh.end(), high);
        std::fill(fLow.begin() + from, fLow.end(), low);
    }
    for (int c = 0; c < fCauseCount; ++c) {
        const int begin = fIntervalBegin[c];
        const int end = fIntervalEnd[c];
        RunChunks(pool, ChunkCount(end - begin, kClassChunk), [&](int chunk) {
            const int from = begin + chunk * kClassChunk;
            const int to = std::min(end, from + kClassChunk);
            for (int i = from; i < to; ++i) {
                int k = i - fLeftSize;
                int a = fFirstAtom[k];
                int b = fLastAtom[k] + 1;
                prob[i] = a < b ? (fHigh[b] - fHigh[a]) + (fLow[b] - fLow[a]) : 0.0;
            }
        });
    }
}

void MixtureProblem::RightOnlyProbabilities(const double* mass, const std::vector<int>& positive,
                                            double* prob) const
{
    // Right-only class i of a cause: the cause's atoms whose run starts at or
    // before i, the running sum over i of the buckets of the atoms whose run
    // starts at i (fRightFrom ascends with the atoms of a cause).
    size_t next = 0;
    for (int c = 0; c < fCauseCount; ++c) {
        const int size = fIntervalBegin[c] - fRightBegin[c];
        double* out = prob + fRightBegin[c];
        double sum = 0.0;
        int i = 0;
        while (next < positive.size() && positive[next] < fCauseBegin[c + 1]) {
            const int from = fRightFrom[positive[next]];
            double bucket = 0.0;
            while (next < positive.size() && positive[next] < fCauseBegin[c + 1] &&
                   fRightFrom[positive[next]] == from) {
                bucket += mass[positive[next++]];
            }
            if (from >= size) {
                continue;
            }
            for (; i < from; ++i) {
                out[i] = sum;
            }
            sum += bucket;
        }
        for (; i < size; ++i) {
            out[i] = sum;
        }
    }
}

void MixtureProblem::LeftOnlyProbabilities(const double* mass, const std::vector<int>& positive,
                                           double* prob) const
{
    // Left-only class i: the atoms whose leading run is longer than i, the
    // running sum from the last class down of the buckets of the atoms whose
    // run has each length, each bucket summed in ascending atom order (one
    // pass over the atoms, no sort; an empty bucket adds nothing).
    fCoverSum.assign(static_cast<size_t>(fLeftSize) + 1, 0.0);
    for (int j : positive) {
        fCoverSum[static_cast<size_t>(fLeftCover[j])] += mass[j];
    }
    {
        double sum = 0.0;
        int i = fLeftSize - 1;
        for (int cover = fLeftSize; cover >= 1; --cover) {
            for (; i >= cover; --i) {
                prob[i] = sum;
            }
            sum += fCoverSum[static_cast<size_t>(cover)];
        }
        for (; i >= 0; --i) {
            prob[i] = sum;
        }
    }
}

double MixtureProblem::LogLikelihood(const double* prob, ThreadPool* pool) const
{
    const int classCount = ClassCount();
    const int chunks = ChunkCount(classCount, kClassChunk);
    std::vector<double> sums(chunks, 0.0);
    RunChunks(pool, chunks, [&](int chunk) {
        const int from = chunk * kClassChunk;
        const int to = std::min(classCount, from + kClassChunk);
        double sum = 0.0;
        for (int i = from; i < to; ++i) {
            sum += fCount[i] * std::log(prob[i]);
        }
        sums[chunk] = sum;
    });
    double sum = 0.0;
    for (double s : sums) {
        sum += s;
    }
    return sum;
}

void MixtureProblem::Derivatives(const double* prob, double* deriv, ThreadPool* pool, double* scratch) const
{
    const int classCount = ClassCount();
    // count / prob per class, by chunks, then summed in class order below.
    if (scratch == nullptr) {
        fInverse.resize(classCount);
        scratch = fInverse.data();
    }
    double* inverse = scratch;
    RunChunks(pool, ChunkCount(classCount, kClassChunk), [&](int chunk) {
        const int from = chunk * kClassChunk;
        const int to = std::min(classCount, from + kClassChunk);
        for (int i = from; i < to; ++i) {
            inverse[i] = fCount[i] / prob[i];
        }
    });
    DerivativesOf(inverse, deriv, fWeight, fHigh, fLow);
}

void MixtureProblem::Derivatives(const double* prob, const double* count, double* deriv) const
{
    // Each thread's own work storage, kept from call to call.
    thread_local std::vector<double> inverse, weight, high, low;
    inverse.resize(static_cast<size_t>(ClassCount()));
    for (int i = 0; i < ClassCount(); ++i) {
        inverse[i] = count[i] / prob[i];
    }
    DerivativesOf(inverse.data(), deriv, weight, high, low);
}

void MixtureProblem::DerivativesOf(const double* inverse, double* deriv, std::vector<double>& weight,
                                    std::vector<double>& high, std::vector<double>& low) const
{
    const int atomCount = AtomCount();
    // Left-only: the sum over a leading run of classes. Every entry of the
    // running sums is written, so the work array keeps its storage.
    weight.resize(fLeftSize + 1);
    weight[0] = 0.0;
    for (int i = 0; i < fLeftSize; ++i) {
        weight[i + 1] = weight[i] + inverse[i];
    }
    for (int j = 0; j < atomCount; ++j) {
        deriv[j] = weight[fLeftCover[j]];
    }
    // Right-only: the sum over a trailing run of the cause's classes.
    for (int c = 0; c < fCauseCount; ++c) {
        int size = fIntervalBegin[c] - fRightBegin[c];
        weight.resize(size + 1);
        weight[size] = 0.0;
        for (int i = size - 1; i >= 0; --i) {
            int cls = fRightBegin[c] + i;
            weight[i] = weight[i + 1] + inverse[cls];
        }
        for (int j = fCauseBegin[c]; j < fCauseBegin[c + 1]; ++j) {
            deriv[j] += weight[fRightFrom[j]];
        }
    }
    // Interval classes: each adds its weight over a run of atoms; the running
    // sum of starts minus ends carries its rounding error.
    // Consecutive classes mostly share their first atom (they come in
    // ascending order of their left times): that atom's entry is held in
    // registers while it lasts and written back when another takes its
    // place, so every entry sees the same additions in the same order.
    high.assign(atomCount + 1, 0.0);
    low.assign(atomCount + 1, 0.0);
    int held = -1;
    double heldHigh = 0.0, heldLow = 0.0;
    for (int c = 0; c < fCauseCount; ++c) {
        for (int i = fIntervalBegin[c]; i < fIntervalEnd[c]; ++i) {
            int k = i - fLeftSize;
            const int first = fFirstAtom[k];
            const int past = fLastAtom[k] + 1;
            if (first >= past) {
                continue;
            }
            double w = inverse[i];
            if (first != held) {
                if (held >= 0) {
                    high[held] = heldHigh;
                    low[held] = heldLow;
                }
                held = first;
                heldHigh = high[first];
                heldLow = low[first];
            }
            AddTo(heldHigh, heldLow, w);
            if (past == held) {
                AddTo(heldHigh, heldLow, -w);
            } else {
                AddTo(high[past], low[past], -w);
            }
        }
    }
    if (held >= 0) {
        high[held] = heldHigh;
        low[held] = heldLow;
    }
    double runHigh = 0.0, runLow = 0.0;
    for (int j = 0; j < atomCount; ++j) {
        AddTo(runHigh, runLow, high[j]);
        runLow += low[j];
        deriv[j] += runHigh + runLow;
    }
}

void MixtureProblem::RankSupport(const std::vector<int>& support) const
{
    const int size = static_cast<int>(support.size());
    const int atomCount = AtomCount();
    // fRank[j]: the number of support atoms numbered below j.
    fRank.assign(atomCount + 1, 0);
    for (int u = 0; u < size; ++u) {
        ++fRank[support[u] + 1];
    }
    for (int j = 0; j < atomCount; ++j) {
        fRank[j + 1] += fRank[j];
    }
}

void MixtureProblem::Hessian(const double* prob, const std::vector<int>& support,
                             double* hessian) const
{
    RankSupport(support);
    LeftOnlyHessian(prob, support, hessian);
    for (int c = 0; c < fCauseCount; ++c) {
        CauseHessian(prob, support, c, hessian);
    }
}

void MixtureProblem::LeftOnlyHessian(const double* prob, const std::vector<int>& support, double* hessian) const
{
    const int size = static_cast<int>(support.size());
    // Left-only: two atoms share the shorter of their leading runs.
    fWeight.assign(fLeftSize + 1, 0.0);
    for (int i = 0; i < fLeftSize; ++i) {
        fWeight[i + 1] = fWeight[i] + fCount[i] / (prob[i] * prob[i]);
    }
    for (int u = 0; u < size; ++u) {
        int coverU = fLeftCover[support[u]];
        for (int v = 0; v <= u; ++v) {
            double h = fWeight[std::min(coverU, fLeftCover[support[v]])];
            hessian[u * size + v] = h;
            hessian[v * size + u] = h;
        }
    }
}

void MixtureProblem::CauseHessian(const double* prob, const std::vector<int>& support, int c,
                                  double* hessian) const
{
    const int size = static_cast<int>(support.size());
    const int u0 = fRank[fCauseBegin[c]];
    const int n = fRank[fCauseBegin[c + 1]] - u0;
    if (n == 0) {
        return;
    }
    // Right-only: two atoms of the cause share the shorter trailing run.
    int rightSize = fIntervalBegin[c] - fRightBegin[c];
    fWeight.assign(rightSize + 1, 0.0);
    for (int i = rightSize - 1; i >= 0; --i) {
        int cls = fRightBegin[c] + i;
        fWeight[i] = fWeight[i + 1] + fCount[cls] / (prob[cls] * prob[cls]);
    }
    // Interval classes: a class whose support atoms run from x to y adds
    // to every pair inside that run. cell (x, y) collects the classes that
    // run exactly from x to y; then entry (x, y), x <= y, is the sum over
    // cells (x', y') with x' <= x and y' >= y.
    fBucket.assign(static_cast<size_t>(n) * n, 0.0);
    double* cell = fBucket.data();
    for (int i = fIntervalBegin[c]; i < fIntervalEnd[c]; ++i) {
        int k = i - fLeftSize;
        if (fFirstAtom[k] > fLastAtom[k]) {
            continue;
        }
        int x = fRank[fFirstAtom[k]] - u0;
        int y = fRank[fLastAtom[k] + 1] - 1 - u0;
        if (x <= y) {
            cell[x * n + y] += fCount[i] / (prob[i] * prob[i]);
        }
    }
    for (int x = 0; x < n; ++x) {
        double* row = cell + x * n;
        for (int y = n - 2; y >= x; --y) {
            row[y] += row[y + 1];
        }
        if (x > 0) {
            const double* above = row - n;
            for (int y = x; y < n; ++y) {
                row[y] += above[y];
            }
        }
    }
    for (int x = 0; x < n; ++x) {
        int fromX = fRightFrom[support[u0 + x]];
        for (int y = x; y < n; ++y) {
            double h = fWeight[std::max(fromX, fRightFrom[support[u0 + y]])] + cell[x * n + y];
            int u = u0 + x, v = u0 + y;
            hessian[u * size + v] += h;
            if (u != v) {
                hessian[v * size + u] += h;
            }
        }
    }
}

void MixtureProblem::HessianTerms(const double* prob, const std::vector<int>& support,
                                   SupportHessian& hessian) const
{
    const int size = static_cast<int>(support.size());
    const int atomCount = AtomCount();
    hessian.fSize = size;
    hessian.fFirst.clear();
    hessian.fLast.clear();
    hessian.fWeight.clear();
    // fRank[j]: the number of support atoms numbered below j.
    fRank.assign(atomCount + 1, 0);
    for (int u = 0; u < size; ++u) {
        ++fRank[support[u] + 1];
    }
    for (int j = 0; j < atomCount; ++j) {
        fRank[j + 1] += fRank[j];
    }
    // Consecutive classes that cover the same run make one term.
    auto addRun = [&hessian](int first, int last, double weight) {
        if (!hessian.fWeight.empty() && hessian.fFirst.back() == first && hessian.fLast.back() == last) {
            hessian.fWeight.back() += weight;
        } else {
            hessian.fFirst.push_back(first);
            hessian.fLast.push_back(last);
            hessian.fWeight.push_back(weight);
        }
    };

    // Left-only class i covers the support atoms whose leading run is longer
    // than i: a trailing run of the support in ascending order of the runs.
    // Its term is the first position of that order with a run longer than i.
    std::vector<int>& order = hessian.fOrder;
    order.resize(size);
    for (int u = 0; u < size; ++u) {
        order[u] = u;
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return fLeftCover[support[a]] < fLeftCover[support[b]];
    });
    // The classes of one term are consecutive: its weight is summed in a
    // register, in class order, from 0 as in memory, and stored once.
    hessian.fTrailWeight.assign(size, 0.0);
    for (int i = 0, k = 0; i < fLeftSize;) {
        while (k < size && fLeftCover[support[order[k]]] <= i) {
            ++k;
        }
        if (k >= size) {
            break;
        }
        const int end = std::min(fLeftSize, fLeftCover[support[order[k]]]);
        double weight = hessian.fTrailWeight[k];
        for (; i < end; ++i) {
            weight += fCount[i] / (prob[i] * prob[i]);
        }
        hessian.fTrailWeight[k] = weight;
    }

    std::vector<int> slot(size, -1), touched;
    hessian.fGroupStart.resize(size);
    for (int c = 0; c <= fCauseCount; ++c) {
        // The atom after the end, when in the support, is a group of its own.
        const int u0 = fRank[fCauseBegin[c]];
        const int u1 = c < fCauseCount ? fRank[fCauseBegin[c + 1]] : size;
        std::fill(hessian.fGroupStart.begin() + u0, hessian.fGroupStart.begin() + u1, u0);
    }
    for (int c = 0; c < fCauseCount; ++c) {
        const int u0 = fRank[fCauseBegin[c]];
        const int u1 = fRank[fCauseBegin[c + 1]];
        // Right-only class i of the cause covers its support atoms whose
        // trailing run starts at or before i: a leading run of them.
        int y = u0;
        for (int i = fRightBegin[c]; i < fIntervalBegin[c]; ++i) {
            while (y < u1 && fRightFrom[support[y]] <= i - fRightBegin[c]) {
                ++y;
            }
            if (y > u0) {
                addRun(u0, y - 1, fCount[i] / (prob[i] * prob[i]));
            }
        }
        // Interval class: the support atoms among its run of atoms. The
        // classes come in ascending order of their left time, so their runs
        // start in ascending order; the runs of one start are made one term
        // each, with slot[last] the term of (start, last) while that start lasts.
        int start = -1;
        for (int i = fIntervalBegin[c]; i < fIntervalEnd[c]; ++i) {
            int k = i - fLeftSize;
            if (fFirstAtom[k] > fLastAtom[k]) {
                continue;
            }
            int first = fRank[fFirstAtom[k]];
            int last = fRank[fLastAtom[k] + 1] - 1;
            if (first > last) {
                continue;
            }
            if (first != start) {
                for (int t : touched) {
                    slot[t] = -1;
                }
                touched.clear();
                start = first;
            }
            const double weight = fCount[i] / (prob[i] * prob[i]);
            if (slot[last] >= 0) {
                hessian.fWeight[slot[last]] += weight;
            } else {
                slot[last] = static_cast<int>(hessian.fWeight.size());
                touched.push_back(last);
                hessian.fFirst.push_back(first);
                hessian.fLast.push_back(last);
                hessian.fWeight.push_back(weight);
            }
        }
        for (int t : touched) {
            slot[t] = -1;
        }
        touched.clear();
    }
    hessian.FinishTerms();
}

void MixtureProblem::CoveringAtoms(std::vector<int>& support) const
{
    support.clear();
    // Per cause, the fewest atoms that meet every run of a right-only or
    // interval class: scanning by the run's last atom, take that last atom
    // whenever the run has not been met yet.
    std::vector<int> latestStart(AtomCount(), -1);
    for (int c = 0; c < fCauseCount; ++c) {
        for (int i = fRightBegin[c]; i < fIntervalEnd[c]; ++i) {
            int k = i - fLeftSize;
            if (fFirstAtom[k] <= fLastAtom[k]) {
                latestStart[fLastAtom[k]] = std::max(latestStart[fLastAtom[k]], fFirstAtom[k]);
            }
        }
        int last = -1;
        for (int j = fCauseBegin[c]; j < fCauseBegin[c + 1]; ++j) {
            if (latestStart[j] >= 0 && latestStart[j] > last) {
                support.push_back(j);
                last = j;
            }
        }
    }
    // Left-only classes: the atom with the longest leading run covers every
    // class that any atom covers.
    int covered = 0;
    for (int j : support) {
        covered = std::max(covered, fLeftCover[j]);
    }
    if (covered < fLeftSize) {
        int best = -1;
        for (int j = 0; j < AtomCount(); ++j) {
            if (best < 0 || fLeftCover[j] > fLeftCover[best]) {
                best = j;
            }
        }
        if (best >= 0) {
            support.insert(std::lower_bound(support.begin(), support.end(), best), best);
        }
    }
}

void MixtureProblem::CauseValues(const double* mass, int cause, const std::vector<int>& index, int size,
                                  std::vector<double>& values) const
{
    values.assign(static_cast<size_t>(size), 0.0);
    int j = fCauseBegin[cause];
    double cumulative = 0.0;
    for (int t = 0; t < fTimeSize; ++t) {
        while (j < fCauseBegin[cause + 1] && fAtoms[j].rightIndex <= t) {
            cumulative += mass[j];
            ++j;
        }
        if (index[t] >= 0) {
            values[index[t]] = cumulative;
        }
    }
}

} // namespace tilmar
