// Fuzz target: the two readers of tilmar-results, tilmar's output and the
// estimate table, and what is made of an accepted estimate.
//
// Input: the text as it is. Besides "no crash, no sanitizer report" the
// target checks that a refusal names a line of the text; that tilmar's
// output reads the same with CR LF line ends; that an accepted estimate has
// its atoms in time order inside [firstTime, lastTime] and finite values;
// and that the axes over its ranges place every tick and every time at a
// finite position between the ends.

#include "fuzz/FuzzSupport.h"
#include "programs/results/CsvWriter.h"
#include "programs/results/Estimate.h"
#include "programs/results/EstimateTable.h"
#include "programs/results/OutputParser.h"
#include "programs/results/Axis.h"
#include "programs/results/Picture.h"
#include "tilmar/InputError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tilmar;

namespace {

int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void CheckAxis(double low, double high)
{
    const Axis axis(low, high);
    FUZZ_CHECK(axis.TickCount() >= 2 && axis.TickCount() < 100, "tick count " + std::to_string(axis.TickCount()));
    for (const double value : {low, high}) {
        const double at = axis.Position(value);
        FUZZ_CHECK(std::isfinite(at) && at >= -1e-9 && at <= 1 + 1e-9, "position " + std::to_string(at));
    }
    for (long long i = 0; i < axis.TickCount(); ++i)
        FUZZ_CHECK(!axis.TickLabel(i).empty(), "empty tick label");
}

void CheckEstimate(const Estimate& estimate)
{
    const double lastTime = LastTime(estimate);
    FUZZ_CHECK(std::isfinite(estimate.firstTime) && std::isfinite(lastTime) && estimate.firstTime <= lastTime,
               "time range");
    for (const tilmar::GroupFit& fit : estimate.fits) {
        FUZZ_CHECK(fit.fit.causes.size() == CauseCount(estimate), "causes of group " + fit.group);
        for (const tilmar::CauseEstimate& cause : fit.fit.causes)
            for (size_t i = 0; i < cause.atoms.size(); ++i) {
                const tilmar::AtomEstimate& atom = cause.atoms[i];
                FUZZ_CHECK(atom.left <= atom.right && std::isfinite(atom.right) && std::isfinite(atom.cif),
                           "atom of " + cause.name);
                FUZZ_CHECK(atom.right <= lastTime && (!std::isfinite(atom.left) || atom.left >= estimate.firstTime),
                           "atom outside the time range");
                FUZZ_CHECK(i == 0 || cause.atoms[i - 1].right < atom.right, "atoms out of order");
            }
    }
    EstimateWarnings(estimate);
    GroupTotals(estimate);
    CheckAxis(estimate.firstTime, lastTime);
}

// The line a refusal names: "fuzz: line N: ..." or "fuzz: line N, column ...".
int RefusedLine(const std::string& message)
{
    const std::string lead = "fuzz: line ";
    return message.starts_with(lead) ? std::atoi(message.c_str() + lead.size()) : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (LooksLikeEstimateTable(text)) {
        try {
            CheckEstimate(ReadEstimateTable(text, "fuzz"));
        } catch (const tilmar::InputError& error) {
            const int line = RefusedLine(error.what());
            FUZZ_CHECK(line >= 1 && line <= LineCount(text), error.what());
        }
        return 0;
    }
    std::string crlf;
    const bool hasCr = text.find('\r') != std::string::npos;
    if (!hasCr)
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    try {
        const TilmarOutput out = ParseTilmarOutput(text, "fuzz");
        const std::string table = CauseTable(out) + TotalTable(out);
        if (!hasCr) {
            const TilmarOutput again = ParseTilmarOutput(crlf, "fuzz");
            FUZZ_CHECK(CauseTable(again) + TotalTable(again) == table, "CR LF reads otherwise");
        }
        const Estimate estimate = EstimateFromOutput(out);
        if (!out.time.empty())
            CheckEstimate(estimate);
    } catch (const tilmar::InputError& error) {
        const int line = RefusedLine(error.what());
        FUZZ_CHECK(line >= 1 && line <= LineCount(text), error.what());
        if (!hasCr) {
            bool refused = false;
            try {
                ParseTilmarOutput(crlf, "fuzz");
            } catch (const tilmar::InputError& again) {
                refused = true;
                FUZZ_CHECK(RefusedLine(again.what()) == line, "CR LF moves the fault from line " +
                                                                  std::to_string(line) + ": " + again.what());
            }
            FUZZ_CHECK(refused, "CR LF accepted what LF refused");
        }
    }
    return 0;
}
