#pragma once
// What the benchmarks share: a model loaded from a generated sample, a stream
// that takes text and keeps none of it, and a reporter that prints, after the
// runs, the ratio of each kernel to its reference pass.

#include "bench/SampleGenerator.h"
#include "model/CCRICsolver.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace tilmar {

// Takes everything written to it and only counts the bytes; a flush costs
// nothing, so what is timed is the work of making the text.
class CountingBuffer : public std::streambuf {
public:
    std::size_t Bytes() const { return fBytes; }

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        fBytes += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            ++fBytes;
        return traits_type::not_eof(c);
    }

private:
    std::size_t fBytes = 0;
};

// Reads a text in place, without a copy.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text)
    {
        char* first = const_cast<char*>(text.data());
        setg(first, first, first + text.size());
    }
};

// The records of a generated sample, read by the program's own reader.
std::vector<SampleRecord> ReadRecords(const std::string& text, int& K);

// A model given a generated sample, with its tables report and progress lines
// discarded, and the Dists that a solve uses, the first at the start point.
struct BenchModel {
    BenchModel(int records, int causes, TimeKind kind);
    ~BenchModel();
    BenchModel(const BenchModel&) = delete;
    BenchModel& operator=(const BenchModel&) = delete;

    // Number of class entries of all lists, and of values of a Dist.
    long long Entries() const;
    long long Values() const;

    CountingBuffer sinkBuffer;
    std::ostream sink{&sinkBuffer};
    icm::CCRICsolver solver;
    std::vector<std::unique_ptr<icm::DistHolder>> dists;
};

// The model for a sample size, made once and kept for every benchmark.
BenchModel& SharedModel(int records, int causes = 3, TimeKind kind = TimeKind::Continuous);

// Sends std::cerr nowhere for its lifetime: the progress lines of SetSample.
class QuietProgress {
public:
    QuietProgress();
    ~QuietProgress();
    QuietProgress(const QuietProgress&) = delete;
    QuietProgress& operator=(const QuietProgress&) = delete;

private:
    CountingBuffer fNowhere;
    std::streambuf* fSaved;
};

// Keeps the time of every benchmark (the median when it is repeated); after
// all runs prints, for each benchmark "X/..." that has a partner
// "X_Reference/...", the time ratio of the two.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void PrintRatios() const;

private:
    std::vector<std::pair<std::string, double>> fTimes; // in run order
};

// Initializes, runs the benchmarks with the ratio reporter and prints the
// ratios; the body of every benchmark program's main.
int RunBenchmarks(int argc, char** argv);

} // namespace tilmar
