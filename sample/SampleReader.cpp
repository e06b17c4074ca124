#include "sample/SampleReader.h"

#include "text/TextFormat.h"
#include "sample/DecimalNumber.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <istream>

namespace tilmar {

namespace {

enum class ReadStatus { Ok, End, ReadFailed, Malformed, OutOfRange };

// Numbers from a stream, scanned in a buffer that is filled by large reads.
// A number is known to be complete once a character that cannot continue it
// is in the buffer, or the input has ended; a number that runs into the end
// of the buffer is scanned again after the next read.
class NumberReader {
public:
    explicit NumberReader(std::istream& in) : fIn(in), fBuffer(kSampleReadBlock + kLookahead) {}

    ReadStatus ReadInteger(int& value)
    {
        ReadStatus status = Start();
        if (status != ReadStatus::Ok)
            return status;
        bool inRange = true;
        const size_t length = Extent([&](const char* first, const char* last) {
            return ParseInteger(first, last, value, inRange);
        });
        return Finish(length, length, inRange);
    }

    ReadStatus ReadDecimal(double& value)
    {
        ReadStatus status = Start();
        if (status != ReadStatus::Ok)
            return status;
        size_t length = 0;
        bool inRange = true;
        const size_t greedyLength = Extent([&](const char* first, const char* last) {
            const char* greedyEnd;
            length = static_cast<size_t>(ParseDecimal(first, last, greedyEnd, value, inRange) - first);
            return greedyEnd;
        });
        return Finish(length, greedyLength, inRange);
    }

    // The word at the current position, up to the next white space, to show
    // in a message.
    std::string TextHere() const
    {
        const char* first = fBuffer.data() + fPos;
        const char* last = first + std::min(fEnd - fPos, kShown + 1);
        return Shorten(std::string(first, std::find_if(first, last, IsWhiteSpace)));
    }

    // The words (runs of bytes other than white space) from here to the end
    // of the input.
    size_t CountWordsLeft()
    {
        size_t words = 0;
        while (Start() == ReadStatus::Ok) {
            ++words;
            for (;;) {
                while (fPos < fEnd && !IsWhiteSpace(fBuffer[fPos]))
                    ++fPos;
                if (fPos < fEnd || !Fill())
                    break;
            }
        }
        return words;
    }

    // The number that was out of range, to show in a message.
    const std::string& OutOfRangeText() const { return fOutOfRangeText; }

    int ReadErrno() const { return fReadErrno; }

private:
    static constexpr size_t kShown = 40;
    static constexpr size_t kLookahead = 64;

    // At most kShown characters of a word, as messages show input bytes.
    static std::string Shorten(const std::string& text) { return ShowBytes(text, kShown); }

    // Moves past a number that was scanned whole and is in range.
    ReadStatus Finish(size_t length, size_t greedyLength, bool inRange)
    {
        // A number is a whole word: "1.5" where an int is due, or "2x", is
        // malformed rather than read as 1 or 2 with the rest shifted into
        // the next field.
        if (length == 0 || greedyLength != length ||
            (fPos + length < fEnd && !IsWhiteSpace(fBuffer[fPos + length])))
            return ReadStatus::Malformed;
        if (!inRange) {
            const size_t shown = std::min(length, kShown + 1);
            fOutOfRangeText = Shorten(std::string(fBuffer.data() + fPos, shown));
            return ReadStatus::OutOfRange;
        }
        fPos += length;
        return ReadStatus::Ok;
    }

    // Skips white space up to the next number and makes sure that a few
    // dozen bytes from its start are in the buffer, so that a sign or a point
    // is never mistaken for a whole word at the end of a block.
    ReadStatus Start()
    {
        for (;;) {
            while (fPos < fEnd && IsWhiteSpace(fBuffer[fPos]))
                ++fPos;
            if (fEnd - fPos >= kLookahead || (fEnded && fPos < fEnd))
                return ReadStatus::Ok;
            if (!Fill()) {
                if (fPos < fEnd)
                    return ReadStatus::Ok;
                return fReadFailed ? ReadStatus::ReadFailed : ReadStatus::End;
            }
        }
    }

