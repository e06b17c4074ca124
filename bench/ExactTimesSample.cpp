// Writes a seeded table of exact event times with right censoring, the data
// competing-risks users have most, to standard output:
//   tilmar_bench_exact_times RECORDS CAUSES hundredths|micro CENSORED [SEED]
// Times are exponential with mean 10, written in hundredths (about 10^4
// distinct times, heavy ties) or in six decimals (nearly all distinct); a
// share CENSORED of the rows is right-censored at their time, the others
// have an event of a cause uniform in 1..CAUSES. Columns left,right,cause as
// tilmar-exact reads them: an event "t,t,c", a censoring "t,NA,".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5 || argc > 6 || (std::strcmp(argv[3], "hundredths") != 0 && std::strcmp(argv[3], "micro") != 0)) {
        std::fprintf(stderr, "usage: tilmar_bench_exact_times RECORDS CAUSES hundredths|micro CENSORED [SEED]\n");
        return 1;
    }
    const long long records = std::atoll(argv[1]);
    const int causes = std::atoi(argv[2]);
    const double censored = std::atof(argv[4]);
    if (records < 0 || causes < 1 || !(censored >= 0.0 && censored <= 1.0)) {
        std::fprintf(stderr, "tilmar_bench_exact_times: RECORDS 0 or more, CAUSES 1 or more, CENSORED in [0, 1]\n");
        return 1;
    }
    const bool micro = std::strcmp(argv[3], "micro") == 0;
    const double scale = micro ? 1e6 : 100.0;
    std::mt19937_64 random(argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 20261224ULL);
    std::exponential_distribution<double> time(0.1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> cause(1, causes);
    std::string out = "left,right,cause\n";
    char field[64];
    for (long long i = 0; i < records; ++i) {
        // Whole units of the resolution, at least one, written exactly.
        const long long units = std::max(1LL, std::llround(time(random) * scale));
        const int digits = micro ? 6 : 2;
        std::snprintf(field, sizeof field, "%lld.%0*lld", units / static_cast<long long>(scale), digits,
                      units % static_cast<long long>(scale));
        out += field;
        if (unit(random) < censored) {
            out += ",NA,\n";
        } else {
            out += ',';
            out += field;
            out += ',';
            out += std::to_string(cause(random));
            out += '\n';
        }
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
}
