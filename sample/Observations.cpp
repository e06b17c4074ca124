/*
 * Checks a sample held as parallel columns and splits it into one sample per group. The check
 * compares the columns' lengths and the declared causes first, because the row checks then index
 * every column given with the same row number. What breaks the conventions is thrown as an
 * InputError whose text names the row and the cause through the sample's optional callbacks. The
 * split uses each group code as an index without testing it, so the codes must have passed the
 * check before. It wraps the callbacks so that a part's messages still name the rows of the whole
 * sample.
 */
#include "tilmar/Observations.h"

#include "tilmar/InputError.h"
#include "sample/ParallelTasks.h"
#include "text/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace tilmar {

namespace {

std::string Shown(double value)
{
    return Shortest(value);
}

// A NaN, which is also how R's NA arrives, or minus infinity means that no left end is known. Plus
// infinity does not count as absent; CheckEnds refuses it earlier.
bool LeftAbsent(double left)
{
    return std::isnan(left) || left == -INFINITY;
}

bool RightAbsent(double right)
{
    return std::isnan(right) || right == INFINITY;
}

} // namespace

std::string AboveCauseLimit(const std::string& count)
{
    return count + " is above the limit of " + std::to_string(kMaxCauses) + " causes";
}

void CheckCauseCount(double count, const std::string& where)
{
    // The count comes as a double so that a huge one can be refused before any conversion. Below
    // 1e18 it fits long long and is printed as a whole number; from there on it is printed as a
    // double.
    if (count > kMaxCauses)
        throw InputError(where + ": " +
                         AboveCauseLimit(count < 1e18 ? std::to_string(static_cast<long long>(count)) : Shown(count)));
}

std::string Observations::CauseLabel(int c) const
{
    if (c == 0)
        return "NA";
    // Codes start at 1 and names at index 0. A code without a name falls through to its number.
    if (c >= 1 && static_cast<std::size_t>(c) <= causeNames.size())
        return causeNames[static_cast<std::size_t>(c) - 1];
    return std::to_string(c);
}

std::string Observations::RowLabel(std::size_t row) const
{
    // The row is 0-based, and the fallback counts from 1: row 0 is "record 1".
    return rowName ? rowName(row) : "record " + std::to_string(row + 1);
}

std::string Observations::CauseShown(std::size_t row) const
{
    // The callback comes first because it can show the cause as it was written, which the stored
    // code may have lost. Without it, codes outside the names must work too, since CheckEnds calls
    // this for a cause it refuses.
    if (causeText)
        return causeText(row);
    const int c = cause[row];
    if (c == 0)
        return "NA";
    // A name that is the cause's number (the causes 1..K named "1".."K") is
    // a number.
    if (!causeNames.empty() && c >= 1 && static_cast<std::size_t>(c) <= causeNames.size() &&
        causeNames[static_cast<std::size_t>(c) - 1] != std::to_string(c))
    {
        std::string quoted(1, '"');
        quoted += ShowBytes(causeNames[static_cast<std::size_t>(c) - 1]);
        quoted += '"';
        return quoted;
    }
    return std::to_string(c);
}

namespace {

// The columns' lengths and the causes declared.
void CheckShape(const Observations& data)
{
    const std::size_t rows = data.Rows();
    // An empty weight or group column means that it was not given, so only a filled one has to
    // match in length.
    if (data.right.size() != rows || data.cause.size() != rows ||
        (!data.weight.empty() && data.weight.size() != rows) ||
        (!data.group.empty() && data.group.size() != rows))
        throw InputError("the columns differ in length: " + data.leftName + " has " +
                         std::to_string(rows) + " rows, " + data.rightName + " " +
                         std::to_string(data.right.size()) + ", " + data.causeName + " " +
                         std::to_string(data.cause.size()) + "; every column needs one value per row");
    if (data.causeCount < 0)
        throw InputError("the number of causes is negative (" + std::to_string(data.causeCount) + ")");
    CheckCauseCount(data.causeCount, "the number of causes");
    // Names are optional, but when there are names each declared cause needs one.
    if (!data.causeNames.empty() && data.causeNames.size() != static_cast<std::size_t>(data.causeCount))
        throw InputError("there are " + std::to_string(data.causeNames.size()) + " cause names for " +
                         std::to_string(data.causeCount) + " causes");
}

// One row against the conventions: its weight and group, then, unless its
// weight is 0, its ends and its cause.
class RowCheck {
public:
    explicit RowCheck(const Observations& data)
        : fData(data), fLeft(ShowBytes(data.leftName, data.leftName.size())),
          fRight(ShowBytes(data.rightName, data.rightName.size())),
          fCause(ShowBytes(data.causeName, data.causeName.size()))
    {
    }

