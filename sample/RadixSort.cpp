#include "sample/RadixSort.h"

#include "sample/ParallelTasks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

namespace tilmar {

namespace {

constexpr int kDigitBits = 8;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kDigitMask = kBuckets - 1;

// The first pass splits the keys by their highest differing bits, from
// kFewestTopBits to kTopBits of them, into groups; each group is then sorted
// on its own, in cache when it is small. Below kSplitAt keys the whole array
// is one group.
constexpr int kFewestTopBits = 8;
constexpr int kTopBits = 16;
constexpr std::size_t kSplitAt = std::size_t{1} << 17;
// A group that fits the cache, with its payload and scratch.
constexpr std::size_t kCachedGroup = std::size_t{1} << 14;
// Groups this small are sorted by insertion.
constexpr std::size_t kInsertionAt = 32;

std::size_t Digit(std::uint64_t key, int digit)
{
    return static_cast<std::size_t>((key >> (digit * kDigitBits)) & kDigitMask);
}

// Sorts keys[0, n) stably by their bits below `bits` (the keys agree in all
// higher bits), moving payload[0, n) along when `payload` is not null;
// keyScratch and payloadScratch hold n entries each. Least significant digit
// first; a digit in which all keys agree costs no pass. The result ends in
// keys and payload.
void SortLowBits(std::uint64_t* keys, std::uint32_t* payload, std::size_t n, int bits,
                 std::uint64_t* keyScratch, std::uint32_t* payloadScratch, std::size_t* counts)
{
    if (n < 2 || bits == 0)
        return;
    if (n <= kInsertionAt) {
        // Stable: a key moves only past larger ones.
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint64_t key = keys[i];
            const std::uint32_t carried = payload != nullptr ? payload[i] : 0;
            std::size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                if (payload != nullptr)
                    payload[j] = payload[j - 1];
            }
            keys[j] = key;
            if (payload != nullptr)
                payload[j] = carried;
        }
        return;
    }
    const int digits = (bits + kDigitBits - 1) / kDigitBits;
    std::fill(counts, counts + digits * kBuckets, std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t key = keys[i];
        for (int d = 0; d < digits; ++d)
            ++counts[d * kBuckets + Digit(key, d)];
    }
    std::uint64_t* from = keys;
    std::uint64_t* to = keyScratch;
    std::uint32_t* payloadFrom = payload;
    std::uint32_t* payloadTo = payloadScratch;
    for (int d = 0; d < digits; ++d) {
        std::size_t* start = counts + d * kBuckets;
        if (start[Digit(from[0], d)] == n)
            continue;
        std::size_t at = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t count = start[b];
            start[b] = at;
            at += count;
        }
        if (payload == nullptr) {
            for (std::size_t i = 0; i < n; ++i)
                to[start[Digit(from[i], d)]++] = from[i];
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t place = start[Digit(from[i], d)]++;
                to[place] = from[i];
                payloadTo[place] = payloadFrom[i];
            }
            std::swap(payloadFrom, payloadTo);
        }
        std::swap(from, to);
    }
    if (from != keys) {
        std::copy(from, from + n, keys);
        if (payload != nullptr)
            std::copy(payloadFrom, payloadFrom + n, payload);
    }
}

// Below this many keys a sort stays on one thread; a task of the groups'
// sorts takes about this many keys.
constexpr std::size_t kChunk = std::size_t{1} << 16;

// One stable pass: keys[0, n) into `to` ordered by the bits of `(key >>
// shift) & mask` (mask + 1 buckets), payload along when not null. The keys
// are cut into one chunk per thread; each counts its keys by bucket, and
// writes them after those of every smaller bucket and of the same bucket in
// earlier chunks. A stable order is unique, so the result is the same for
// any number of threads. Returns the start of each bucket in `to`, and its
// end after the last.
std::vector<std::size_t> StablePass(const std::uint64_t* keys, const std::uint32_t* payload, std::size_t n,
                                    int shift, std::uint64_t mask, std::uint64_t* to, std::uint32_t* payloadTo,
                                    int threads)
{
    const std::size_t buckets = static_cast<std::size_t>(mask) + 1;
    const std::size_t chunks = static_cast<std::size_t>(threads);
    const std::size_t chunk = (n + chunks - 1) / chunks;
    std::vector<std::size_t> counts(chunks * buckets, 0);
    RunTasks(threads, static_cast<int>(chunks), [&](int c) {
        std::size_t* count = counts.data() + static_cast<std::size_t>(c) * buckets;
        const std::size_t end = std::min(n, (static_cast<std::size_t>(c) + 1) * chunk);
        for (std::size_t i = static_cast<std::size_t>(c) * chunk; i < end; ++i)
            ++count[(keys[i] >> shift) & mask];
    });
    std::vector<std::size_t> start(buckets + 1, 0);
    std::size_t at = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        start[b] = at;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t count = counts[c * buckets + b];
            counts[c * buckets + b] = at;
            at += count;
        }
    }
    start[buckets] = at;
    RunTasks(threads, static_cast<int>(chunks), [&](int c) {
        std::size_t* next = counts.data() + static_cast<std::size_t>(c) * buckets;
        const std::size_t end = std::min(n, (static_cast<std::size_t>(c) + 1) * chunk);
        for (std::size_t i = static_cast<std::size_t>(c) * chunk; i < end; ++i) {
            const std::size_t place = next[(keys[i] >> shift) & mask]++;
            to[place] = keys[i];
            if (payload != nullptr)
                payloadTo[place] = payload[i];
        }
    });
    return start;
}

