/*
 * Builds the inputs and reference answers for the mixture tests. Records, random or read from a
 * file, are reduced to counted classes on a grid of time indices; atoms are then found from those
 * tables, and incidence and class counts follow. Classes are numbered left-only first, then for
 * each cause its right-only and interval classes, and the incidence and count functions must keep
 * to that same order. Clarity is preferred to speed, with exhaustive loops over pairs of points.
 */
#include "MixtureTestSupport.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>

namespace tilmar {

tilmar::ReducedSample Reduce(const std::vector<SampleRecord>& sample, int K)
{
    std::set<double> times;
    for (const SampleRecord& r : sample) {
        // A negative leftFlag means there is no left endpoint, and a negative cause means there is
        // no right one; the unused time field must stay off the grid.
        if (r.leftFlag >= 0) {
            times.insert(r.leftTime);
        }
        if (r.cause >= 0) {
            times.insert(r.rightTime);
        }
    }
    std::vector<double> grid(times.begin(), times.end());
    // Finds the exact grid position, provided the time was inserted above. An event-free record
    // therefore needs a non-negative leftFlag.
    auto index = [&](double t) {
        return static_cast<int>(std::lower_bound(grid.begin(), grid.end(), t) - grid.begin());
    };
    // Maps merge tied records into one count and yield classes in increasing time index, intervals
    // by left and then right end. The end-atom test in AtomsByDefinition depends on that order.
    std::map<int, int> left;
    std::vector<std::map<int, int>> right(K);
    std::vector<std::map<std::pair<int, int>, int>> interval(K);
    for (const SampleRecord& r : sample) {
        if (r.cause < 0) {
            ++left[index(r.leftTime)];
        } else if (r.leftFlag < 0) {
            // Causes run from 1 in the records but from 0 in the tables.
            ++right[r.cause - 1][index(r.rightTime)];
        } else {
            ++interval[r.cause - 1][{index(r.leftTime), index(r.rightTime)}];
        }
    }
    tilmar::ReducedSample tables;
    tables.time = grid;
    tables.causeCount = K;
    for (auto [t, n] : left) {
        tables.leftOnly.push_back({t, double(n)});
    }
    for (int c = 0; c < K; ++c) {
        // Added even when the cause has no records, so that both tables can be indexed by every
        // cause.
        tables.rightOnly.emplace_back();
        tables.interval.emplace_back();
        for (auto [t, n] : right[c]) {
            tables.rightOnly[c].push_back({t, double(n)});
        }
        for (auto [lr, n] : interval[c]) {
            tables.interval[c].push_back({lr.first, lr.second, double(n)});
        }
    }
    return tables;
}

// The draws come from one generator in a fixed order, so adding or reordering a draw changes the
// samples, and with them the stored figures of the solve tests.
std::vector<SampleRecord> RandomSample(unsigned seed, int N, int K, int grid)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> inspection(1, grid), cause(1, K);
    // Events may fall up to 2 past the grid, beyond the latest possible inspection at grid + 1, so
    // event-free records can occur for any pair of inspections.
    std::uniform_real_distribution<double> event(0.0, grid + 2.0);
    std::vector<SampleRecord> sample;
    for (int i = 0; i < N; ++i) {
        int a = inspection(random), b = inspection(random);
        if (a > b) {
            std::swap(a, b);
        }
        if (a == b) {
            // Keeps the interval (a, b] from being empty; when both draws equal grid, b becomes
            // grid + 1.
            b = a + 1;
        }
        double e = event(random);
        int c = cause(random);
        // With inspections at 3 and 7, an event at 2.4 is known only to lie by 3, one at 5 lies in
        // (3, 7], and one at 8 leaves the record event-free at 7.
        if (e <= a) {
            sample.push_back({0, double(a), -1, c});
        } else if (e <= b) {
            sample.push_back({double(a), double(b), 0, c});
        } else {
            sample.push_back({double(b), 0, 0, -1});
        }
    }
    return sample;
}

std::vector<SampleRecord> ReadSampleFile(const std::string& path, int& K)
{
    // If the file cannot be opened, N stays 0, so the sample is empty and K keeps the caller's
    // value.
    std::ifstream in(path);
    int N = 0;
    in >> N >> K;
    std::vector<SampleRecord> sample(N);
    for (SampleRecord& r : sample) {
        in >> r.leftTime >> r.rightTime >> r.leftFlag >> r.cause;
    }
    return sample;
}

