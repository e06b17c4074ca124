#include "sample/Reduction.h"

#include "tilmar/InputError.h"
#include "tilmar/Observations.h"
#include "sample/ParallelTasks.h"
#include "sample/RadixSort.h"
#include "sample/SampleRecord.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>

namespace tilmar {

namespace {

// The time array, one entry per present endpoint, as parallel arrays: the key
// of the endpoint's time, where it comes from (2 × record + endpoint, with
// endpoint 0 for left and 1 for right), and, once the grid is known, the
// index of its time in the grid.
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

// A right index is only ever set for a record with a right endpoint, whose
// cause is in 1..K.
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
bool OpensClass(const std::vector<ProcessedRecord>& processed, size_t i)
{
    return i == 0 || Key(processed[i]) != Key(processed[i - 1]);
}

// The records, the endpoints and the time array's runs are taken in chunks
// of this many on threads; a chunk's part of a result goes after those of
// the chunks before it, so that the result is the same for any number of
// threads.
constexpr std::size_t kChunk = std::size_t{1} << 16;

std::size_t Chunks(std::size_t count)
{
    return (count + kChunk - 1) / kChunk;
}

// Runs task(begin, end) over [0, count) in chunks of kChunk on `threads`.
template <typename Task>
void ForChunks(int threads, std::size_t count, const Task& task)
{
    RunTasks(threads, static_cast<int>(Chunks(count)), [&](int c) {
        const std::size_t begin = static_cast<std::size_t>(c) * kChunk;
        task(begin, std::min(count, begin + kChunk));
    });
}

// Sorts by leftIndex, then rightIndex, then cause, moving `order` (the
// records' numbers, when weights must follow them) along. When the three fit
// in one 64-bit key (indices plus 1, cause minus the smallest cause) the
// radix sort orders the keys, on `threads`; otherwise a comparison sort
// orders the records.
void SortClasses(std::vector<ProcessedRecord>& processed, std::vector<std::uint32_t>& order, int timeSize,
                 int threads)
{
    const size_t n = processed.size();
    if (n < 2)
        return;
    int minCause = processed[0].cause;
    int maxCause = minCause;
    for (const ProcessedRecord& entry : processed) {
        minCause = std::min(minCause, entry.cause);
        maxCause = std::max(maxCause, entry.cause);
    }
    const int indexBits = std::bit_width(static_cast<std::uint32_t>(timeSize));
    const int causeBits = std::bit_width(static_cast<std::uint64_t>(std::int64_t{maxCause} - minCause));
    if (2 * indexBits + causeBits > 64) {
        auto less = [](const ProcessedRecord& a, const ProcessedRecord& b) { return Key(a) < Key(b); };
        if (order.empty()) {
            std::sort(processed.begin(), processed.end(), less);
            return;
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return less(processed[a], processed[b]);
        });
        std::vector<ProcessedRecord> sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = processed[order[i]];
        processed.swap(sorted);
        return;
    }

    std::vector<std::uint64_t> keys(n);
    ForChunks(threads, n, [&](std::size_t begin, std::size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const ProcessedRecord& entry = processed[i];
            const std::uint64_t left = static_cast<std::uint32_t>(entry.leftIndex + 1);
            const std::uint64_t right = static_cast<std::uint32_t>(entry.rightIndex + 1);
            const auto cause = static_cast<std::uint64_t>(std::int64_t{entry.cause} - minCause);
            keys[i] = ((left << indexBits | right) << causeBits) | cause;
        }
    });
    RadixSort(keys, order, threads);
    const std::uint64_t causeMask = (std::uint64_t{1} << causeBits) - 1;
    const std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;
    ForChunks(threads, n, [&](std::size_t begin, std::size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const std::uint64_t key = keys[i];
            const std::int64_t cause = minCause + static_cast<std::int64_t>(key & causeMask);
            processed[i] = {static_cast<int>(cause), static_cast<int>(key >> (causeBits + indexBits)) - 1,
                            static_cast<int>((key >> causeBits) & indexMask) - 1};
        }
    });
}

} // namespace

std::size_t ReducedSample::ClassCount() const
{
    std::size_t count = leftOnly.size();
    for (int k = 0; k < causeCount; ++k)
        count += rightOnly[k].size() + interval[k].size();
    return count;
}

