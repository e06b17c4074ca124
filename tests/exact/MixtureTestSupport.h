#pragma once
// Test helpers: a plain reduction of records to mixture tables, seeded random
// samples, and the mixture quantities computed from their definitions, atom
// by atom and class by class.

#include "exact/MixtureProblem.h"
#include "sample/SampleRecord.h"

#include <string>
#include <vector>

namespace tilmar {

// Grid of the present endpoint times, counted classes, index maps.
tilmar::ReducedSample Reduce(const std::vector<SampleRecord>& sample, int K);

// Mixed-case sample: each subject is inspected at two of the integer times
// 1..grid; cause uniform in 1..K.
std::vector<SampleRecord> RandomSample(unsigned seed, int N, int K, int grid);

// Reads a sample file in the program's input format (the test's own files).
std::vector<SampleRecord> ReadSampleFile(const std::string& path, int& K);

// The atoms by their definition: pairs (l, r] of a left-type point (or minus
// infinity) and a right-type point of the cause with no point of either type
// strictly between; then the atom after the end when the last grid time is
// an event-free time.
std::vector<Atom> AtomsByDefinition(const tilmar::ReducedSample& tables);

// incidence[i][j]: class i (left-only, then per cause right-only and interval)
// covers atom j.
std::vector<std::vector<char>> IncidenceByDefinition(const tilmar::ReducedSample& tables,
                                                     const std::vector<Atom>& atoms);

std::vector<double> ClassCounts(const tilmar::ReducedSample& tables);

// A seeded random sample (RandomSample) of N records, K causes and a grid.
struct SampleCase {
    unsigned seed;
    int N;
    int K;
    int grid;
};

// A sample's tables (a random one's, or given) and problem, with the atoms, the incidence and
// the class counts from their definitions.
struct DefinedProblem {
    explicit DefinedProblem(const SampleCase& s);
    explicit DefinedProblem(tilmar::ReducedSample sample);
    DefinedProblem(const DefinedProblem&) = delete;
    DefinedProblem& operator=(const DefinedProblem&) = delete;

    tilmar::ReducedSample tables;
    MixtureProblem problem;
    std::vector<Atom> atoms;
    std::vector<std::vector<char>> incidence;
    std::vector<double> count;
};

// Every cause's cumulative incidence at the grid times of its support.
std::vector<std::vector<double>> SupportValues(const MixtureProblem& problem,
                                               const tilmar::ReducedSample& tables,
                                               const std::vector<double>& mass);

} // namespace tilmar
