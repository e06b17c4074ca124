#include "model/CCRICsolver.h"

#include "engine/Progress.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace {

// One present endpoint of a record.
struct TimeEntry {
    double time;
    int record;
    int endpoint; // 0 left, 1 right
    int timeIndex;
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

// After the sort, each distinct time is one run; equality is exact, so -0.0
// and 0.0 are one time.
bool OpensRun(const TimeEntry* timeArray, int i)
{
    return i == 0 || timeArray[i].time != timeArray[i - 1].time;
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
    auto timeArray = std::make_unique<TimeEntry[]>(static_cast<size_t>(timeSize));
    int filled = 0;
    for (int i = 0; i < N; ++i) {
        if (!InDomain(sample[i], K))
            continue;
        if (HasLeft(sample[i]))
            timeArray[filled++] = {sample[i].leftTime, i, 0, -1};
        if (HasRight(sample[i]))
            timeArray[filled++] = {sample[i].rightTime, i, 1, -1};
    }

    ProgressLine("Sorting time array");
    std::sort(timeArray.get(), timeArray.get() + timeSize,
              [](const TimeEntry& a, const TimeEntry& b) { return a.time < b.time; });

    ProgressLine("Determining fTimeSize");
    fTimeSize = 0;
    for (int i = 0; i < timeSize; ++i) {
        if (OpensRun(timeArray.get(), i))
            ++fTimeSize;
    }

    ProgressLine("Filling fTime array");
    fTime = std::make_unique<double[]>(static_cast<size_t>(fTimeSize));
    int run = -1;
    for (int i = 0; i < timeSize; ++i) {
        if (OpensRun(timeArray.get(), i)) {
            ++run;
            fTime[run] = timeArray[i].time;
        }
        timeArray[i].timeIndex = run;
    }

    ProgressLine("Filling processedSample array");
    auto processedSample = std::make_unique<ProcessedRecord[]>(static_cast<size_t>(N));
    for (int i = 0; i < N; ++i)
        processedSample[i] = {sample[i].cause, -1, -1};
    for (int i = 0; i < timeSize; ++i) {
        const TimeEntry& entry = timeArray[i];
        ProcessedRecord& record = processedSample[entry.record];
        (entry.endpoint == 0 ? record.leftIndex : record.rightIndex) = entry.timeIndex;
    }

    ProgressLine("Sorting processedSample array");
    std::sort(processedSample.get(), processedSample.get() + N,
              [](const ProcessedRecord& a, const ProcessedRecord& b) { return Key(a) < Key(b); });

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
        const int c = entry.cause - 1;
        switch (KindOf(entry)) {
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
    timeArray.reset();
    processedSample.reset();

    ProgressLine("CCRICsolver::SetSample(..) left");
}

void CCRICsolver::FindPositions()
{
    const size_t causes = static_cast<size_t>(fDistCount);
    fNkiPosition = std::make_unique<std::unique_ptr<int[]>[]>(causes);
    fNkijPosition = std::make_unique<std::unique_ptr<int[]>[]>(causes);
    for (int k = 0; k < fDistCount; ++k) {
        const int* index = fDistIndex[k].get();
        fNkiPosition[k] = std::make_unique<int[]>(static_cast<size_t>(fNkiSize[k]));
        for (int e = 0; e < fNkiSize[k]; ++e)
            fNkiPosition[k][e] = index[fNki[k][e].timeIndex];
        fNkijPosition[k] = std::make_unique<int[]>(2 * static_cast<size_t>(fNkijSize[k]));
        int* pair = fNkijPosition[k].get();
        for (int e = 0; e < fNkijSize[k]; ++e) {
            *pair++ = index[fNkij[k][e].leftIndex];
            *pair++ = index[fNkij[k][e].rightIndex];
        }
    }
    fNiPosition = std::make_unique<int[]>(causes * static_cast<size_t>(fNiSize));
    int* position = fNiPosition.get();
    for (int e = 0; e < fNiSize; ++e) {
        for (int k = 0; k < fDistCount; ++k)
            *position++ = fDistIndex[k][fNi[e].timeIndex];
    }
}
