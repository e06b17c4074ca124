#include "programs/results/Estimate.h"

#include "text/TextFormat.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <limits>

namespace tilmar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const char kBom[] = "\xEF\xBB\xBF";
const char kHowToWrite[] =
    "write the header cause,left,right,mass,cif or group,cause,left,right,mass,cif, "
    "optionally followed by lower,upper";

std::string Quoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted += ShowBytes(text);
    quoted += '"';
    return quoted;
}

// The records of a CSV text (RFC 4180): fields separated by commas, a field
// in double quotes may hold commas, line ends and "" for a quote; records end
// with CR LF or LF. A field's text is a view into the input unless quoting
// made it differ, then it lives in the reader's buffers until the next record.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : fText(text)
    {
        if (fText.starts_with(kBom))
            fAt = 3;
    }

    bool AtEnd() const { return fAt == fText.size(); }
    int Line() const { return fRecordLine; }

    [[noreturn]] void Fail(const std::string& what) const { throw OutputError(fRecordLine, what); }

    // The next record's fields.
    const std::vector<std::string_view>& Next()
    {
        fFields.clear();
        fUsed = 0;
        fRecordLine = fLine;
        for (;;) {
            ReadField();
            if (fAt == fText.size())
                break;
            const char c = fText[fAt];
            if (c == ',') {
                ++fAt;
                continue;
            }
            if (c == '\r' && fAt + 1 < fText.size() && fText[fAt + 1] == '\n')
                ++fAt;
            if (fText[fAt] != '\n')
                Fail("field " + std::to_string(fFields.size()) + " is followed by " +
                     Quoted(fText.substr(fAt, 1)) + ": a field ends with a comma or a line end");
            ++fAt;
            ++fLine;
            break;
        }
        return fFields;
    }

private:
    void ReadField()
    {
        if (fAt == fText.size() || fText[fAt] != '"') {
            const size_t end = std::min(fText.find_first_of(",\r\n\"", fAt), fText.size());
            if (end < fText.size() && fText[end] == '"')
                Fail("field " + std::to_string(fFields.size() + 1) +
                     " has a quote inside: quote the whole field and write a quote as \"\"");
            if (end < fText.size() && fText[end] == '\r' &&
                (end + 1 == fText.size() || fText[end + 1] != '\n'))
                Fail("field " + std::to_string(fFields.size() + 1) +
                     " holds a carriage return: records end with CR LF or LF");
            fFields.push_back(fText.substr(fAt, end - fAt));
            fAt = end;
            return;
        }
        if (fUsed == fBuffers.size())
            fBuffers.emplace_back();
        std::string& field = fBuffers[fUsed++];
        field.clear();
        ++fAt;
        for (;;) {
            const size_t quote = fText.find('"', fAt);
            if (quote == std::string_view::npos)
                Fail("field " + std::to_string(fFields.size() + 1) + " opens a quote that is never closed");
            const std::string_view part = fText.substr(fAt, quote - fAt);
            fLine += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
            field.append(part);
            fAt = quote + 1;
            if (fAt < fText.size() && fText[fAt] == '"') {
                field += '"';
                ++fAt;
                continue;
            }
            break;
        }
        fFields.push_back(field);
    }

    std::string_view fText;
    size_t fAt = 0;
    int fLine = 1;
    int fRecordLine = 1;
    std::vector<std::string_view> fFields;
    std::deque<std::string> fBuffers;  // a deque: a new one moves none of the others
    size_t fUsed = 0;
};

