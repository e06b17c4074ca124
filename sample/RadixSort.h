#pragma once
// The sorts of the sample reduction: a stable least-significant-digit radix
// sort on 64-bit keys, and the keys that order times and classes.

#include <cstdint>
#include <vector>

namespace tilmar {

// Sorts `keys` ascending, stably, and moves `payload` along with them when it
// is not empty (it then has as many entries as `keys`). A digit in which all
// keys agree costs no pass. A large array is sorted on `threads` threads (0:
// the machine's cores), in fixed chunks: the same result for any number.
void RadixSort(std::vector<std::uint64_t>& keys, std::vector<std::uint32_t>& payload, int threads = 1);

// A key that orders times as numbers: equal times (-0.0 and 0.0 among them)
// get equal keys, a smaller time a smaller key. Not for a not-a-number.
std::uint64_t TimeKey(double time);
// The time of a key; 0.0 for the key of both zeros.
double KeyTime(std::uint64_t key);

} // namespace tilmar
