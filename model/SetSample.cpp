#include "model/CCRICsolver.h"

#include "text/Progress.h"
#include "sample/RadixSort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The time array, one entry per present endpoint, as parallel arrays: the key
// of the endpoint's time, where it comes from (2 × record + endpoint, with
// endpoint 0 for left and 1 for right), and, once the grid is known, the
// index of its time in fTime.
struct TimeArray {
    std::vector<std::uint64_t> key;
    std::vector<std::uint32_t> source;
    std::vector<int> timeIndex;
};

// A record with its endpoints replaced by grid indices (-1 when absent).
struct ProcessedRecord {
    int cause;
    int leftIndex;
    int rightIndex;
};

enum class ClassKind { None, LeftOnly, RightOnly, Interval };

bool HasLeft(const SampleRecord& record)
{
    return record.leftFlag >= 0;
}

bool HasRight(const SampleRecord& record)
{
    return record.cause >= 0;
}

// A record the model can use: at least one endpoint, and a cause in 1..K
// wherever there is a right endpoint. The reader lets no other record through;
// should one come, it is left out of the grid, the classes and the sample
// size, so that no per-cause array is indexed by a cause it lacks.
bool InDomain(const SampleRecord& record, int K)
{
    if (HasRight(record))
        return record.cause >= 1 && record.cause <= K;
    return HasLeft(record);
}

// A right index is only ever set for a record in the domain, so the cause of
// a RightOnly or Interval class is always in 1..K.
ClassKind KindOf(const ProcessedRecord& entry)
{
    if (entry.leftIndex < 0)
        return entry.rightIndex < 0 ? ClassKind::None : ClassKind::RightOnly;
    return entry.rightIndex < 0 ? ClassKind::LeftOnly : ClassKind::Interval;
}

// After the sort, each distinct time is one run. Equal keys are equal times,
// so -0.0 and 0.0 are one time.
bool OpensRun(const TimeArray& timeArray, size_t i)
{
    return i == 0 || timeArray.key[i] != timeArray.key[i - 1];
}

auto Key(const ProcessedRecord& entry)
{
    return std::tie(entry.leftIndex, entry.rightIndex, entry.cause);
}

// After the sort, each distinct (leftIndex, rightIndex, cause) is one run.
bool OpensClass(const ProcessedRecord* processedSample, int i)
{
    return i == 0 || Key(processedSample[i]) != Key(processedSample[i - 1]);
}

// Sorts by leftIndex, then rightIndex, then cause. When the three fit in one
// 64-bit key (indices plus 1, cause minus the smallest cause) the radix sort
// orders the keys; otherwise a comparison sort orders the records.
void SortClasses(ProcessedRecord* processedSample, int N, int timeSize)
{
    if (N < 2)
        return;
    int minCause = processedSample[0].cause;
    int maxCause = minCause;
    for (int i = 1; i < N; ++i) {
        minCause = std::min(minCause, processedSample[i].cause);
        maxCause = std::max(maxCause, processedSample[i].cause);
    }
    const int indexBits = std::bit_width(static_cast<std::uint32_t>(timeSize));
    const int causeBits =
        std::bit_width(static_cast<std::uint64_t>(std::int64_t{maxCause} - minCause));
    if (2 * indexBits + causeBits > 64) {
        std::sort(processedSample, processedSample + N,
                  [](const ProcessedRecord& a, const ProcessedRecord& b) {
                      return Key(a) < Key(b);
                  });
        return;
    }

    std::vector<std::uint64_t> keys(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i) {
        const ProcessedRecord& entry = processedSample[i];
        const std::uint64_t left = static_cast<std::uint32_t>(entry.leftIndex + 1);
        const std::uint64_t right = static_cast<std::uint32_t>(entry.rightIndex + 1);
        const auto cause = static_cast<std::uint64_t>(std::int64_t{entry.cause} - minCause);
        keys[i] = ((left << indexBits | right) << causeBits) | cause;
    }
    std::vector<std::uint32_t> noPayload;
    RadixSort(keys, noPayload);
    const std::uint64_t causeMask = (std::uint64_t{1} << causeBits) - 1;
    const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
    for (int i = 0; i < N; ++i) {
        const std::uint64_t key = keys[i];
        const std::int64_t cause = minCause + static_cast<std::int64_t>(key & causeMask);
        processedSample[i] = {static_cast<int>(cause),
                              static_cast<int>(key >> (causeBits + indexBits)) - 1,
                              static_cast<int>((key >> causeBits) & indexMask) - 1};
    }
}

} // namespace