// A number as std::to_chars writes it (and any other decimal form
// std::from_chars reads), or -Inf where `openAllowed`.
bool ParseValue(std::string_view text, bool openAllowed, double& value)
{
    if (text == "-Inf") {
        value = -kInfinity;
        return openAllowed;
    }
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

enum Column { kGroup, kCause, kLeft, kRight, kMass, kCif, kLower, kUpper, kColumnCount };

const char* const kColumnNames[] = {"group", "cause", "left", "right", "mass", "cif", "lower", "upper"};

// The columns of the header in order, or a refusal.
std::vector<Column> ReadHeader(CsvReader& in, Estimate& estimate)
{
    if (in.AtEnd())
        in.Fail("the estimate table is empty: " + std::string(kHowToWrite));
    const std::vector<std::string_view>& names = in.Next();
    std::vector<Column> columns;
    const size_t first = !names.empty() && names[0] == "group" ? 0 : 1;
    estimate.hasGroups = first == 0;
    for (size_t c = first; c < kColumnCount; ++c)
        columns.push_back(static_cast<Column>(c));
    if (names.size() == columns.size() - 2)
        columns.resize(columns.size() - 2);
    estimate.hasBands = columns.back() == kUpper;
    bool same = names.size() == columns.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = names[i] == kColumnNames[columns[i]];
    if (!same) {
        std::string found;
        for (std::string_view name : names)
        {
            if (!found.empty())
                found += ',';
            found += name;
        }
        in.Fail("the header " + Quoted(found) + " is not that of an estimate table: " + kHowToWrite);
    }
    return columns;
}

constexpr double kMassCifRounding = 2e-6;

void CheckAtom(const CsvReader& in, const Curve& curve, const EstimateAtom& atom, const Band* band)
{
    const auto fail = [&](const std::string& what) {
        in.Fail("the atom of " + Quoted(curve.cause) + " " + what);
    };
    if (!(atom.left <= atom.right))
        fail("has left " + Shortest(atom.left) + " above right " + Shortest(atom.right) +
             ": an atom is (left, right], or left = right for a single time");
    if (atom.mass < 0)
        fail("has the negative mass " + Shortest(atom.mass));
    if (band != nullptr && !(band->lower <= band->upper))
        fail("has lower " + Shortest(band->lower) + " above upper " + Shortest(band->upper));
    // cif is the running sum of the cause's masses; a table written to 6
    // significant digits or more keeps the two within the rounding of three
    // printed values.
    const double cifBefore = curve.atoms.empty() ? 0 : curve.atoms.back().cif;
    if (!(std::fabs(cifBefore + atom.mass - atom.cif) <= kMassCifRounding))
        fail("at (" + Shortest(atom.left) + ", " + Shortest(atom.right) + "] has mass " + Shortest(atom.mass) +
             " and cif " + Shortest(atom.cif) + ", but the cif before it, " + Shortest(cifBefore) +
             ", and its mass add up to " + Shortest(cifBefore + atom.mass) +
             ": cif is the running sum of the cause's masses; write both from one estimate");
    if (curve.atoms.empty())
        return;
    const EstimateAtom& before = curve.atoms.back();
    if (!(atom.left >= before.right) || !(atom.right > before.right))
        fail("at (" + Shortest(atom.left) + ", " + Shortest(atom.right) +
             "] is not after the one before it, which ends at " + Shortest(before.right) +
             ": write each cause's atoms in time order, without overlap");
}

} // namespace

bool LooksLikeEstimateTable(std::string_view text)
{
    if (text.starts_with(kBom))
        text.remove_prefix(3);
    return text.starts_with("cause,") || text.starts_with("group,");
}

Estimate ParseEstimateTable(std::string_view text)
{
    CsvReader in(text);
    Estimate estimate;
    const std::vector<Column> columns = ReadHeader(in, estimate);
    double first = kInfinity;
    double last = -kInfinity;
    while (!in.AtEnd()) {
        const std::vector<std::string_view>& fields = in.Next();
        if (fields.size() != columns.size())
            in.Fail("the record has " + std::to_string(fields.size()) + " fields, the header " +
                    std::to_string(columns.size()));
        EstimateAtom atom;
        Band band;
        double* const numbers[] = {nullptr, nullptr, &atom.left, &atom.right, &atom.mass,
                                   &atom.cif, &band.lower, &band.upper};
        for (size_t i = 0; i < fields.size(); ++i) {
            if (numbers[columns[i]] != nullptr && !ParseValue(fields[i], columns[i] == kLeft, *numbers[columns[i]]))
                in.Fail("field " + std::string(kColumnNames[columns[i]]) + ", " + Quoted(fields[i]) +
                        " is not a finite number: write numbers as 0.25 or 1e-05" +
                        (columns[i] == kLeft ? ", or -Inf for an open left end" : ""));
        }
        const std::string_view group = estimate.hasGroups ? fields[0] : std::string_view();
        const std::string_view cause = fields[estimate.hasGroups ? 1 : 0];
        if (estimate.curves.empty() || estimate.curves.back().group != group ||
            estimate.curves.back().cause != cause) {
            for (const Curve& curve : estimate.curves)
                if (curve.group == group && curve.cause == cause)
                    in.Fail("the atoms of " + Quoted(cause) +
                            (estimate.hasGroups ? " in group " + Quoted(group) : "") +
                            " go on after another's: write them together, in time order");
            estimate.curves.push_back({std::string(group), std::string(cause), {}, {}});
        }
        Curve& curve = estimate.curves.back();
        CheckAtom(in, curve, atom, estimate.hasBands ? &band : nullptr);
        curve.atoms.push_back(atom);
        if (estimate.hasBands)
            curve.bands.push_back(band);
        first = std::min(first, std::isfinite(atom.left) ? atom.left : atom.right);
        last = std::max(last, atom.right);
    }
    if (estimate.curves.empty())
        in.Fail("the estimate is empty: the table has a header and no atom");
    estimate.firstTime = first;
    estimate.lastTime = last;
    for (Curve& curve : estimate.curves)
        curve.end = last;
    // Every group has the same causes, in the order of the first group.
    estimate.causeCount = estimate.curves.size();
    for (size_t c = 0; c < estimate.curves.size(); ++c)
        if (estimate.curves[c].group != estimate.curves[0].group) {
            estimate.causeCount = c;
            break;
        }
    return estimate;
}