    void operator()(std::size_t i) const
    {
        CheckWeightAndGroup(i);
        // A row of weight 0 may have ends and a cause that break the rules. Its group is still
        // checked, because SplitByGroup copies such rows too and indexes by their code.
        if (!fData.weight.empty() && fData.weight[i] == 0)
            return;
        CheckEnds(i);
    }

private:
    // May run on several threads at once when rows in different chunks fail, so the rowName and
    // causeText callbacks must tolerate concurrent calls.
    [[noreturn]] void Fail(std::size_t row, const std::string& what) const
    {
        throw InputError(fData.RowLabel(row) + ": " + what);
    }

    void CheckWeightAndGroup(std::size_t i) const
    {
        if (!fData.weight.empty()) {
            const double w = fData.weight[i];
            // The test for finite values also refuses NaN, which the comparison with 0 alone would
            // let through.
            if (!std::isfinite(w) || w < 0)
                Fail(i, ShowBytes(fData.weightName, fData.weightName.size()) + " is " + Shown(w) +
                            "; a weight is a finite number >= 0 (the number of subjects the row stands for)");
        }
        if (!fData.group.empty() &&
            (fData.group[i] < 0 || static_cast<std::size_t>(fData.group[i]) >= fData.groupNames.size()))
            Fail(i, "group " + std::to_string(fData.group[i]) + " is not one of the " +
                        std::to_string(fData.groupNames.size()) + " groups");
    }

    void CheckEnds(std::size_t i) const
    {
        const double left = fData.left[i];
        const double right = fData.right[i];
        const int cause = fData.cause[i];
        // The infinities on the wrong side are refused first. The tests for absent ends below do
        // not catch them and would take them for real times.
        if (left == INFINITY)
            Fail(i, fLeft + " is Inf; " + fLeft + " is the last time known event-free: a number, or NA (or -Inf) "
                        "when the event happened by " + fRight);
        if (right == -INFINITY)
            Fail(i, fRight + " is -Inf; " + fRight + " is the time by which the event had happened: a number, or "
                        "NA (or Inf) for a subject event-free up to " + fLeft);
        if (cause < 0 || cause > fData.causeCount)
            Fail(i, fCause + " is " + fData.CauseShown(i) + ", outside 1.." + std::to_string(fData.causeCount) +
                        "; a cause is one of the declared causes, or NA (or 0) for no event");
        const bool hasLeft = !LeftAbsent(left);
        const bool hasRight = !RightAbsent(right);
        if (!hasLeft && !hasRight)
            Fail(i, fLeft + " and " + fRight + " are both absent; a row needs one end at least: " + fLeft + "=T, " +
                        fRight + "=NA for a subject event-free up to T, " + fLeft + "=NA, " + fRight +
                        "=T for an event by T");
        // The message suggests the event-free form from the ends at hand: 3 and 5 without a cause
        // suggest a left end of 3, while an absent left end and 5 suggest a left end of 5.
        if (hasRight && cause == 0)
            Fail(i, fRight + " is " + Shown(right) + " but " + fCause + " is " + fData.CauseShown(i) +
                        "; an event needs its cause, and a subject event-free up to " +
                        Shown(hasLeft ? left : right) + " is written " + fLeft + "=" + Shown(hasLeft ? left : right) +
                        ", " + fRight + "=NA");
        if (!hasRight && cause != 0)
            Fail(i, fRight + " is " + Shown(right) + " but " + fCause + " is " + fData.CauseShown(i) +
                        "; an event needs the time by which it had happened in " + fRight +
                        ", and a subject event-free up to " + fLeft + " has " + fCause + "=NA");
        // Both ends are finite by now, so the comparison is exact about order, and equal ends pass
        // as an exact event time.
        if (hasLeft && hasRight && left > right)
            Fail(i, fLeft + " is " + Shown(left) + ", above " + fRight + " " + Shown(right) + "; the event lies in (" +
                        fLeft + ", " + fRight + "], so " + fLeft + " is at most " + fRight +
                        " (equal for an exact event time)");
    }