namespace {

// Counts the records into reduced and fills the time array: each chunk of
// records counts its endpoints, then writes them from where those of the
// chunks before it end. The total weight is added in record order.
template <typename RecordOf>
TimeArray FillTimes(const RecordOf& record, std::size_t records, const double* weight, ReducedSample& reduced,
                    int threads)
{
    std::vector<std::size_t> start(Chunks(records) + 1, 0);
    std::vector<std::size_t> presentIn(Chunks(records), 0);
    ForChunks(threads, records, [&](std::size_t begin, std::size_t end) {
        std::size_t count = 0, present = 0;
        for (size_t i = begin; i < end; ++i) {
            const ReductionRecord entry = record(i);
            count += (entry.hasLeft ? 1 : 0) + (entry.hasRight ? 1 : 0);
            present += entry.hasLeft || entry.hasRight ? 1 : 0;
        }
        start[begin / kChunk + 1] = count;
        presentIn[begin / kChunk] = present;
    });
    for (const std::size_t present : presentIn)
        reduced.records += present;
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    TimeArray timeArray;
    timeArray.key.resize(start.back());
    timeArray.source.resize(start.back());
    ForChunks(threads, records, [&](std::size_t begin, std::size_t end) {
        std::size_t at = start[begin / kChunk];
        for (size_t i = begin; i < end; ++i) {
            const ReductionRecord entry = record(i);
            const std::uint32_t source = 2 * static_cast<std::uint32_t>(i);
            if (entry.hasLeft) {
                timeArray.key[at] = TimeKey(entry.left);
                timeArray.source[at++] = source;
            }
            if (entry.hasRight) {
                timeArray.key[at] = TimeKey(entry.right);
                timeArray.source[at++] = source + 1;
            }
        }
    });
    if (weight == nullptr) {
        reduced.weight = static_cast<double>(reduced.records);
        return timeArray;
    }
    for (size_t i = 0; i < records; ++i) {
        const ReductionRecord entry = record(i);
        if (entry.hasLeft || entry.hasRight)
            reduced.weight += weight[i];
    }
    return timeArray;
}

// Each run of equal keys in the sorted time array gives the grid one time;
// each endpoint its time's index. The runs are counted per chunk first.
void FillGrid(TimeArray& timeArray, ReducedSample& reduced, int threads)
{
    const size_t endpoints = timeArray.key.size();
    std::vector<std::size_t> runs(Chunks(endpoints) + 1, 0);
    ForChunks(threads, endpoints, [&](std::size_t begin, std::size_t end) {
        std::size_t count = 0;
        for (size_t i = begin; i < end; ++i)
            count += OpensRun(timeArray, i) ? 1 : 0;
        runs[begin / kChunk + 1] = count;
    });
    for (std::size_t c = 1; c < runs.size(); ++c)
        runs[c] += runs[c - 1];
    reduced.time.resize(runs.back());
    timeArray.timeIndex.resize(endpoints);
    ForChunks(threads, endpoints, [&](std::size_t begin, std::size_t end) {
        int run = static_cast<int>(runs[begin / kChunk]) - 1;
        for (size_t i = begin; i < end; ++i) {
            if (OpensRun(timeArray, i)) {
                ++run;
                // The key's time: -0.0 and 0.0 share a key and are kept as 0,
                // so the grid does not depend on the order of the records.
                reduced.time[static_cast<size_t>(run)] = KeyTime(timeArray.key[i]);
            }
            timeArray.timeIndex[i] = run;
        }
    });
}

// Each record's cause and the grid indices of its endpoints. Each record's
// two indices are written by the entries of its own endpoints.
template <typename RecordOf>
std::vector<ProcessedRecord> IndexRecords(const RecordOf& record, std::size_t records, const TimeArray& timeArray,
                                          int threads)
{
    std::vector<ProcessedRecord> processed(records);
    ForChunks(threads, records, [&](std::size_t begin, std::size_t end) {
        for (size_t i = begin; i < end; ++i)
            processed[i] = {record(i).cause, -1, -1};
    });
    ForChunks(threads, timeArray.source.size(), [&](std::size_t begin, std::size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const std::uint32_t source = timeArray.source[i];
            ProcessedRecord& target = processed[source >> 1];
            ((source & 1) == 0 ? target.leftIndex : target.rightIndex) = timeArray.timeIndex[i];
        }
    });
    return processed;
}

// The number of classes of each kind, per cause, in the sorted records.
struct ClassSizes {
    size_t leftOnly = 0;
    std::vector<size_t> rightOnly, interval;
};

ClassSizes CountClasses(const std::vector<ProcessedRecord>& processed, int causeCount)
{
    ClassSizes sizes;
    sizes.rightOnly.resize(static_cast<size_t>(causeCount));
    sizes.interval.resize(static_cast<size_t>(causeCount));
    for (size_t i = 0; i < processed.size(); ++i) {
        if (!OpensClass(processed, i))
            continue;
        const ProcessedRecord& entry = processed[i];
        switch (KindOf(entry)) {
        case ClassKind::None:
            break;
        case ClassKind::LeftOnly:
            ++sizes.leftOnly;
            break;
        case ClassKind::RightOnly:
            ++sizes.rightOnly[static_cast<size_t>(entry.cause - 1)];
            break;
        case ClassKind::Interval:
            ++sizes.interval[static_cast<size_t>(entry.cause - 1)];
            break;
        }
    }
    return sizes;
}