Estimate EstimateFromOutput(const TilmarOutput& out)
{
    Estimate estimate;
    estimate.causeCount = out.causes.size();
    if (!out.time.empty()) {
        estimate.firstTime = out.time.front().value;
        estimate.lastTime = out.time.back().value;
    }
    for (size_t k = 0; k < out.causes.size(); ++k) {
        const CauseEstimate& cause = out.causes[k];
        Curve curve{"", "cause " + std::to_string(k + 1), {}, {}, estimate.lastTime};
        curve.atoms.reserve(cause.support.size());
        double before = 0;
        for (size_t i = 0; i < cause.support.size(); ++i) {
            const size_t j = static_cast<size_t>(cause.support[i]);
            const double value = cause.values[i].value;
            // Times that differ beyond the 6 printed digits print alike: the
            // support points at one printed time make one atom.
            if (!curve.atoms.empty() && curve.atoms.back().right == out.time[j].value) {
                curve.atoms.back().mass += value - before;
                curve.atoms.back().cif = value;
            } else {
                curve.atoms.push_back({j == 0 ? -kInfinity : out.time[j - 1].value, out.time[j].value,
                                       value - before, value});
            }
            before = value;
        }
        estimate.curves.push_back(std::move(curve));
    }
    return estimate;
}

std::vector<std::vector<TotalStep>> GroupTotals(const Estimate& estimate)
{
    std::vector<std::vector<TotalStep>> totals;
    const size_t perGroup = std::max<size_t>(estimate.causeCount, 1);
    for (size_t g = 0; g < estimate.curves.size(); g += perGroup) {
        // Each atom's end changes its cause's value from the one before.
        std::vector<TotalStep> changes;
        for (size_t c = g; c < std::min(g + perGroup, estimate.curves.size()); ++c) {
            double before = 0;
            for (const EstimateAtom& atom : estimate.curves[c].atoms) {
                changes.push_back({atom.right, atom.cif - before});
                before = atom.cif;
            }
        }
        std::stable_sort(changes.begin(), changes.end(),
                         [](const TotalStep& a, const TotalStep& b) { return a.time < b.time; });
        std::vector<TotalStep> total;
        double sum = 0;
        for (const TotalStep& change : changes) {
            sum += change.value;
            if (!total.empty() && total.back().time == change.time)
                total.back().value = sum;
            else
                total.push_back({change.time, sum});
        }
        totals.push_back(std::move(total));
    }
    return totals;
}

std::vector<std::string> EstimateWarnings(const Estimate& estimate)
{
    std::vector<std::string> warnings;
    const std::string certified = "; tilmar-exact gives the certified estimate";
    for (const Curve& curve : estimate.curves) {
        double before = 0;
        for (const EstimateAtom& atom : curve.atoms) {
            if (atom.cif < before) {
                warnings.push_back("the values of " + ShowBytes(curve.cause) +
                                   (curve.group.empty() ? "" : " in group " + ShowBytes(curve.group)) +
                                   " decrease at time " + Shortest(atom.right) + ", from " +
                                   Shortest(before) + " to " + Shortest(atom.cif) + certified);
                break;
            }
            before = atom.cif;
        }
    }
    // A sum of correctly rounded values may pass 1 by a few units in the
    // last place; more than that is the estimate's own.
    const double bound = 1 + 64 * std::numeric_limits<double>::epsilon();
    const std::vector<std::vector<TotalStep>> totals = GroupTotals(estimate);
    const size_t perGroup = std::max<size_t>(estimate.causeCount, 1);
    for (size_t g = 0; g < totals.size(); ++g)
        for (const TotalStep& step : totals[g])
            if (step.value > bound) {
                const Curve& first = estimate.curves[g * perGroup];
                const std::string group = first.group.empty() ? "" : " in group " + ShowBytes(first.group);
                warnings.push_back((perGroup == 1 ? "the values of " + ShowBytes(first.cause) + group + " reach "
                                                  : "the total of the causes" + group + " is ") +
                                   Shortest(step.value) + " at time " + Shortest(step.time) + ", above 1" + certified);
                break;
            }
    return warnings;
}

} // namespace tilmar
