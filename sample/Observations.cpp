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
    if (count > kMaxCauses)
        throw InputError(where + ": " +
                         AboveCauseLimit(count < 1e18 ? std::to_string(static_cast<long long>(count)) : Shown(count)));
}

std::string Observations::CauseLabel(int c) const
{
    if (c == 0)
        return "NA";
    if (c >= 1 && static_cast<std::size_t>(c) <= causeNames.size())
        return causeNames[static_cast<std::size_t>(c) - 1];
    return std::to_string(c);
}

std::string Observations::RowLabel(std::size_t row) const
{
    return rowName ? rowName(row) : "record " + std::to_string(row + 1);
}

std::string Observations::CauseShown(std::size_t row) const
{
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

void CheckObservations(const Observations& data, int threads)
{
    const std::size_t rows = data.Rows();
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
    if (!data.causeNames.empty() && data.causeNames.size() != static_cast<std::size_t>(data.causeCount))
        throw InputError("there are " + std::to_string(data.causeNames.size()) + " cause names for " +
                         std::to_string(data.causeCount) + " causes");

    auto fail = [&](std::size_t row, const std::string& what) {
        throw InputError(data.RowLabel(row) + ": " + what);
    };
    // The column names as messages show them.
    const std::string L = ShowBytes(data.leftName, data.leftName.size());
    const std::string R = ShowBytes(data.rightName, data.rightName.size());
    const std::string C = ShowBytes(data.causeName, data.causeName.size());
    auto check = [&](std::size_t i) {
        const double left = data.left[i];
        const double right = data.right[i];
        const int cause = data.cause[i];
        if (!data.weight.empty()) {
            const double w = data.weight[i];
            if (!std::isfinite(w) || w < 0)
                fail(i, ShowBytes(data.weightName, data.weightName.size()) + " is " + Shown(w) + "; a weight is a finite number >= 0 "
                        "(the number of subjects the row stands for)");
        }
        if (!data.group.empty() &&
            (data.group[i] < 0 || static_cast<std::size_t>(data.group[i]) >= data.groupNames.size()))
            fail(i, "group " + std::to_string(data.group[i]) + " is not one of the " +
                    std::to_string(data.groupNames.size()) + " groups");
        if (!data.weight.empty() && data.weight[i] == 0)
            return;
        if (left == INFINITY)
            fail(i, L + " is Inf; " + L + " is the last time known event-free: a number, or NA (or -Inf) "
                    "when the event happened by " + R);
        if (right == -INFINITY)
            fail(i, R + " is -Inf; " + R + " is the time by which the event had happened: a number, or "
                    "NA (or Inf) for a subject event-free up to " + L);
        if (cause < 0 || cause > data.causeCount)
            fail(i, C + " is " + data.CauseShown(i) + ", outside 1.." + std::to_string(data.causeCount) +
                    "; a cause is one of the declared causes, or NA (or 0) for no event");
        const bool hasLeft = !LeftAbsent(left);
        const bool hasRight = !RightAbsent(right);
        if (!hasLeft && !hasRight)
            fail(i, L + " and " + R + " are both absent; a row needs one end at least: " + L + "=T, " + R +
                    "=NA for a subject event-free up to T, " + L + "=NA, " + R + "=T for an event by T");
        if (hasRight && cause == 0)
            fail(i, R + " is " + Shown(right) + " but " + C + " is " + data.CauseShown(i) +
                    "; an event needs its cause, and a "
                    "subject event-free up to " + Shown(hasLeft ? left : right) + " is written " + L + "=" +
                    Shown(hasLeft ? left : right) + ", " + R + "=NA");
        if (!hasRight && cause != 0)
            fail(i, R + " is " + Shown(right) + " but " + C + " is " + data.CauseShown(i) +
                    "; an event needs the time by which it had happened in " + R +
                    ", and a subject event-free up to " + L + " has " + C + "=NA");
        if (hasLeft && hasRight && left > right)
            fail(i, L + " is " + Shown(left) + ", above " + R + " " + Shown(right) +
                    "; the event lies in (" + L + ", " + R + "], so " + L + " is at most " + R +
                    " (equal for an exact event time)");
    };
    // The rows in chunks, on threads for a large sample; the first chunk
    // that fails holds the first bad row, whose refusal is passed on.
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    const std::size_t chunks = (rows + kChunk - 1) / kChunk;
    std::vector<std::exception_ptr> failed(chunks);
    RunTasks(chunks < 2 ? 1 : threads, static_cast<int>(chunks), [&](int c) {
        try {
            const std::size_t begin = static_cast<std::size_t>(c) * kChunk;
            for (std::size_t i = begin; i < std::min(rows, begin + kChunk); ++i)
                check(i);
        } catch (...) {
            failed[static_cast<std::size_t>(c)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failed)
        if (failure != nullptr)
            std::rethrow_exception(failure);
}

std::vector<Observations> SplitByGroup(const Observations& data)
{
    std::vector<Observations> parts;
    if (data.group.empty()) {
        parts.push_back(data);
        return parts;
    }
    const std::size_t groups = data.groupNames.size();
    std::vector<std::shared_ptr<std::vector<std::size_t>>> rowsOf(groups);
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
        rowsOf[g]->push_back(i);
        part.left.push_back(data.left[i]);
        part.right.push_back(data.right[i]);
        part.cause.push_back(data.cause[i]);
        if (!data.weight.empty())
            part.weight.push_back(data.weight[i]);
    }
    for (std::size_t g = 0; g < groups; ++g) {
        parts[g].rowName = [name = data.rowName, rows = rowsOf[g]](std::size_t row) {
            const std::size_t original = (*rows)[row];
            return name ? name(original) : "record " + std::to_string(original + 1);
        };
        if (data.causeText)
            parts[g].causeText = [text = data.causeText, rows = rowsOf[g]](std::size_t row) { return text((*rows)[row]); };
    }
    return parts;
}

} // namespace tilmar