    // The length of what `scan` takes at the current position, once it ends
    // before the end of the buffer or the input has ended.
    template <typename Scan>
    size_t Extent(Scan scan)
    {
        for (;;) {
            const char* first = fBuffer.data() + fPos;
            const char* last = fBuffer.data() + fEnd;
            const size_t length = static_cast<size_t>(scan(first, last) - first);
            if (fPos + length < fEnd || !Fill())
                return length;
        }
    }

    // Moves the unread bytes to the front and reads the next block after
    // them; false when nothing more could be read.
    bool Fill()
    {
        if (fEnded)
            return false;
        const size_t kept = fEnd - fPos;
        std::memmove(fBuffer.data(), fBuffer.data() + fPos, kept);
        fPos = 0;
        fEnd = kept;
        if (fBuffer.size() < kept + kSampleReadBlock)
            fBuffer.resize(kept + kSampleReadBlock);
        errno = 0;
        fIn.read(fBuffer.data() + fEnd, static_cast<std::streamsize>(kSampleReadBlock));
        const size_t got = static_cast<size_t>(fIn.gcount());
        fEnd += got;
        if (got < kSampleReadBlock) {
            fEnded = true;
            if (fIn.bad()) {
                fReadFailed = true;
                fReadErrno = errno;
            }
        }
        return got > 0;
    }

    std::istream& fIn;
    std::vector<char> fBuffer;
    size_t fPos = 0;
    size_t fEnd = 0;
    bool fEnded = false;
    bool fReadFailed = false;
    int fReadErrno = 0;
    std::string fOutOfRangeText;
};

// "header, field N: " or "record 3, field cause: ".
std::string Where(int record, const char* field)
{
    std::string where = record == 0 ? std::string("header") : "record " + std::to_string(record);
    return where + ", field " + field + ": ";
}

// The message for a number that could not be read.
std::string ReadFailure(const NumberReader& reader, ReadStatus status, bool integer, int record,
                        const char* field)
{
    std::string text = Where(record, field);
    switch (status) {
    case ReadStatus::End:
        return text + "the input ends before this number";
    case ReadStatus::ReadFailed:
        text += "the input could not be read";
        if (reader.ReadErrno() != 0)
            text += std::string(": ") + std::strerror(reader.ReadErrno());
        return text;
    case ReadStatus::Malformed:
        return text + "\"" + reader.TextHere() + "\" is not " + (integer ? "an integer" : "a number");
    case ReadStatus::OutOfRange:
        return text + reader.OutOfRangeText() + " is outside the range of " +
               (integer ? "a 32-bit integer" : "a double");
    case ReadStatus::Ok:
        break;
    }
    return text;
}

bool ReadHeaderValue(NumberReader& reader, int& value, const char* field, std::string& error)
{
    const ReadStatus status = reader.ReadInteger(value);
    if (status != ReadStatus::Ok) {
        error = ReadFailure(reader, status, true, 0, field);
        return false;
    }
    if (value < 0) {
        error = Where(0, field) + std::to_string(value) + " is negative";
        return false;
    }
    return true;
}

// What makes a record no observation of the model, after its field name;
// empty for a good record.
std::string RecordProblem(const SampleRecord& r, int K, bool exactTimes)
{
    if (r.leftFlag < 0 && r.cause < 0)
        return "fields leftFlag and cause: both are negative, so the record has neither endpoint";
    if (r.cause >= 0 && (r.cause < 1 || r.cause > K)) {
        const std::string cause = "field cause: " + std::to_string(r.cause) + " is not a cause";
        return K == 0 ? cause + ", K is 0" : cause + " in 1.." + std::to_string(K);
    }
    if (r.leftFlag >= 0 && r.cause >= 0 && exactTimes && !(r.leftTime <= r.rightTime))
        return "field rightTime: " + FormatDouble(r.rightTime) + " is below leftTime " +
               FormatDouble(r.leftTime) + " (equal times are an exact event time)";
    if (r.leftFlag >= 0 && r.cause >= 0 && !exactTimes && !(r.leftTime < r.rightTime))
        return "field rightTime: " + FormatDouble(r.rightTime) + " is not greater than leftTime " +
               FormatDouble(r.leftTime);
    return std::string();
}

} // namespace

namespace {

// The records that the bytes still to come from `in` can hold at the most:
// a record is four numbers of at least one character, each but the very last
// followed by white space. 0 when the stream cannot tell (a pipe).
size_t MostRecordsLeft(std::istream& in)
{
    const size_t bytes = BytesLeft(in);
    return bytes > 0 ? bytes / 7 + 1 : 0;
}

} // namespace

size_t BytesLeft(std::istream& in)
{
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr)
        return 0;
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1))
        return 0;
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1) || end < here)
        return 0;
    return static_cast<size_t>(end - here);
}

