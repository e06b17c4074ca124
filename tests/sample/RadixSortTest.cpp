#include "sample/RadixSort.h"
#include "sample/Reduction.h"
#include "sample/SampleRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

using namespace tilmar;

namespace {

TEST(TimeKey, OrdersTimesAsNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> ascending = {-inf, -1e308, -2.5, -1, -1e-300, -tiny, 0.0,
                                           tiny, 1e-300,  1,      2.5, 1e308, inf};
    for (size_t i = 1; i < ascending.size(); ++i)
        EXPECT_LT(TimeKey(ascending[i - 1]), TimeKey(ascending[i])) << ascending[i];
    EXPECT_EQ(TimeKey(-0.0), TimeKey(0.0));
    for (double time : ascending)
        EXPECT_EQ(KeyTime(TimeKey(time)), time);
    EXPECT_FALSE(std::signbit(KeyTime(TimeKey(-0.0))));
}

// Keys that differ in every digit, in a few digits only, or not at all; the
// payload shows that equal keys keep their order.
TEST(RadixSort, SortsStablyWithItsPayload)
{
    std::mt19937_64 random(7);
    for (const std::uint64_t mask :
         {~std::uint64_t{0}, std::uint64_t{0xff00000000ff}, std::uint64_t{0}}) {
        std::vector<std::uint64_t> keys(5000);
        for (std::uint64_t& key : keys)
            key = (random() & mask) | std::uint64_t{0x1234} << 48;
        std::vector<std::uint32_t> payload(keys.size());
        std::iota(payload.begin(), payload.end(), 0);

        std::vector<std::uint32_t> expected = payload;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        const std::vector<std::uint64_t> original = keys;
        RadixSort(keys, payload);
        EXPECT_EQ(payload, expected);
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(keys[i], original[expected[i]]);
    }
}

// Enough keys for the split by the highest bits and the groups sorted on
// their own: keys spread evenly, crowded in a few high values (as times'
// exponents are) with a large run of one equal key, and all but a few equal;
// with and without a payload. The order is std::stable_sort's.
TEST(RadixSort, SplitSortsLargeArraysStably)
{
    std::mt19937_64 random(11);
    const size_t n = 300000;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint64_t> keys(n);
        for (std::uint64_t& key : keys) {
            if (kind == 0) {
                key = random() >> 19; // 45 bits, as class keys
            } else if (kind == 1) {
                const std::uint64_t exponent = 0x3f0 + random() % 12;
                key = random() % 5 == 0 ? std::uint64_t{1} << 63
                                        : (std::uint64_t{1} << 63) | exponent << 52 | (random() >> 12);
            } else {
                key = random() % 1000 == 0 ? random() : 42;
            }
        }
        for (const bool carried : {true, false}) {
            std::vector<std::uint32_t> payload;
            std::vector<std::uint32_t> expected(n);
            std::iota(expected.begin(), expected.end(), 0);
            if (carried)
                payload = expected;
            std::stable_sort(expected.begin(), expected.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
            std::vector<std::uint64_t> sorted = keys;
            RadixSort(sorted, payload);
            if (carried)
                ASSERT_EQ(payload, expected) << "kind " << kind;
            else
                ASSERT_TRUE(payload.empty());
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(sorted[i], keys[expected[i]]) << "kind " << kind << " at " << i;
        }
    }
}

// With causes as far apart as an int allows and more grid times than fit
// beside them in one key, the classes are ordered by comparisons: the tables
// must be those of the same sample with a single left-only cause.
TEST(RadixSort, WideCauseRangeGivesTheSameTables)
{
    std::vector<SampleRecord> narrow, wide;
    for (int i = 0; i < 70000; ++i) {
        // Right-only records of causes 1 and 2 among left-only ones.
        const SampleRecord record = i % 3 == 0 ? SampleRecord{0, i + 0.5, -1, 1 + i % 2}
                                               : SampleRecord{double(i), 0, 0, -1};
        narrow.push_back(record);
        wide.push_back(record);
        if (record.cause < 0 && i % 2 == 0)
            wide.back().cause = INT_MIN;
    }
    const ReducedSample a = ReduceRecords(narrow.data(), narrow.size(), 2);
    const ReducedSample b = ReduceRecords(wide.data(), wide.size(), 2);
    ASSERT_EQ(a.time, b.time);
    ASSERT_EQ(a.leftOnly.size(), b.leftOnly.size());
    for (size_t e = 0; e < a.leftOnly.size(); ++e) {
        ASSERT_EQ(a.leftOnly[e].timeIndex, b.leftOnly[e].timeIndex);
        ASSERT_EQ(a.leftOnly[e].count, b.leftOnly[e].count);
    }
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(a.rightOnly[k].size(), b.rightOnly[k].size());
        for (size_t e = 0; e < a.rightOnly[k].size(); ++e) {
            ASSERT_EQ(a.rightOnly[k][e].timeIndex, b.rightOnly[k][e].timeIndex);
            ASSERT_EQ(a.rightOnly[k][e].count, b.rightOnly[k][e].count);
        }
        EXPECT_TRUE(a.interval[k].empty() && b.interval[k].empty());
    }
}

} // namespace