std::vector<Atom> AtomsByDefinition(const tilmar::ReducedSample& tables)
{
    std::vector<Atom> atoms;
    for (int c = 0; c < tables.causeCount; ++c) {
        // Index -1 stands for minus infinity, so a cause's first atom may have no finite left end.
        std::set<int> lefts{-1}, rights;
        for (const tilmar::ReducedPoint& e : tables.leftOnly) {
            lefts.insert(e.timeIndex);
        }
        for (const tilmar::ReducedPoint& e : tables.rightOnly[c]) {
            rights.insert(e.timeIndex);
        }
        for (const tilmar::ReducedInterval& e : tables.interval[c]) {
            lefts.insert(e.leftIndex);
            rights.insert(e.rightIndex);
        }
        for (int l : lefts) {
            for (int r : rights) {
                bool between = false;
                for (int t = l + 1; t < r; ++t) {
                    between = between || lefts.count(t) || rights.count(t);
                }
                // Left points -1, 0, 2 and right points 1, 3 give (0, 1] and (2, 3]: (-1, 1]
                // contains 0, (0, 3] contains 1 and 2, and (2, 1] is not an interval.
                if (l < r && !between) {
                    atoms.push_back({c, l, r});
                }
            }
        }
    }
    if (!tables.leftOnly.empty() && tables.leftOnly.back().timeIndex == static_cast<int>(tables.time.size()) - 1) {
        // Cause -1 matches no real cause, so only left-only classes can cover this atom.
        atoms.push_back({-1, static_cast<int>(tables.time.size()) - 1, static_cast<int>(tables.time.size())});
    }
    return atoms;
}

std::vector<std::vector<char>> IncidenceByDefinition(const tilmar::ReducedSample& tables,
                                                     const std::vector<Atom>& atoms)
{
    std::vector<std::vector<char>> incidence;
    auto row = [&](auto covers) {
        std::vector<char> r;
        for (const Atom& a : atoms) {
            r.push_back(covers(a) ? 1 : 0);
        }
        incidence.push_back(r);
    };
    for (const tilmar::ReducedPoint& e : tables.leftOnly) {
        row([&](const Atom& a) { return a.leftIndex >= e.timeIndex; });
    }
    for (int c = 0; c < tables.causeCount; ++c) {
        for (const tilmar::ReducedPoint& e : tables.rightOnly[c]) {
            row([&](const Atom& a) { return a.cause == c && a.rightIndex <= e.timeIndex; });
        }
        for (const tilmar::ReducedInterval& e : tables.interval[c]) {
            row([&](const Atom& a) {
                return a.cause == c && a.leftIndex >= e.leftIndex && a.rightIndex <= e.rightIndex;
            });
        }
    }
    return incidence;
}

std::vector<double> ClassCounts(const tilmar::ReducedSample& tables)
{
    std::vector<double> counts;
    for (const tilmar::ReducedPoint& e : tables.leftOnly) {
        counts.push_back(e.count);
    }
    for (int c = 0; c < tables.causeCount; ++c) {
        for (const tilmar::ReducedPoint& e : tables.rightOnly[c]) {
            counts.push_back(e.count);
        }
        for (const tilmar::ReducedInterval& e : tables.interval[c]) {
            counts.push_back(e.count);
        }
    }
    return counts;
}

DefinedProblem::DefinedProblem(const SampleCase& s) : DefinedProblem(Reduce(RandomSample(s.seed, s.N, s.K, s.grid), s.K))
{
}

// The parameter has been moved from, so everything after it is built from the member tables.
// Members are initialised in declaration order, so tables must stay declared first and atoms
// before incidence.
DefinedProblem::DefinedProblem(tilmar::ReducedSample sample)
    : tables(std::move(sample)), problem(tables), atoms(AtomsByDefinition(tables)),
      incidence(IncidenceByDefinition(tables, atoms)), count(ClassCounts(tables))
{
}

std::vector<std::vector<double>> SupportValues(const MixtureProblem& problem,
                                               const tilmar::ReducedSample& tables,
                                               const std::vector<double>& mass)
{
    std::vector<std::vector<double>> values(tables.causeCount);
    std::vector<int> index;
    for (int c = 0; c < tables.causeCount; ++c) {
        // The index map is refilled for each cause and must be passed on together with the size
        // returned for that same cause.
        const int size = tilmar::CauseSupportIndex(tables, c, index);
        problem.CauseValues(mass.data(), c, index, size, values[c]);
    }
    return values;
}

} // namespace tilmar
