// Fuzz target: the sample reader and its checks.
//
// Input: one mode byte, then the sample text. The text is read as it is; when
// the mode byte is odd it is also read behind so much white space that it
// begins (mode >> 1) bytes before the end of the reader's first block, so that
// numbers straddle the refill. Both readings must agree in every bit.
//
// Besides "no crash, no sanitizer report" the target checks what an accepted
// sample must be: N records, every number a whole word of the grammar whose
// value is what the C library's correctly rounded conversion gives; and that
// the checks refuse exactly the samples with a record outside the model, at
// the first such record.

#include "sample/SampleReader.h"
#include "fuzz/FuzzSupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

struct Reading {
    bool ok = false;
    std::vector<SampleRecord> sample;
    int N = -7;
    int K = -7;
    std::string error;
};

Reading Read(const std::string& text)
{
    std::istringstream in(text);
    Reading r;
    r.ok = ReadSample(in, r.sample, r.N, r.K, r.error);
    return r;
}

bool White(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && White(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !White(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool Digit(char c)
{
    return c >= '0' && c <= '9';
}

// [+-]? digits
bool IsIntegerWord(const std::string& w)
{
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (i == w.size())
        return false;
    for (; i < w.size(); ++i)
        if (!Digit(w[i]))
            return false;
    return true;
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool IsDecimalWord(const std::string& w)
{
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    size_t digits = 0;
    while (i < w.size() && Digit(w[i]))
        ++i, ++digits;
    if (i < w.size() && w[i] == '.') {
        ++i;
        while (i < w.size() && Digit(w[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
        ++i;
        if (i < w.size() && (w[i] == '+' || w[i] == '-'))
            ++i;
        const size_t start = i;
        while (i < w.size() && Digit(w[i]))
            ++i;
        if (i == start)
            return false;
    }
    return i == w.size();
}

void CheckInteger(const std::string& w, int value, const char* field)
{
    FUZZ_CHECK(IsIntegerWord(w), std::string(field) + " accepted from \"" + w + "\"");
    errno = 0;
    const long long expected = std::strtoll(w.c_str(), nullptr, 10);
    FUZZ_CHECK(errno == 0 && expected == value, std::string(field) + " read wrong from " + w);
}

void CheckDecimal(const std::string& w, double value, const char* field)
{
    FUZZ_CHECK(IsDecimalWord(w), std::string(field) + " accepted from \"" + w + "\"");
    const double expected = std::strtod(w.c_str(), nullptr);
    FUZZ_CHECK(std::memcmp(&expected, &value, sizeof value) == 0,
               std::string(field) + " read wrong from " + w);
}

// The first record that is no observation of the model, 1-based, or 0.
int FirstBadRecord(const std::vector<SampleRecord>& sample, int K)
{
    for (size_t i = 0; i < sample.size(); ++i) {
        const SampleRecord& r = sample[i];
        const bool left = r.leftFlag >= 0, right = r.cause >= 0;
        if ((!left && !right) || (right && (r.cause < 1 || r.cause > K)) ||
            (left && right && !(r.leftTime < r.rightTime)))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

void CheckAccepted(const std::string& text, const Reading& r)
{
    FUZZ_CHECK(r.N >= 0 && r.K >= 0 && r.K <= kMaxCauses, "header " + std::to_string(r.N) +
                                                              " " + std::to_string(r.K));
    FUZZ_CHECK(r.sample.size() == static_cast<size_t>(r.N), "record count");
    const std::vector<std::string> words = Words(text);
    FUZZ_CHECK(words.size() >= 2 + 4 * static_cast<size_t>(r.N), "more numbers read than written");
    CheckInteger(words[0], r.N, "N");
    CheckInteger(words[1], r.K, "K");
    for (int i = 0; i < r.N; ++i) {
        const SampleRecord& s = r.sample[static_cast<size_t>(i)];
        const std::string* w = &words[2 + 4 * static_cast<size_t>(i)];
        CheckDecimal(w[0], s.leftTime, "leftTime");
        CheckDecimal(w[1], s.rightTime, "rightTime");
        CheckInteger(w[2], s.leftFlag, "leftFlag");
        CheckInteger(w[3], s.cause, "cause");
    }

    std::string error;
    const bool valid = ValidateSample(r.sample.data(), r.N, r.K, error);
    const int bad = FirstBadRecord(r.sample, r.K);
    FUZZ_CHECK(valid == (bad == 0), "checks disagree with the model's domain");
    if (!valid)
        FUZZ_CHECK(error.rfind("record " + std::to_string(bad) + ", ", 0) == 0,
                   "wrong record named: " + error);
}

bool SameReading(const Reading& a, const Reading& b)
{
    if (a.ok != b.ok || a.error != b.error)
        return false;
    if (!a.ok)
        return true;
    return a.N == b.N && a.K == b.K && a.sample.size() == b.sample.size() &&
           (a.sample.empty() || std::memcmp(a.sample.data(), b.sample.data(), a.sample.size() * sizeof(SampleRecord)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Reading r = Read(text);
    if (r.ok)
        CheckAccepted(text, r);
    else
        FUZZ_CHECK(r.error.rfind("header, field ", 0) == 0 || r.error.rfind("record ", 0) == 0,
                   "message names no place: " + r.error);

    if (mode & 1) {
        const std::string padded = std::string(kSampleReadBlock - (mode >> 1), ' ') + text;
        FUZZ_CHECK(SameReading(r, Read(padded)),
                   "a block boundary changed the reading: \"" + r.error + "\"");
    }
    return 0;
}