// The fewest top bits, from kFewestTopBits to kTopBits of the `bits` in
// which the keys differ, that leave at least half the keys in groups that fit
// the cache.
int SplitTopBits(const std::vector<std::uint64_t>& keys, int bits)
{
    std::vector<std::size_t> fine(std::size_t{1} << kTopBits, 0);
    for (const std::uint64_t key : keys)
        ++fine[(key >> (bits - kTopBits)) & (fine.size() - 1)];
    for (int t = kFewestTopBits; t < kTopBits; ++t) {
        const std::size_t merged = std::size_t{1} << (kTopBits - t);
        std::size_t cached = 0;
        for (std::size_t g = 0; g < fine.size(); g += merged) {
            std::size_t size = 0;
            for (std::size_t f = g; f < g + merged; ++f)
                size += fine[f];
            cached += size <= kCachedGroup ? size : 0;
        }
        if (2 * cached >= keys.size())
            return t;
    }
    return kTopBits;
}

// The groups (group g from start[g] to start[g + 1]) in runs of about kChunk
// keys: run r holds the groups from the r-th entry to the next.
std::vector<std::size_t> GroupRuns(const std::vector<std::size_t>& start)
{
    const std::size_t groups = start.size() - 1;
    std::vector<std::size_t> runStart(1, 0);
    for (std::size_t g = 0, size = 0; g < groups; ++g) {
        size += start[g + 1] - start[g];
        if (size >= kChunk || g + 1 == groups) {
            runStart.push_back(g + 1);
            size = 0;
        }
    }
    return runStart;
}

} // namespace

void RadixSort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& payload, int threads)
{
    const std::size_t n = keys.size();
    if (n < 2)
        return;
    // Only the bits in which some keys differ order them.
    std::uint64_t differ = 0;
    for (const std::uint64_t key : keys)
        differ |= key ^ keys[0];
    if (differ == 0)
        return;
    const int bits = std::bit_width(differ);
    const bool carried = !payload.empty();
    threads = n < 2 * kChunk ? 1 : ThreadsFor(threads);
    std::vector<std::uint64_t> keyBuffer(n);
    std::vector<std::uint32_t> payloadBuffer(carried ? n : 0);
    if (n < kSplitAt || bits <= kTopBits) {
        // Too few keys, or too few bits, to gain by a split.
        if (threads == 1) {
            std::vector<std::size_t> counts(kDigits * kBuckets);
            SortLowBits(keys.data(), carried ? payload.data() : nullptr, n, bits, keyBuffer.data(),
                        carried ? payloadBuffer.data() : nullptr, counts.data());
            return;
        }
        // Least significant digit first, each digit one stable pass.
        for (int shift = 0; shift < bits; shift += kDigitBits) {
            StablePass(keys.data(), carried ? payload.data() : nullptr, n, shift, kDigitMask, keyBuffer.data(),
                       carried ? payloadBuffer.data() : nullptr, threads);
            keys.swap(keyBuffer);
            if (carried)
                payload.swap(payloadBuffer);
        }
        return;
    }
    // The split: a stable pass by bits [shift, bits) into keyBuffer, which
    // orders the groups; then each group by its bits below shift, with the
    // group's own stretch of the input arrays as scratch. Keys of a group
    // agree in every bit from shift up, so that is the whole order, and
    // equal keys keep their order through both. The fewest top bits are
    // taken that leave at least half the keys in groups that fit the cache
    // (few groups keep the split's writes together; the times' exponents
    // crowd them into a few values, so times need the most).
    const int top = SplitTopBits(keys, bits);
    const int shift = bits - top;
    const std::size_t groups = std::size_t{1} << top;
    const std::vector<std::size_t> start =
        StablePass(keys.data(), carried ? payload.data() : nullptr, n, shift, groups - 1, keyBuffer.data(),
                   carried ? payloadBuffer.data() : nullptr, threads);
    // The groups in runs of about kChunk keys, a run a task: each group is
    // sorted on its own, so the order does not depend on the runs.
    const std::vector<std::size_t> runStart = GroupRuns(start);
    RunTasks(threads, static_cast<int>(runStart.size() - 1), [&](int r) {
        std::vector<std::size_t> counts(kDigits * kBuckets);
        for (std::size_t g = runStart[static_cast<std::size_t>(r)]; g < runStart[static_cast<std::size_t>(r) + 1];
             ++g) {
            const std::size_t from = start[g];
            const std::size_t size = start[g + 1] - from;
            SortLowBits(keyBuffer.data() + from, carried ? payloadBuffer.data() + from : nullptr, size, shift,
                        keys.data() + from, carried ? payload.data() + from : nullptr, counts.data());
        }
    });
    keys.swap(keyBuffer);
    if (carried)
        payload.swap(payloadBuffer);
}

std::uint64_t TimeKey(double time)
{
    // The bits of a non-negative double order like the number; those of a
    // negative one in reverse. Flipping the sign bit of the first and every
    // bit of the second gives one unsigned order for all.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(time == 0 ? 0.0 : time);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double KeyTime(std::uint64_t key)
{
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

} // namespace tilmar
