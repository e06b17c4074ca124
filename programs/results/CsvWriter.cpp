/*
 * Writes a parsed estimate as CSV in a long layout, by cause and support point, or a wide one, by
 * grid time. Both writers append fields to the string owned by Blocks and end each record with
 * RecordDone, which passes the text to the sink once it is large enough. A refusal by the sink
 * comes back through RecordDone and ends the writer, and a last Flush sends the remainder. The
 * functions that return strings run the same writers with a sink that appends.
 */
#include "programs/results/CsvWriter.h"

#include "text/TextFormat.h"

namespace tilmar {

namespace {

const char kRecordEnd[] = "\r\n";
constexpr size_t kBlock = 1 << 20;

// Collects records and hands them to the sink a block at a time.
class Blocks {
public:
    // The 256 bytes of slack leave room for the record that crosses kBlock, so that the string
    // seldom has to grow.
    explicit Blocks(const TableSink& sink) : fSink(sink) { fText.reserve(kBlock + 256); }

    std::string& Text() { return fText; }
    // After each record: passes the block on when it is full.
    bool RecordDone()
    {
        fText += kRecordEnd;
        // The size is tested only after a whole record, so blocks end at record ends and may be
        // longer than kBlock.
        return fText.size() < kBlock || Flush();
    }
    bool Flush()
    {
        // With nothing collected the sink is not called and the flush counts as taken.
        const bool taken = fText.empty() || fSink(fText);
        fText.clear();
        return taken;
    }

private:
    // Kept by reference: the sink must outlive this object.
    const TableSink& fSink;
    std::string fText;
};

std::string Whole(const TilmarOutput& out, bool (*write)(const TilmarOutput&, const TableSink&))
{
    std::string table;
    // This sink accepts every block, so the writer's result carries no news and is dropped.
    write(out, [&table](std::string_view block) {
        table += block;
        return true;
    });
    return table;
}

} // namespace

bool WriteCauseTable(const TilmarOutput& out, const TableSink& sink)
{
    Blocks blocks(sink);
    // Stays valid across flushes, which clear the string but do not replace it.
    std::string& text = blocks.Text();
    text = "cause,time,cif";
    if (!blocks.RecordDone())
        return false;
    for (size_t k = 0; k < out.causes.size(); ++k) {
        const ListedCause& cause = out.causes[k];
        const std::string number = std::to_string(k + 1);
        for (size_t i = 0; i < cause.support.size(); ++i) {
            text += number;
            text += ',';
            text += out.time[static_cast<size_t>(cause.support[i])].text;
            text += ',';
            text += cause.values[i].text;
            if (!blocks.RecordDone())
                return false;
        }
    }
    return blocks.Flush();
}

bool WriteTotalTable(const TilmarOutput& out, const TableSink& sink)
{
    Blocks blocks(sink);
    std::string& text = blocks.Text();
    text = "time";
    for (size_t k = 0; k < out.causes.size(); ++k)
        text += ",cif_" + std::to_string(k + 1);
    text += ",total";
    if (!blocks.RecordDone())
        return false;

    // Per cause, its next support point and the value in force.
    std::vector<size_t> next(out.causes.size(), 0);
    std::vector<const PrintedNumber*> current(out.causes.size(), nullptr);
    for (size_t j = 0; j < out.time.size(); ++j) {
        text += out.time[j].text;
        double total = 0.0;
        for (size_t k = 0; k < out.causes.size(); ++k) {
            const ListedCause& cause = out.causes[k];
            // At most one support point is consumed per grid time, so the support indices must
            // rise strictly; a repeated one would hold up those after it. With support {1, 3} and
            // four times, the column reads 0, first value, first value, second value.
            if (next[k] < cause.support.size() && static_cast<size_t>(cause.support[next[k]]) == j)
                current[k] = &cause.values[next[k]++];
            text += ',';
            if (current[k] != nullptr) {
                // The cell copies the printed text, while the total adds the parsed number.
                text += current[k]->text;
                total += current[k]->value;
            } else {
                text += '0';
            }
        }
        text += ',';
        AppendDouble(text, total);
        if (!blocks.RecordDone())
            return false;
    }
    return blocks.Flush();
}

std::string CauseTable(const TilmarOutput& out)
{
    return Whole(out, WriteCauseTable);
}

std::string TotalTable(const TilmarOutput& out)
{
    return Whole(out, WriteTotalTable);
}

} // namespace tilmar
