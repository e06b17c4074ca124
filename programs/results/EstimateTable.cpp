#include "programs/results/EstimateTable.h"

#include "sample/TableReader.h"
#include "text/TextFormat.h"
#include "tilmar/InputError.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <streambuf>

namespace tilmar {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
const char kBom[] = "\xEF\xBB\xBF";
const char kHowToWrite[] =
    "write the header cause,left,right,mass,cif or group,cause,left,right,mass,cif, "
    "optionally followed by lower,upper";

// The text in memory as a stream, read in place.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(std::string_view text)
    {
        char* first = const_cast<char*>(text.data());
        setg(first, first, first + text.size());
    }
};

enum Column { kGroup, kCause, kLeft, kRight, kMass, kCif, kLower, kUpper, kColumnCount };

const char* const kColumnNames[] = {"group", "cause", "left", "right", "mass", "cif", "lower", "upper"};

// The columns of the header in order, or a refusal.
std::vector<Column> ReadHeader(CsvRecords& records, const std::string& source)
{
    std::vector<std::string_view> names;
    if (!records.Next(names))
        throw InputError(source + ": the estimate table is empty: " + kHowToWrite);
    std::vector<Column> columns;
    for (size_t c = !names.empty() && names[0] == "group" ? 0 : 1; c < kColumnCount; ++c)
        columns.push_back(static_cast<Column>(c));
    if (names.size() == columns.size() - 2)
        columns.resize(columns.size() - 2);
    bool same = names.size() == columns.size();
    for (size_t i = 0; same && i < names.size(); ++i)
        same = names[i] == kColumnNames[columns[i]];
    if (!same) {
        std::string found;
        for (std::string_view name : names) {
            if (!found.empty())
                found += ',';
            found += name;
        }
        throw InputError(records.Where() + ": the header " + ShowQuoted(found) +
                                 " is not that of an estimate table: " + kHowToWrite);
    }
    return columns;
}

// One record of the table: its atom, with the band's ends when there are.
struct Row {
    std::string_view group, cause;
    AtomEstimate atom{0, 0, 0, 0};
    Interval band{0, 0};
};

// A number of the table: finite, or -Inf for an open left end.
double ReadValue(const CsvRecords& records, std::string_view field, Column column)
{
    double value = 0;
    if (ReadNumberText(field, value) == NumberText::Value &&
        (std::isfinite(value) || (column == kLeft && value == -kInfinity)))
        return value;
    throw InputError(records.Where() + ", column " + kColumnNames[column] + ": " + ShowQuoted(field) +
                             " is not a finite number; write numbers as 0.25 or 1e-05" +
                             (column == kLeft ? ", or -Inf for an open left end" : ""));
}

Row ReadRow(const CsvRecords& records, const std::vector<std::string_view>& fields,
            const std::vector<Column>& columns)
{
    if (fields.size() != columns.size())
        throw InputError(records.Where() + ": " + FieldCountMismatch(fields.size(), columns.size()));
    Row row;
    double* const numbers[] = {nullptr,       nullptr,      &row.atom.left, &row.atom.right, &row.atom.mass,
                               &row.atom.cif, &row.band.lower, &row.band.upper};
    for (size_t i = 0; i < fields.size(); ++i)
        if (numbers[columns[i]] != nullptr)
            *numbers[columns[i]] = ReadValue(records, fields[i], columns[i]);
    row.group = columns[0] == kGroup ? fields[0] : std::string_view();
    row.cause = fields[columns[0] == kGroup ? 1 : 0];
    return row;
}

constexpr double kMassCifRounding = 2e-6;

// The atom after the cause's atoms so far: an interval, its mass not
// negative, its cif the running sum of the masses, after the one before.
void CheckAtom(const CsvRecords& records, const CauseEstimate& cause, const Row& row, bool banded)
{
    const AtomEstimate& atom = row.atom;
    const auto fail = [&](const std::string& what) {
        throw InputError(records.Where() + ": the atom of " + ShowQuoted(cause.name) + " " + what);
    };
    if (!(atom.left <= atom.right))
        fail("has left " + Shortest(atom.left) + " above right " + Shortest(atom.right) +
             ": an atom is (left, right], or left = right for a single time");
    if (atom.mass < 0)
        fail("has the negative mass " + Shortest(atom.mass));
    if (banded && !(row.band.lower <= row.band.upper))
        fail("has lower " + Shortest(row.band.lower) + " above upper " + Shortest(row.band.upper));
    // cif is the running sum of the cause's masses; a table written to 6
    // significant digits or more keeps the two within the rounding of three
    // printed values.
    const double cifBefore = cause.atoms.empty() ? 0 : cause.atoms.back().cif;
    if (!(std::fabs(cifBefore + atom.mass - atom.cif) <= kMassCifRounding))
        fail("at (" + Shortest(atom.left) + ", " + Shortest(atom.right) + "] has mass " + Shortest(atom.mass) +
             " and cif " + Shortest(atom.cif) + ", but the cif before it, " + Shortest(cifBefore) +
             ", and its mass add up to " + Shortest(cifBefore + atom.mass) +
             ": cif is the running sum of the cause's masses; write both from one estimate");
    if (cause.atoms.empty())
        return;
    const AtomEstimate& before = cause.atoms.back();
    if (!(atom.left >= before.right) || !(atom.right > before.right))
        fail("at (" + Shortest(atom.left) + ", " + Shortest(atom.right) +
             "] is not after the one before it, which ends at " + Shortest(before.right) +
             ": write each cause's atoms in time order, without overlap");
}

