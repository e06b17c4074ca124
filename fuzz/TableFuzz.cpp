// Fuzz target: the table reader, the checks of the observations, the
// reduction and a short certified solve.
//
// Input: one mode byte, then the table text. Bit 0 of the mode reads TSV
// instead of CSV, bit 1 reads a weight column "w", bit 2 a group column "g",
// bits 3 to 5 declare up to 7 causes.
//
// Besides "no crash, no sanitizer report": a refusal is an InputError whose
// message names the source; an accepted table gives columns of one length
// that pass the checks again, causes in 0..K, groups in range; every group's
// estimate has masses >= 0 that add up to at most 1 and a non-decreasing
// cumulative incidence.

#include "fuzz/FuzzSupport.h"
#include "sample/TableReader.h"
#include "tilmar/Estimate.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    tilmar::TableSettings settings;
    settings.format = (mode & 1) != 0 ? tilmar::TableFormat::Tsv : tilmar::TableFormat::Csv;
    if ((mode & 2) != 0)
        settings.weight.assign(1, 'w');
    if ((mode & 4) != 0)
        settings.group.assign(1, 'g');
    settings.causes = static_cast<int>((mode >> 3) & 7);
    settings.source = "fuzz.csv";

    std::istringstream in(text);
    tilmar::Observations obs;
    try {
        obs = tilmar::ReadTable(in, settings);
    } catch (const tilmar::InputError& error) {
        FUZZ_CHECK(std::string(error.what()).rfind("fuzz.csv", 0) == 0, error.what());
        return 0;
    }
    const size_t rows = obs.Rows();
    FUZZ_CHECK(rows > 0, "an accepted table has rows");
    FUZZ_CHECK(obs.right.size() == rows && obs.cause.size() == rows, "columns of one length");
    for (size_t i = 0; i < rows; ++i) {
        FUZZ_CHECK(obs.cause[i] >= 0 && obs.cause[i] <= obs.causeCount, "cause in range");
        if (!obs.group.empty())
            FUZZ_CHECK(obs.group[i] >= 0 && static_cast<size_t>(obs.group[i]) < obs.groupNames.size(), "group");
    }
    tilmar::CheckObservations(obs);

    tilmar::SolverOptions solve;
    solve.maxIterations = 30;
    try {
        for (const tilmar::Fit& fit : tilmar::EstimateGroups(obs, solve)) {
            double total = fit.massAfterLastTime;
            for (const tilmar::CauseEstimate& cause : fit.causes) {
                double previous = 0;
                for (const tilmar::AtomEstimate& atom : cause.atoms) {
                    FUZZ_CHECK(atom.mass > 0 && std::isfinite(atom.mass), "a positive mass");
                    FUZZ_CHECK(atom.cif >= previous, "a non-decreasing estimate");
                    FUZZ_CHECK(atom.left <= atom.right, "an atom in order");
                    previous = atom.cif;
                    total += atom.mass;
                }
            }
            FUZZ_CHECK(total <= 1 + 1e-9, "masses add up to at most 1");
        }
    } catch (const tilmar::InputError& error) {
        // A group of weight 0 only, or no row of positive weight.
        FUZZ_CHECK(std::string(error.what()).find("no row of positive weight") != std::string::npos, error.what());
    }
    return 0;
}