    // A reference, not a copy: the sample must outlive the check.
    const Observations& fData;
    // The column names as messages show them.
    const std::string fLeft, fRight, fCause;
};

// Checks the rows in chunks, on threads for a large sample; the first chunk
// that fails holds the first bad row, whose refusal is passed on.
void CheckRows(std::size_t rows, int threads, const RowCheck& check)
{
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    // Rounds up, so 65537 rows make two chunks, the second with a single row, and no rows make no
    // chunks.
    const std::size_t chunks = (rows + kChunk - 1) / kChunk;
    std::vector<std::exception_ptr> failed(chunks);
    // Each task writes only its own slot of the failures, so no lock is needed, and it catches its
    // exception itself so that none escapes from the task. A single chunk asks for one thread.
    RunTasks(chunks < 2 ? 1 : threads, static_cast<int>(chunks), [&](int c) {
        try {
            const std::size_t begin = static_cast<std::size_t>(c) * kChunk;
            for (std::size_t i = begin; i < std::min(rows, begin + kChunk); ++i)
                check(i);
        } catch (...) {
            failed[static_cast<std::size_t>(c)] = std::current_exception();
        }
    });
    // Going through the slots in chunk order, not in the order of finishing, gives the same
    // refusal for any number of threads.
    for (const std::exception_ptr& failure : failed)
        if (failure != nullptr)
            std::rethrow_exception(failure);
}

} // namespace

void CheckObservations(const Observations& data, int threads)
{
    CheckShape(data);
    CheckRows(data.Rows(), threads, RowCheck(data));
}

std::vector<Observations> SplitByGroup(const Observations& data)
{
    std::vector<Observations> parts;
    // Without groups the one part is a full copy, with its callbacks and source unchanged.
    if (data.group.empty()) {
        parts.push_back(data);
        return parts;
    }
    const std::size_t groups = data.groupNames.size();
    // The row lists are shared with the callbacks made below, which keep them alive after this
    // function returns; copies of a part share the list too.
    std::vector<std::shared_ptr<std::vector<std::size_t>>> rowsOf(groups);
    // There is one part per group name, in the order of the names, and a group without rows gives
    // an empty part. The parts' own group columns stay empty.
    parts.resize(groups);
    for (std::size_t g = 0; g < groups; ++g) {
        rowsOf[g] = std::make_shared<std::vector<std::size_t>>();
        Observations& part = parts[g];
        part.causeCount = data.causeCount;
        part.causeNames = data.causeNames;
        part.leftName = data.leftName;
        part.rightName = data.rightName;
        part.causeName = data.causeName;
        part.weightName = data.weightName;
        part.source = (data.source.empty() ? std::string() : data.source + ", ") + "group " + ShowBytes(data.groupNames[g]);
    }
    for (std::size_t i = 0; i < data.Rows(); ++i) {
        const std::size_t g = static_cast<std::size_t>(data.group[i]);
        Observations& part = parts[g];
        // Records where each row came from: group codes 0, 1, 0 give the lists {0, 2} and {1}, so
        // row 1 of the first part is row 2 of the whole, or "record 3" by default.
        rowsOf[g]->push_back(i);
        part.left.push_back(data.left[i]);
        part.right.push_back(data.right[i]);
        part.cause.push_back(data.cause[i]);
        if (!data.weight.empty())
            part.weight.push_back(data.weight[i]);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        // Set even when the whole sample has no rowName, since RowLabel would otherwise number the
        // rows within the part. The callback is captured by copy, so it does not refer back to the
        // whole sample object.
        parts[g].rowName = [name = data.rowName, rows = rowsOf[g]](std::size_t row) {
            const std::size_t original = (*rows)[row];
            return name ? name(original) : "record " + std::to_string(original + 1);
        };
        // Set only when the whole sample has one, because CauseShown otherwise reads the part's
        // own cause column, which is already right.
        if (data.causeText)
            parts[g].causeText = [text = data.causeText, rows = rowsOf[g]](std::size_t row) { return text((*rows)[row]); };
    }
    return parts;
}

} // namespace tilmar