// The fits as the rows build them: every group's causes in the places the
// causes have in the order they first appear in the table.
class FitsBuilder {
public:
    FitsBuilder(bool grouped, bool banded) : fGrouped(grouped), fBanded(banded) {}

    void Add(const CsvRecords& records, const Row& row);
    bool Empty() const { return fFits.empty(); }
    // Every group with every cause, ending at the table's last time.
    Estimate Finish();

private:
    // The fit of the row's group, a new one when the group changes.
    GroupFit& GroupOf(const CsvRecords& records, const Row& row);

    bool fGrouped, fBanded;
    std::vector<GroupFit> fFits;
    std::vector<std::string> fNames; // of the causes, in the order they first appear
    size_t fCurrent = 0;             // the cause of the rows before, in the last group
    double fLast = -kInfinity;
};

GroupFit& FitsBuilder::GroupOf(const CsvRecords& records, const Row& row)
{
    if (fFits.empty() || fFits.back().group != row.group) {
        if (std::any_of(fFits.begin(), fFits.end(), [&](const GroupFit& fit) { return fit.group == row.group; }))
            throw InputError(records.Where() + ": the rows of group " + ShowQuoted(row.group) +
                             " go on after another group's: write each group's rows together");
        fFits.push_back({std::string(row.group), {}, fBanded ? std::optional<Bands>(Bands()) : std::nullopt});
    }
    return fFits.back();
}

void FitsBuilder::Add(const CsvRecords& records, const Row& row)
{
    GroupFit& fit = GroupOf(records, row);
    const size_t k = static_cast<size_t>(std::find(fNames.begin(), fNames.end(), row.cause) - fNames.begin());
    if (k == fNames.size())
        fNames.emplace_back(row.cause);
    if (fit.fit.causes.size() <= k) {
        fit.fit.causes.resize(k + 1);
        if (fBanded)
            fit.bands->atoms.resize(k + 1);
    }
    CauseEstimate& cause = fit.fit.causes[k];
    if (cause.atoms.empty())
        cause.name = fNames[k];
    else if (k != fCurrent)
        throw InputError(records.Where() + ": the atoms of " + ShowQuoted(row.cause) +
                         (fGrouped ? " in group " + ShowQuoted(row.group) : "") +
                         " go on after another's: write them together, in time order");
    fCurrent = k;
    CheckAtom(records, cause, row, fBanded);
    cause.atoms.push_back(row.atom);
    if (fBanded)
        fit.bands->atoms[k].push_back(row.band);
    fLast = std::max(fLast, row.atom.right);
}

Estimate FitsBuilder::Finish()
{
    for (GroupFit& fit : fFits) {
        fit.fit.causes.resize(fNames.size());
        for (size_t k = 0; k < fNames.size(); ++k)
            fit.fit.causes[k].name = fNames[k];
        if (fBanded)
            fit.bands->atoms.resize(fNames.size());
        fit.fit.lastTime = fLast;
    }
    return EstimateOfFits(std::move(fFits), fGrouped);
}

} // namespace

bool LooksLikeEstimateTable(std::string_view text)
{
    if (text.starts_with(kBom))
        text.remove_prefix(3);
    return text.starts_with("cause,") || text.starts_with("group,");
}

Estimate ReadEstimateTable(std::string_view text, const std::string& source)
{
    TextBuffer buffer(text);
    std::istream in(&buffer);
    CsvRecords records(in, TableFormat::Csv, source);
    const std::vector<Column> columns = ReadHeader(records, source);
    FitsBuilder fits(columns[0] == kGroup, columns.back() == kUpper);
    std::vector<std::string_view> fields;
    while (records.Next(fields))
        fits.Add(records, ReadRow(records, fields, columns));
    if (fits.Empty())
        throw InputError(records.Where() + ": the estimate is empty: the table has a header and no atom");
    return fits.Finish();
}

} // namespace tilmar