void AllocateClasses(const ClassSizes& sizes, ReducedSample& reduced)
{
    const size_t causes = sizes.rightOnly.size();
    reduced.leftOnly.reserve(sizes.leftOnly);
    reduced.rightOnly.resize(causes);
    reduced.interval.resize(causes);
    for (size_t k = 0; k < causes; ++k) {
        reduced.rightOnly[k].reserve(sizes.rightOnly[k]);
        reduced.interval[k].reserve(sizes.interval[k]);
    }
}

// A record that opens a class appends it; one that continues the class
// counts into the last entry of the same list. order maps the sorted
// records to the weights' rows.
void FillClasses(const std::vector<ProcessedRecord>& processed, const std::vector<std::uint32_t>& order,
                 const double* weight, ReducedSample& reduced)
{
    for (size_t i = 0; i < processed.size(); ++i) {
        const ProcessedRecord& entry = processed[i];
        const bool opens = OpensClass(processed, i);
        const double w = weight != nullptr ? weight[order[i]] : 1.0;
        switch (KindOf(entry)) {
        case ClassKind::None:
            break;
        case ClassKind::LeftOnly:
            if (opens)
                reduced.leftOnly.push_back({entry.leftIndex, w});
            else
                reduced.leftOnly.back().count += w;
            break;
        case ClassKind::RightOnly: {
            auto& list = reduced.rightOnly[static_cast<size_t>(entry.cause - 1)];
            if (opens)
                list.push_back({entry.rightIndex, w});
            else
                list.back().count += w;
            break;
        }
        case ClassKind::Interval: {
            auto& list = reduced.interval[static_cast<size_t>(entry.cause - 1)];
            if (opens)
                list.push_back({entry.leftIndex, entry.rightIndex, w});
            else
                list.back().count += w;
            break;
        }
        }
    }
}

// The reduction, with each record read through `record` (a callable taking
// the record's number), called directly rather than through a function
// object per record: the three passes over the records are the reduction's
// cost at large N.
template <typename RecordOf>
ReducedSample ReduceWith(const RecordOf& record, std::size_t records, const double* weight, int causeCount,
                         const std::function<void(ReductionStep)>& onStep, int threads)
{
    auto step = [&](ReductionStep s) {
        if (onStep)
            onStep(s);
    };
    ReducedSample reduced;
    reduced.causeCount = causeCount;

    step(ReductionStep::CountEndpoints);
    step(ReductionStep::FillTimes);
    threads = records < 2 * kChunk ? 1 : ThreadsFor(threads);
    TimeArray timeArray = FillTimes(record, records, weight, reduced, threads);

    step(ReductionStep::SortTimes);
    RadixSort(timeArray.key, timeArray.source, threads);

    step(ReductionStep::CountGrid);
    step(ReductionStep::FillGrid);
    FillGrid(timeArray, reduced, threads);
    const size_t timeSize = reduced.time.size();
    // The keys are in the grid now: they need not lie beside the records'
    // indices.
    timeArray.key = std::vector<std::uint64_t>();

    step(ReductionStep::IndexRecords);
    std::vector<ProcessedRecord> processed = IndexRecords(record, records, timeArray, threads);
    // The time array has done its work; it need not lie beside the tables.
    timeArray = TimeArray();

    step(ReductionStep::SortClasses);
    std::vector<std::uint32_t> order;
    if (weight != nullptr) {
        order.resize(records);
        std::iota(order.begin(), order.end(), std::uint32_t{0});
    }
    SortClasses(processed, order, static_cast<int>(timeSize), threads);

    step(ReductionStep::CountClasses);
    const ClassSizes sizes = CountClasses(processed, causeCount);

    step(ReductionStep::AllocateClasses);
    AllocateClasses(sizes, reduced);

    step(ReductionStep::FillClasses);
    FillClasses(processed, order, weight, reduced);
    return reduced;
}

} // namespace

ReducedSample Reduce(const ReductionInput& input)
{
    return ReduceWith(input.record, input.records, input.weight, input.causeCount, input.step, 1);
}

