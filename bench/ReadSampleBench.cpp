// Throughput of the sample reader on a generated sample of 10^6 records held
// in memory, beside a pass that only counts the bytes of the same text
// through the same kind of stream: the floor that any reader of a stream
// stands on.

#include "text/TextFormat.h"
#include "sample/DecimalNumber.h"
#include "sample/SampleReader.h"
#include "sample/TableReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <istream>
#include <map>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

using namespace tilmar;

namespace {

const int kRecords = 1000000;

// A sample of the three kinds of observation over three causes, with times
// of six significant digits, one record a line.
const std::string& SampleText()
{
    static const std::string text = [] {
        std::mt19937_64 random(20240601);
        std::uniform_real_distribution<double> time(0.0, 100.0);
        std::uniform_int_distribution<int> kind(0, 2), cause(1, 3);
        std::string s = std::to_string(kRecords) + " 3\n";
        for (int i = 0; i < kRecords; ++i) {
            const double left = time(random);
            const double right = left + time(random);
            const int k = kind(random);
            AppendDouble(s, k == 1 ? 0.0 : left);
            s += ' ';
            AppendDouble(s, k == 2 ? 0.0 : right);
            s += k == 1 ? " -1 " : " 0 ";
            s += k == 2 ? "-1" : std::to_string(cause(random));
            s += '\n';
        }
        return s;
    }();
    return text;
}

// The same records as a CSV table, as R writes it.
const std::string& TableText()
{
    static const std::string text = [] {
        std::mt19937_64 random(20240601);
        std::uniform_real_distribution<double> time(0.0, 100.0);
        std::uniform_int_distribution<int> kind(0, 2), cause(1, 3);
        std::string s = "left,right,cause\n";
        for (int i = 0; i < kRecords; ++i) {
            const double left = time(random);
            const double right = left + time(random);
            const int k = kind(random);
            if (k == 1)
                s += "NA";
            else
                AppendDouble(s, left);
            s += ',';
            if (k == 2)
                s += "NA";
            else
                AppendDouble(s, right);
            s += ',';
            s += k == 2 ? "NA" : std::to_string(cause(random));
            s += '\n';
        }
        return s;
    }();
    return text;
}

// Reads a text in place, without a copy.
class TextBuffer : public std::streambuf {
public:
    explicit TextBuffer(const std::string& text)
    {
        char* first = const_cast<char*>(text.data());
        setg(first, first, first + text.size());
    }
};

void ReadSampleBench(benchmark::State& state)
{
    const std::string& text = SampleText();
    std::vector<SampleRecord> sample;
    for (auto _ : state) {
        TextBuffer buffer(text);
        std::istream in(&buffer);
        int N, K;
        std::string error;
        if (!ReadSample(in, sample, N, K, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(sample.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(ReadSampleBench)->Unit(benchmark::kMillisecond);

void ReadTableBench(benchmark::State& state)
{
    const std::string& text = TableText();
    for (auto _ : state) {
        TextBuffer buffer(text);
        std::istream in(&buffer);
        tilmar::Observations data = tilmar::ReadTable(in, tilmar::TableSettings{});
        benchmark::DoNotOptimize(data.left.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(ReadTableBench)->Unit(benchmark::kMillisecond);

// Times passes over the text through the same kind of stream, in the
// reader's blocks; `look` is given each block and returns what it counted.
template <typename Look>
void TimeBlockPass(benchmark::State& state, Look look)
{
    const std::string& text = SampleText();
    std::vector<char> block(kSampleReadBlock);
    for (auto _ : state) {
        TextBuffer buffer(text);
        std::istream in(&buffer);
        size_t count = 0;
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
            count += look(block.data(), block.data() + in.gcount());
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void CountBytesBench(benchmark::State& state)
{
    TimeBlockPass(state, [](const char* first, const char* last) {
        return static_cast<size_t>(last - first);
    });
}
BENCHMARK(CountBytesBench)->Unit(benchmark::kMillisecond);

// Every byte looked at: the fields (runs of bytes that are not white space)
// are counted, the least that any reader of the text must do with each byte.
void CountFieldsBench(benchmark::State& state)
{
    bool inField = false; // across blocks
    TimeBlockPass(state, [&](const char* first, const char* last) {
        size_t fields = 0;
        bool in = inField;
        for (const char* p = first; p != last; ++p) {
            const bool space = IsWhiteSpace(*p);
            fields += !space && !in;
            in = !space;
        }
        inField = in;
        return fields;
    });
}
BENCHMARK(CountFieldsBench)->Unit(benchmark::kMillisecond);

// Keeps the time of each benchmark to compare them at the end.
class TimeKeeper : public benchmark::ConsoleReporter {
public:
    TimeKeeper() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred)
                fMilliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> fMilliseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SampleText();
    TableText();
    TimeKeeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();

    const auto read = keeper.fMilliseconds.find("ReadSampleBench");
    const auto count = keeper.fMilliseconds.find("CountBytesBench");
    if (read != keeper.fMilliseconds.end() && count != keeper.fMilliseconds.end()) {
        const double megabytes = static_cast<double>(SampleText().size()) / 1e6;
        std::printf("sample: %.1f MB, %d records\n", megabytes, kRecords);
        std::printf("reader: %.0f MB/s, %.1f million records/s\n", megabytes / read->second * 1e3,
                    kRecords / read->second / 1e3);
        std::printf("byte count only: %.0f MB/s\n", megabytes / count->second * 1e3);
        std::printf("reader time / byte-count time: %.1f\n", read->second / count->second);
    }
    const auto table = keeper.fMilliseconds.find("ReadTableBench");
    if (read != keeper.fMilliseconds.end() && table != keeper.fMilliseconds.end()) {
        const double megabytes = static_cast<double>(TableText().size()) / 1e6;
        std::printf("table: %.1f MB; CSV reader: %.0f MB/s, %.1f million records/s; "
                    "CSV time / text reader time: %.2f\n",
                    megabytes, megabytes / table->second * 1e3, kRecords / table->second / 1e3,
                    table->second / read->second);
    }
    const auto fields = keeper.fMilliseconds.find("CountFieldsBench");
    if (read != keeper.fMilliseconds.end() && fields != keeper.fMilliseconds.end()) {
        const double megabytes = static_cast<double>(SampleText().size()) / 1e6;
        std::printf("field count, every byte looked at: %.0f MB/s\n",
                    megabytes / fields->second * 1e3);
        std::printf("reader time / field-count time: %.1f\n", read->second / fields->second);
    }
    return 0;
}
