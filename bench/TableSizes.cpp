// Reduces a sample file and prints the sizes of its tables and the bytes
// that the reduced tables, the index maps and the seven Dists of a solve
// need, as key=value words on one line:
//   tilmar_bench_tables SAMPLE

#include "bench/BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace tilmar::icm;

using namespace tilmar;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tilmar_bench_tables SAMPLE\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    int K;
    const std::vector<SampleRecord> sample = ReadRecords(text.str(), K);

    CountingBuffer nowhere;
    std::ostream sink(&nowhere);
    CCRICsolver s;
    s.fOutput = &sink;
    {
        QuietProgress quiet;
        s.SetSample(sample.data(), static_cast<int>(sample.size()), K);
    }
    long long nki = 0, nkij = 0, values = 0;
    for (int k = 0; k < K; ++k) {
        nki += s.fNkiSize[k];
        nkij += s.fNkijSize[k];
        values += s.fDistSize[k];
    }
    const long long T = s.fTimeSize;
    const long long tables = 8 * T + 8LL * s.fNiSize + 8 * nki + 12 * nkij;
    const long long indexMaps = 4LL * K * T;
    const long long dists = 7 * 8 * values;
    std::printf("records=%zu K=%d timeSize=%lld Ni=%d Nki=%lld Nkij=%lld values=%lld "
                "tableBytes=%lld indexMapBytes=%lld distBytes=%lld needBytes=%lld\n",
                sample.size(), K, T, s.fNiSize, nki, nkij, values, tables, indexMaps, dists,
                tables + indexMaps + dists);
    return 0;
}
