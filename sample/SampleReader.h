#pragma once
// The sample file: whitespace-separated numbers, N and K, then N records of
// leftTime, rightTime (decimal numbers), leftFlag and cause (integers), in
// the grammar of frontend/DecimalNumber.h. Nothing after the N-th record is
// examined.

#include "tilmar/Observations.h"
#include "sample/SampleRecord.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace tilmar {

// The reader takes its input from the stream in blocks of this many bytes.
inline constexpr std::size_t kSampleReadBlock = 1 << 18;
// The records the array holds before it first grows (1.5 MB).
inline constexpr std::size_t kSampleFirstRecords = 1 << 16;

// The bytes still to come from `in`; 0 when the stream cannot tell (a pipe).
std::size_t BytesLeft(std::istream& in);

// Reads the header and the N records into `sample` (replacing its content).
// On failure returns false with `error` naming the record (1-based, or the
// header) and the field and saying what is wrong: the input ends early, a
// number is malformed or out of range, N or K is negative, K is above
// kMaxCauses; with `refuseMore`, also when anything but white space follows
// the N-th record. The message does not name the input; the caller adds that.
bool ReadSample(std::istream& in, std::vector<SampleRecord>& sample, int& N, int& K,
                std::string& error, bool refuseMore = false);

// Checks that every record is an observation of the model: at least one
// endpoint, a cause in 1..K where the event was observed, and leftTime below
// rightTime where both endpoints are present (at most rightTime with
// `exactTimes`, equal times being an exact event time). On failure returns
// false with `error` naming the first bad record and its field.
bool ValidateSample(const SampleRecord* sample, int N, int K, std::string& error,
                    bool exactTimes = false);

// Checked records as observations in column form; messages name a row as
// "SOURCE: record R".
tilmar::Observations ToObservations(const std::vector<SampleRecord>& sample, int K,
                                    const std::string& source);

} // namespace tilmar
