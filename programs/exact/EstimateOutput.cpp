/*
 * Turns finished fits into text: CSV tables of the atoms or of the incidence at chosen times, or a
 * plain report with a solution listing. Both CSV writers build their rows with AppendRow in the
 * string of a TableBlock, which hands the sink about a mebibyte at a time, and they stop with
 * false once the sink fails. Whether the interval columns appear is settled by the first fit, so
 * the fits passed in have to agree on having bands. The report goes straight to a stream and
 * evaluates each cause's step function on the shared time grid.
 */
#include "programs/exact/EstimateOutput.h"

#include "sample/Reduction.h"
#include "text/OutputTables.h"
#include "text/TextFormat.h"

#include <initializer_list>
#include <ostream>

namespace tilmar {

namespace {

// A CSV field, quoted when it holds a separator, a quote or a line end.
void AppendCsvField(std::string& out, const std::string& text)
{
    // Inner quotes are doubled inside the outer pair, so a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

// One row of a table: the group when the tables are grouped, the cause, the
// numbers, and the interval's ends when there are bands.
void AppendRow(std::string& table, const std::string* group, const std::string& cause,
               std::initializer_list<double> values, const tilmar::Interval* interval)
{
    if (group) {
        AppendCsvField(table, *group);
        table += ',';
    }
    AppendCsvField(table, cause);
    for (const double value : values) {
        table += ',';
        AppendShortest(table, value);
    }
    if (interval) {
        for (const double end : {interval->lower, interval->upper}) {
            table += ',';
            AppendShortest(table, end);
        }
    }
    table += "\r\n";
}

// The rows collect in a block that goes to the sink when it is full.
class TableBlock {
public:
    // The extra eighth leaves room for the row that carries the text past kSize, so that a row of
    // ordinary length causes no reallocation.
    explicit TableBlock(const TableSink& sink) : fSink(sink) { fText.reserve(kSize + kSize / 8); }
    std::string& Text() { return fText; }
    // After each row: false once the sink failed.
    bool RowDone() { return fText.size() < kSize || Drain(); }
    // Empties the text whether or not the sink took it. The string object stays, so a reference
    // from Text() remains usable. The closing call passes an empty block when the last row had
    // just filled one.
    bool Drain()
    {
        const bool written = fSink(fText);
        fText.clear();
        return written;
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 20;
    // Held by reference: the sink must outlive the block.
    const TableSink& fSink;
    std::string fText;
};

} // namespace

bool WriteEstimateTable(const std::vector<tilmar::GroupFit>& fits, bool grouped, const TableSink& sink)
{
    const bool banded = !fits.empty() && fits[0].bands.has_value();
    TableBlock block(sink);
    std::string& table = block.Text();
    table = grouped ? "group,cause,left,right,mass,cif" : "cause,left,right,mass,cif";
    table += banded ? ",lower,upper\r\n" : "\r\n";
    for (const tilmar::GroupFit& entry : fits) {
        for (size_t c = 0; c < entry.fit.causes.size(); ++c) {
            const tilmar::CauseEstimate& cause = entry.fit.causes[c];
            for (size_t a = 0; a < cause.atoms.size(); ++a) {
                const tilmar::AtomEstimate& atom = cause.atoms[a];
                // The bands are indexed like the fit's causes and atoms, so element [c][a] belongs
                // to this row.
                AppendRow(table, grouped ? &entry.group : nullptr, cause.name,
                          {atom.left, atom.right, atom.mass, atom.cif}, banded ? &entry.bands->atoms[c][a] : nullptr);
                if (!block.RowDone())
                    return false;
            }
        }
    }
    return block.Drain();
}

bool WriteTimesTable(const std::vector<tilmar::GroupFit>& fits, bool grouped, const std::vector<double>& times,
                     const TableSink& sink)
{
    const bool banded = !fits.empty() && fits[0].bands.has_value();
    TableBlock block(sink);
    std::string& table = block.Text();
    table = grouped ? "group,cause,time,cif_low,cif_high" : "cause,time,cif_low,cif_high";
    table += banded ? ",lower,upper\r\n" : "\r\n";
    for (const tilmar::GroupFit& entry : fits) {
        // With bands the range is taken from them, so they must have been computed for these same
        // times, in this order.
        const tilmar::IncidenceRange range = entry.bands ? tilmar::IncidenceRange{entry.bands->cifLow, entry.bands->cifHigh}
                                                         : tilmar::IncidenceAt(entry.fit, times);
        for (size_t c = 0; c < entry.fit.causes.size(); ++c) {
            for (size_t t = 0; t < times.size(); ++t) {
                AppendRow(table, grouped ? &entry.group : nullptr, entry.fit.causes[c].name,
                          {times[t], range.low[c][t], range.high[c][t]},
                          banded ? &entry.bands->atTimes[c][t] : nullptr);
                if (!block.RowDone())
                    return false;
            }
        }
    }
    return block.Drain();
}

void WriteTablesAndListing(std::ostream& out, const tilmar::ReducedSample& sample, const tilmar::Fit& fit)
{
    const int K = sample.causeCount;
    const int timeSize = static_cast<int>(sample.time.size());
    std::vector<int> index;
    WriteGridTables(out, K, sample.time.data(), timeSize, [&](int k) {
        tilmar::CauseSupportIndex(sample, k, index);
        return index.data();
    });
    // Each cause's estimate at its support points: the mass of its atoms
    // that end at or before each point. Atoms end at grid times.
    std::vector<std::vector<double>> values(static_cast<size_t>(K));
    std::vector<int> sizes(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k) {
        sizes[k] = tilmar::CauseSupportIndex(sample, k, index);
        std::vector<double>& v = values[k];
        v.assign(static_cast<size_t>(sizes[k]), 0.0);
        const std::vector<tilmar::AtomEstimate>& atoms = fit.causes[static_cast<size_t>(k)].atoms;
        size_t next = 0;
        double cumulative = 0.0;
        for (int t = 0; t < timeSize; ++t) {
            // Atoms and grid both run in time order, so one pass is enough. Atoms ending at 2 and
            // 5 with masses 0.3 and 0.2, on grid times 1, 2, 5 with index -1, 0, 1, give v = 0.3,
            // 0.5.
            while (next < atoms.size() && atoms[next].right <= sample.time[static_cast<size_t>(t)])
                cumulative += atoms[next++].mass;
            if (index[t] >= 0)
                v[index[t]] = cumulative;
        }
    }
    // These point into the vectors of values, which must not be resized until the listing is
    // written.
    std::vector<const double*> dist(static_cast<size_t>(K));
    for (int k = 0; k < K; ++k)
        dist[k] = values[k].data();
    WriteSolutionListing(out, K, sizes.data(), dist.data());
}

} // namespace tilmar