void CCRICsolver::SetSample(const SampleRecord* sample, int N, int K)
{
    ProgressLine("CCRICsolver::SetSample(..) entered");
    fDistCount = K;

    ProgressLine("Determining timeSize");
    int timeSize = 0;
    int used = 0;
    for (int i = 0; i < N; ++i) {
        if (!InDomain(sample[i], K))
            continue;
        ++used;
        timeSize += HasLeft(sample[i]) ? 1 : 0;
        timeSize += HasRight(sample[i]) ? 1 : 0;
    }

    ProgressLine("Filling time array");
    TimeArray timeArray;
    timeArray.key.reserve(static_cast<size_t>(timeSize));
    timeArray.source.reserve(static_cast<size_t>(timeSize));
    for (int i = 0; i < N; ++i) {
        if (!InDomain(sample[i], K))
            continue;
        const std::uint32_t source = 2 * static_cast<std::uint32_t>(i);
        if (HasLeft(sample[i])) {
            timeArray.key.push_back(TimeKey(sample[i].leftTime));
            timeArray.source.push_back(source);
        }
        if (HasRight(sample[i])) {
            timeArray.key.push_back(TimeKey(sample[i].rightTime));
            timeArray.source.push_back(source + 1);
        }
    }

    ProgressLine("Sorting time array");
    RadixSort(timeArray.key, timeArray.source);

    ProgressLine("Determining fTimeSize");
    const size_t endpoints = timeArray.key.size();
    fTimeSize = 0;
    for (size_t i = 0; i < endpoints; ++i) {
        if (OpensRun(timeArray, i))
            ++fTimeSize;
    }

    // Each run of equal keys gives the grid one time.
    ProgressLine("Filling fTime array");
    fTime = std::make_unique<double[]>(static_cast<size_t>(fTimeSize));
    timeArray.timeIndex.resize(endpoints);
    int run = -1;
    for (size_t i = 0; i < endpoints; ++i) {
        if (OpensRun(timeArray, i)) {
            ++run;
            // The key's time: -0.0 and 0.0 share a key and are kept as 0,
            // so the tables do not depend on the order of the records.
            fTime[run] = KeyTime(timeArray.key[i]);
        }
        timeArray.timeIndex[i] = run;
    }

    ProgressLine("Filling processedSample array");
    auto processedSample = std::make_unique<ProcessedRecord[]>(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        processedSample[i] = {sample[i].cause, -1, -1};
    for (size_t i = 0; i < endpoints; ++i) {
        const std::uint32_t source = timeArray.source[i];
        ProcessedRecord& record = processedSample[source >> 1];
        ((source & 1) == 0 ? record.leftIndex : record.rightIndex) = timeArray.timeIndex[i];
    }
    // The time array has done its work; it need not lie beside the tables.
    timeArray = TimeArray();

    ProgressLine("Sorting processedSample array");
    SortClasses(processedSample.get(), N, fTimeSize);

    ProgressLine("Determining fNiSize, fNkiSize, fNkijSize");
    const size_t causes = static_cast<size_t>(K);
    fNiSize = 0;
    fNkiSize = std::make_unique<int[]>(causes);
    fNkijSize = std::make_unique<int[]>(causes);
    for (int i = 0; i < N; ++i) {
        if (!OpensClass(processedSample.get(), i))
            continue;
        const ProcessedRecord& entry = processedSample[i];
        switch (KindOf(entry)) {
        case ClassKind::None:
            break;
        case ClassKind::LeftOnly:
            ++fNiSize;
            break;
        case ClassKind::RightOnly:
            ++fNkiSize[entry.cause - 1];
            break;
        case ClassKind::Interval:
            ++fNkijSize[entry.cause - 1];
            break;
        }
    }

    ProgressLine("Allocating fNi, fNki, fNkij arrays");
    fNi = std::make_unique<PointCount[]>(static_cast<size_t>(fNiSize));
    fNki = std::make_unique<std::unique_ptr<PointCount[]>[]>(causes);
    fNkij = std::make_unique<std::unique_ptr<IntervalCount[]>[]>(causes);
    for (int k = 0; k < K; ++k) {
        fNki[k] = std::make_unique<PointCount[]>(static_cast<size_t>(fNkiSize[k]));
        fNkij[k] = std::make_unique<IntervalCount[]>(static_cast<size_t>(fNkijSize[k]));
    }

    // A record that opens a class appends it with count 1; one that continues
    // the class counts into the last entry of the same list.
    ProgressLine("Filling fNi, fNki, fNkij arrays");
    fNiSize = 0;
    std::fill_n(fNkiSize.get(), K, 0);
    std::fill_n(fNkijSize.get(), K, 0);
    for (int i = 0; i < N; ++i) {
        const ProcessedRecord& entry = processedSample[i];
        const bool opens = OpensClass(processedSample.get(), i);
        const ClassKind kind = KindOf(entry);
        // Only a class with a right endpoint has its cause in 1..K; any other
        // cause may be any negative int.
        const bool hasCause = kind == ClassKind::RightOnly || kind == ClassKind::Interval;
        const int c = hasCause ? entry.cause - 1 : 0;
        switch (kind) {
        case ClassKind::None:
            break;
        case ClassKind::LeftOnly:
            if (opens)
                fNi[fNiSize++] = {entry.leftIndex, 1};
            else
                ++fNi[fNiSize - 1].count;
            break;
        case ClassKind::RightOnly:
            if (opens)
                fNki[c][fNkiSize[c]++] = {entry.rightIndex, 1};
            else
                ++fNki[c][fNkiSize[c] - 1].count;
            break;
        case ClassKind::Interval:
            if (opens)
                fNkij[c][fNkijSize[c]++] = {entry.leftIndex, entry.rightIndex, 1};
            else
                ++fNkij[c][fNkijSize[c] - 1].count;
            break;
        }
    }

    // The total is left free unless some left-only observation lies at the
    // last grid time; with no left-only observation at all it is free too.
    fSampleSize = used;
    fTolerance = fSampleSize * fAccuracy;
    fNeedLagrangian = fNiSize == 0 || fNi[fNiSize - 1].timeIndex < fTimeSize - 1;
    ProgressLine(std::string("fNeedLagrangian: ") + (fNeedLagrangian ? "1" : "0"));

    // The support of a cause: every left-only time and the times of its own
    // classes; fDistIndex ranks it in ascending time.
    ProgressLine("Calculating fDistIndex, fDistSize");
    fDistIndex = std::make_unique<std::unique_ptr<int[]>[]>(causes);
    fDistSize = std::make_unique<int[]>(causes);
    for (int k = 0; k < K; ++k) {
        fDistIndex[k] = std::make_unique<int[]>(static_cast<size_t>(fTimeSize));
        int* index = fDistIndex[k].get();
        std::fill_n(index, fTimeSize, -1);
        for (int e = 0; e < fNiSize; ++e)
            index[fNi[e].timeIndex] = 0;
        for (int e = 0; e < fNkiSize[k]; ++e)
            index[fNki[k][e].timeIndex] = 0;
        for (int e = 0; e < fNkijSize[k]; ++e) {
            index[fNkij[k][e].leftIndex] = 0;
            index[fNkij[k][e].rightIndex] = 0;
        }
        fDistSize[k] = 0;
        for (int j = 0; j < fTimeSize; ++j) {
            if (index[j] == 0)
                index[j] = fDistSize[k]++;
        }
    }
    FindPositions();

    ProgressLine("Writing tables to fOutput");
    WriteTables();

    ProgressLine("Freeing local arrays");
    processedSample.reset();

    ProgressLine("CCRICsolver::SetSample(..) left");
}

void CCRICsolver::FindPositions()
{
    const size_t causes = static_cast<size_t>(fDistCount);
    fNkiTerm = std::make_unique<std::unique_ptr<PointTerm[]>[]>(causes);
    fNkijTerm = std::make_unique<std::unique_ptr<IntervalTerm[]>[]>(causes);
    for (int k = 0; k < fDistCount; ++k) {
        const int* index = fDistIndex[k].get();
        fNkiTerm[k] = std::make_unique<PointTerm[]>(static_cast<size_t>(fNkiSize[k]));
        for (int e = 0; e < fNkiSize[k]; ++e)
            fNkiTerm[k][e] = {index[fNki[k][e].timeIndex], fNki[k][e].count};
        fNkijTerm[k] = std::make_unique<IntervalTerm[]>(static_cast<size_t>(fNkijSize[k]));
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const IntervalCount& entry = fNkij[k][e];
            fNkijTerm[k][e] = {index[entry.leftIndex], index[entry.rightIndex], entry.count};
        }
    }
    fNiTerm = std::make_unique<int[]>((causes + 1) * static_cast<size_t>(fNiSize));
    int* term = fNiTerm.get();
    for (int e = 0; e < fNiSize; ++e) {
        *term++ = fNi[e].count;
        for (int k = 0; k < fDistCount; ++k)
            *term++ = fDistIndex[k][fNi[e].timeIndex];
    }
}
