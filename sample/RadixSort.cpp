#include "sample/RadixSort.h"

#include <bit>
#include <cstddef>

namespace {

constexpr int kDigitBits = 8;
constexpr int kDigits = (64 + kDigitBits - 1) / kDigitBits;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr std::uint64_t kDigitMask = kBuckets - 1;

std::size_t Digit(std::uint64_t key, int digit)
{
    return static_cast<std::size_t>((key >> (digit * kDigitBits)) & kDigitMask);
}

} // namespace

void RadixSort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& payload)
{
    const std::size_t n = keys.size();
    if (n < 2)
        return;
    // One pass counts every digit.
    std::vector<std::size_t> counts(kDigits * kBuckets, 0);
    for (const std::uint64_t key : keys) {
        for (int d = 0; d < kDigits; ++d)
            ++counts[d * kBuckets + Digit(key, d)];
    }
    std::vector<std::uint64_t> keyBuffer;
    std::vector<std::uint32_t> payloadBuffer;
    for (int d = 0; d < kDigits; ++d) {
        std::size_t* start = counts.data() + d * kBuckets;
        if (start[Digit(keys[0], d)] == n)
            continue;
        std::size_t at = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t count = start[b];
            start[b] = at;
            at += count;
        }
        keyBuffer.resize(n);
        if (payload.empty()) {
            for (const std::uint64_t key : keys)
                keyBuffer[start[Digit(key, d)]++] = key;
        } else {
            payloadBuffer.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t key = keys[i];
                const std::size_t to = start[Digit(key, d)]++;
                keyBuffer[to] = key;
                payloadBuffer[to] = payload[i];
            }
            payload.swap(payloadBuffer);
        }
        keys.swap(keyBuffer);
    }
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
