/*
 * Loads generated samples into solver models for the benchmarks, and compares each kernel's time
 * with its reference pass. SharedModel builds a BenchModel on first use and keeps it, so
 * benchmarks with the same key share one solver and its Dists, changes included. RunBenchmarks
 * drives the runs; RatioReporter gathers times as they are reported, and PrintRatios pairs them by
 * name afterwards.
 */
#include "bench/BenchSupport.h"

#include "sample/SampleReader.h"

#include <cstdio>
#include <iostream>
#include <istream>
#include <stdexcept>
#include <tuple>

namespace tilmar {

std::vector<SampleRecord> ReadRecords(const std::string& text, int& K)
{
    TextBuffer buffer(text);
    std::istream in(&buffer);
    std::vector<SampleRecord> sample;
    int N;
    std::string error;
    // A failed read skips the validation, and error then goes into the exception.
    if (!ReadSample(in, sample, N, K, error) || !ValidateSample(sample.data(), N, K, error))
        throw std::runtime_error("generated sample: " + error);
    return sample;
}

BenchModel::BenchModel(int records, int causes, TimeKind kind)
{
    int K;
    const std::string text = GenerateSample(records, causes, kind, 20240601);
    std::vector<SampleRecord> sample = ReadRecords(text, K);
    solver.fOutput = &sink;
    {
        // Lives only for this block, so std::cerr is back before the Dists are made.
        QuietProgress quiet;
        solver.SetSample(sample.data(), static_cast<int>(sample.size()), K);
    }
    for (int d = 0; d < 7; ++d)
        dists.push_back(std::make_unique<icm::DistHolder>(solver));
    solver.StartDistribution(dists[0]->Get());
}

// Members go in reverse order: the Dists before the solver they were made from, and the solver
// before the sink it points to.
BenchModel::~BenchModel() = default;

long long BenchModel::Entries() const
{
    long long entries = solver.fNiSize;
    for (int k = 0; k < solver.fDistCount; ++k)
        entries += solver.fNkiSize[k] + solver.fNkijSize[k];
    return entries;
}

long long BenchModel::Values() const
{
    long long values = 0;
    for (int k = 0; k < solver.fDistCount; ++k)
        values += solver.fDistSize[k];
    return values;
}

BenchModel& SharedModel(int records, int causes, TimeKind kind)
{
    static std::map<std::tuple<int, int, TimeKind>, std::unique_ptr<BenchModel>> models;
    // A new key gets a null pointer here. If the constructor throws, it stays null and the next
    // call tries again.
    std::unique_ptr<BenchModel>& model = models[{records, causes, kind}];
    if (!model)
        model = std::make_unique<BenchModel>(records, causes, kind);
    return *model;
}

QuietProgress::QuietProgress() : fSaved(std::cerr.rdbuf(&fNowhere)) {}

QuietProgress::~QuietProgress()
{
    // Must run before fNowhere is destroyed, or std::cerr would keep a dangling buffer; nested
    // objects have to end in reverse order.
    std::cerr.rdbuf(fSaved);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs)
{
    // With repetitions the median stands for the benchmark, else its one run.
    bool repeated = false;
    for (const Run& run : runs)
        repeated = repeated || run.run_type == Run::RT_Aggregate;
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        // The run name carries no "median" suffix, so names pair up with or without repetitions.
        if (repeated ? run.aggregate_name == "median" : run.run_type == Run::RT_Iteration)
            fTimes.emplace_back(run.run_name.str(), run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::PrintRatios() const
{
    bool first = true;
    for (const auto& [name, time] : fTimes) {
        const size_t slash = name.find('/');
        const std::string base = name.substr(0, slash);
        const std::string rest = slash == std::string::npos ? "" : name.substr(slash);
        // "X/1000/3" looks for "X_Reference/1000/3"; a name without a slash just gets the suffix.
        // Times of 30 and 20 print 1.50, provided both use the same time unit.
        const std::string partner = base + "_Reference" + rest;
        for (const auto& [otherName, otherTime] : fTimes) {
            if (otherName != partner)
                continue;
            if (first)
                std::printf("\nkernel / reference pass on the same data:\n");
            first = false;
            std::printf("  %-48s %6.2f\n", name.c_str(), time / otherTime);
        }
    }
    std::fflush(stdout);
}

int RunBenchmarks(int argc, char** argv)
{
    // Removes the flags it knows from argv, so whatever is left counts as unrecognized and ends
    // the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.PrintRatios();
    return 0;
}

} // namespace tilmar