ReducedSample ReduceRecords(const SampleRecord* sample, std::size_t N, int K,
                            const std::function<void(ReductionStep)>& step)
{
    auto readRecord = [sample, K](size_t i) {
        const SampleRecord& record = sample[i];
        const bool hasLeft = record.leftFlag >= 0;
        const bool hasRight = record.cause >= 0;
        const bool inDomain = hasRight ? record.cause >= 1 && record.cause <= K : hasLeft;
        if (!inDomain)
            return ReductionRecord{false, false, 0.0, 0.0, record.cause};
        return ReductionRecord{hasLeft, hasRight, record.leftTime, record.rightTime, record.cause};
    };
    return ReduceWith(readRecord, N, nullptr, K, step, 1);
}

ReducedSample ReduceObservations(const Observations& data, int threads)
{
    CheckObservations(data, threads);
    const std::string where = data.source.empty() ? std::string() : data.source + ": ";
    const size_t rows = data.Rows();
    if (rows >= (size_t{1} << 31))
        throw InputError(where + "the data have " + std::to_string(rows) + " rows, more than one solve takes (2^31 - 1); "
                         "reduce them to their distinct (left, right, cause) rows with a count, and give "
                         "the count as the weight");
    const double* weight = data.weight.empty() ? nullptr : data.weight.data();
    auto readRecord = [&data, weight](size_t i) {
        ReductionRecord record{false, false, 0.0, 0.0, data.cause[i]};
        if (weight != nullptr && weight[i] == 0)
            return record;
        const double left = data.left[i];
        const double right = data.right[i];
        record.hasLeft = !std::isnan(left) && left != -INFINITY;
        record.hasRight = !std::isnan(right) && right != INFINITY;
        record.left = left;
        record.right = right;
        if (record.hasLeft && record.hasRight && left == right) {
            // (t-, t]: the double below t, unless that is minus infinity and
            // the event is simply known to have happened by t.
            record.left = std::nextafter(right, -INFINITY);
            record.hasLeft = record.left != -INFINITY;
        }
        return record;
    };
    ReducedSample reduced = ReduceWith(readRecord, rows, weight, data.causeCount, {}, threads);
    if (!std::isfinite(reduced.weight))
        throw InputError(where + "the weights add up to more than a double holds; scale them down (the estimate "
                         "does not change when every weight is multiplied by one number)");
    if (reduced.weight <= 0)
        throw InputError(where + "the data have no row of positive weight: there is nothing to estimate");
    // The solve measures everything against the total weight: a total below
    // the smallest normal double, or a row's share of it that would be, has
    // lost its digits.
    const double smallest = std::numeric_limits<double>::min();
    const std::string unchanged = " (the estimate does not change when every weight is multiplied by one number)";
    if (reduced.weight < smallest)
        throw InputError(where + "the weights add up to " + Shortest(reduced.weight) + ", below the smallest normal "
                         "double, " + Shortest(smallest) + "; scale them up" + unchanged);
    for (size_t i = 0; weight != nullptr && i < rows; ++i)
        if (weight[i] > 0 && weight[i] < smallest * reduced.weight)
            throw InputError(data.RowLabel(i) + ": " + ShowBytes(data.weightName, data.weightName.size()) + " is " +
                             Shortest(weight[i]) + ", below " + Shortest(smallest) + " times the total weight " +
                             Shortest(reduced.weight) + ", too small a share to be told from 0 in double "
                             "precision; write 0 to leave the row out");
    return reduced;
}

std::vector<ReducedSample> ReduceGroups(const Observations& data, int threads)
{
    std::vector<ReducedSample> samples;
    if (data.group.empty()) {
        samples.push_back(ReduceObservations(data, threads));
        return samples;
    }
    CheckObservations(data, threads);
    for (const Observations& part : SplitByGroup(data))
        samples.push_back(ReduceObservations(part, threads));
    return samples;
}

int CauseSupportIndex(const ReducedSample& sample, int k, std::vector<int>& index)
{
    const size_t cause = static_cast<size_t>(k);
    index.assign(sample.time.size(), -1);
    for (const ReducedPoint& e : sample.leftOnly)
        index[static_cast<size_t>(e.timeIndex)] = 0;
    for (const ReducedPoint& e : sample.rightOnly[cause])
        index[static_cast<size_t>(e.timeIndex)] = 0;
    for (const ReducedInterval& e : sample.interval[cause]) {
        index[static_cast<size_t>(e.leftIndex)] = 0;
        index[static_cast<size_t>(e.rightIndex)] = 0;
    }
    // The marked times numbered in order, without a branch per time.
    int size = 0;
    for (int& position : index) {
        const int marked = position == 0 ? 1 : 0;
        position = marked != 0 ? size : -1;
        size += marked;
    }
    return size;
}

} // namespace tilmar