bool ReadSample(std::istream& in, std::vector<SampleRecord>& sample, int& N, int& K,
                std::string& error, bool refuseMore)
{
    const size_t mostRecords = MostRecordsLeft(in);
    NumberReader reader(in);
    sample.clear();
    if (!ReadHeaderValue(reader, N, "N", error) || !ReadHeaderValue(reader, K, "K", error))
        return false;
    if (K > kMaxCauses) {
        error = Where(0, "K") + tilmar::AboveCauseLimit(std::to_string(K));
        return false;
    }

    // N only promises records: the array starts with a block of them and
    // doubles as records are read, never beyond what the bytes of a file can
    // hold, so that neither a false promise nor a malformed record behind a
    // large one costs more memory than the records read.
    const size_t promised = static_cast<size_t>(N);
    const size_t bound = mostRecords > 0 ? std::min(promised, mostRecords) : promised;
    sample.reserve(std::min(bound, kSampleFirstRecords));
    for (int record = 1; record <= N; ++record) {
        if (sample.size() == sample.capacity())
            sample.reserve(std::max(sample.size() + 1, std::min(bound, 2 * sample.size())));
        SampleRecord r;
        const char* field = "leftTime";
        ReadStatus status = reader.ReadDecimal(r.leftTime);
        if (status == ReadStatus::Ok) {
            field = "rightTime";
            status = reader.ReadDecimal(r.rightTime);
        }
        bool integer = false;
        if (status == ReadStatus::Ok) {
            field = "leftFlag";
            integer = true;
            status = reader.ReadInteger(r.leftFlag);
        }
        if (status == ReadStatus::Ok) {
            field = "cause";
            status = reader.ReadInteger(r.cause);
        }
        if (status != ReadStatus::Ok) {
            error = ReadFailure(reader, status, integer, record, field);
            return false;
        }
        sample.push_back(r);
    }
    if (refuseMore) {
        const size_t more = reader.CountWordsLeft();
        if (more > 0) {
            error = "record " + std::to_string(N + 1) + ": the header promises N = " + std::to_string(N) +
                    " records, but " + std::to_string(more) + " more number" + (more == 1 ? "" : "s") +
                    " follow the last of them (" + std::to_string(more / 4) + " records and " +
                    std::to_string(more % 4) + " numbers); the first line holds N and K, then come N records";
            return false;
        }
    }
    return true;
}

bool ValidateSample(const SampleRecord* sample, int N, int K, std::string& error, bool exactTimes)
{
    for (int i = 0; i < N; ++i) {
        std::string problem = RecordProblem(sample[i], K, exactTimes);
        if (!problem.empty()) {
            error = "record " + std::to_string(i + 1) + ", " + problem;
            return false;
        }
    }
    return true;
}

tilmar::Observations ToObservations(const std::vector<SampleRecord>& sample, int K, const std::string& source)
{
    tilmar::Observations data;
    data.causeCount = K;
    data.left.reserve(sample.size());
    data.right.reserve(sample.size());
    data.cause.reserve(sample.size());
    for (const SampleRecord& r : sample) {
        data.left.push_back(r.leftFlag >= 0 ? r.leftTime : NAN);
        data.right.push_back(r.cause >= 0 ? r.rightTime : NAN);
        data.cause.push_back(r.cause >= 0 ? r.cause : 0);
    }
    data.leftName = "leftTime";
    data.rightName = "rightTime";
    data.source = source;
    data.rowName = [source](std::size_t row) { return source + ": record " + std::to_string(row + 1); };
    return data;
}

} // namespace tilmar
