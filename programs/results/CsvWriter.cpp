#include "programs/results/CsvWriter.h"

#include "text/TextFormat.h"

namespace {

const char kRecordEnd[] = "\r\n";

} // namespace

std::string CauseTable(const TilmarOutput& out)
{
    std::string table = "cause,time,cif";
    table += kRecordEnd;
    for (size_t k = 0; k < out.causes.size(); ++k) {
        const CauseEstimate& cause = out.causes[k];
        const std::string number = std::to_string(k + 1);
        for (size_t i = 0; i < cause.support.size(); ++i) {
            table += number;
            table += ',';
            table += out.time[static_cast<size_t>(cause.support[i])].text;
            table += ',';
            table += cause.values[i].text;
            table += kRecordEnd;
        }
    }
    return table;
}

std::string TotalTable(const TilmarOutput& out)
{
    std::string table = "time";
    for (size_t k = 0; k < out.causes.size(); ++k)
        table += ",cif_" + std::to_string(k + 1);
    table += ",total";
    table += kRecordEnd;

    std::vector<std::vector<const PrintedNumber*>> steps;
    for (const CauseEstimate& cause : out.causes)
        steps.push_back(StepValues(cause, out.time.size()));
    const std::vector<double> total = TotalOnGrid(out);
    for (size_t j = 0; j < out.time.size(); ++j) {
        table += out.time[j].text;
        for (const std::vector<const PrintedNumber*>& cause : steps) {
            table += ',';
            table += cause[j] != nullptr ? cause[j]->text : "0";
        }
        table += ',';
        AppendDouble(table, total[j]);
        table += kRecordEnd;
    }
    return table;
}
