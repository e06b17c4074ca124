#include "exact/Resampling.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace tilmar {

namespace {

// The warm start's fixed-point steps: ten of them save about a third of the
// Newton steps from the mapped masses (bench/WarmStartStudy.cpp).
constexpr int kFixedPointSteps = 10;

} // namespace

std::uint64_t MixBits(std::uint64_t x)
{
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

ReplicateRandom::ReplicateRandom(std::uint64_t seed, std::uint64_t index)
    : fBits(MixBits(MixBits(seed + 0x9e3779b97f4a7c15ull) + (index + 1) * 0x9e3779b97f4a7c15ull))
{
}

double ReplicateRandom::Uniform()
{
    return static_cast<double>(fBits() >> 11) * 0x1.0p-53;
}

std::uint64_t ReplicateRandom::Below(std::uint64_t bound)
{
    // Lemire's multiply-and-reject.
    unsigned __int128 product = static_cast<unsigned __int128>(fBits()) * bound;
    std::uint64_t low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(fBits()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

ClassDraw::ClassDraw(const std::vector<double>& weight)
    : fThreshold(weight.size(), 1.0), fAlias(weight.size())
{
    const size_t size = weight.size();
    double total = 0.0;
    for (double w : weight)
        total += w;
    std::vector<double> scaled(size);
    std::vector<size_t> small, large;
    for (size_t i = 0; i < size; ++i) {
        fAlias[i] = i;
        scaled[i] = weight[i] / total * static_cast<double>(size);
        (scaled[i] < 1.0 ? small : large).push_back(i);
    }
    while (!small.empty() && !large.empty()) {
        const size_t s = small.back(), l = large.back();
        small.pop_back();
        fThreshold[s] = scaled[s];
        fAlias[s] = l;
        scaled[l] = (scaled[l] + scaled[s]) - 1.0;
        if (scaled[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What is left is 1 up to rounding: those columns keep their own class.
}

void ClassDraw::Draw(std::size_t draws, ReplicateRandom& random, std::vector<double>& counts) const
{
    counts.assign(fThreshold.size(), 0.0);
    if (fThreshold.empty())
        return;
    const std::uint64_t size = fThreshold.size();
    for (size_t d = 0; d < draws; ++d) {
        const size_t column = static_cast<size_t>(random.Below(size));
        counts[random.Uniform() < fThreshold[column] ? column : fAlias[column]] += 1.0;
    }
}

std::uint64_t DrawHypergeometric(ReplicateRandom& random, std::uint64_t total, std::uint64_t marked,
                                 std::uint64_t draws)
{
    // Count the unmarked, or the items left behind, when they are fewer.
    if (2 * marked > total)
        return draws - DrawHypergeometric(random, total, total - marked, draws);
    if (2 * draws > total)
        return marked - DrawHypergeometric(random, total, marked, total - draws);
    if (draws == 0 || marked == 0)
        return 0;
    if (draws <= 16) {
        std::uint64_t hit = 0, left = total, leftMarked = marked;
        for (std::uint64_t d = 0; d < draws; ++d, --left) {
            if (random.Below(left) < leftMarked) {
                ++hit;
                --leftMarked;
            }
        }
        return hit;
    }
    const double N = static_cast<double>(total), K = static_cast<double>(marked), n = static_cast<double>(draws);
    const std::uint64_t high = std::min(marked, draws);
    const std::uint64_t low = total - marked >= draws ? 0 : draws - (total - marked);
    std::uint64_t mode = static_cast<std::uint64_t>(std::floor((n + 1.0) * (K + 1.0) / (N + 2.0)));
    mode = std::min(std::max(mode, low), high);
    // p(k + 1) / p(k) = (K - k)(n - k) / ((k + 1)(N - K - n + k + 1)).
    auto up = [&](double k) { return (K - k) * (n - k) / ((k + 1.0) * (N - K - n + k + 1.0)); };
    constexpr double kCut = 1e-20;
    std::vector<double> below, above; // p(mode - 1 - i), p(mode + 1 + i), relative to p(mode)
    for (double p = 1.0, k = static_cast<double>(mode); k > static_cast<double>(low);) {
        k -= 1.0;
        p /= up(k);
        if (p < kCut)
            break;
        below.push_back(p);
    }
    for (double p = 1.0, k = static_cast<double>(mode); k < static_cast<double>(high); k += 1.0) {
        p *= up(k);
        if (p < kCut)
            break;
        above.push_back(p);
    }
    // Inversion from the lowest value kept upwards; the sum is formed in the
    // same order.
    double sum = 0.0;
    for (size_t i = below.size(); i > 0; --i)
        sum += below[i - 1];
    sum += 1.0;
    for (double p : above)
        sum += p;
    double u = random.Uniform() * sum;
    std::uint64_t k = mode - below.size();
    for (size_t i = below.size(); i > 0; --i, ++k) {
        if (u < below[i - 1])
            return k;
        u -= below[i - 1];
    }
    if (u < 1.0 || above.empty())
        return mode;
    u -= 1.0;
    for (size_t i = 0; i + 1 < above.size(); ++i) {
        if (u < above[i])
            return mode + 1 + i;
        u -= above[i];
    }
    return mode + above.size();
}

void DealSubjects(ReplicateRandom& random, const std::vector<double>& counts,
                  const std::vector<std::uint64_t>& groupSize, std::vector<double>& split)
{
    const size_t groups = groupSize.size();
    split.assign(counts.size() * groups, 0.0);
    std::vector<std::uint64_t> left(groupSize);
    std::uint64_t total = 0;
    for (std::uint64_t g : left)
        total += g;
    // Classes of one subject (most of them, in data without ties) draw from
    // a splitmix64 stream seeded from the permutation's own: a third of the
    // cost of its draws.
    struct {
        std::uint64_t state;
        std::uint64_t Below(std::uint64_t bound)
        {
            // Lemire's multiply-and-reject.
            auto next = [this] { return MixBits(state += 0x9e3779b97f4a7c15ull); };
            unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
            std::uint64_t low = static_cast<std::uint64_t>(product);
            if (low < bound) {
                const std::uint64_t threshold = (0 - bound) % bound;
                while (low < threshold) {
                    product = static_cast<unsigned __int128>(next()) * bound;
                    low = static_cast<std::uint64_t>(product);
                }
            }
            return static_cast<std::uint64_t>(product >> 64);
        }
    } single{static_cast<std::uint64_t>(random.Uniform() * 0x1.0p53)};
    // With two groups the labels left for the first are held in a register
    // (the second has the rest): no store and reload between the subjects.
    const bool two = groups == 2;
    std::uint64_t first = left[0];
    for (size_t c = 0; c < counts.size(); ++c) {
        std::uint64_t draws = static_cast<std::uint64_t>(counts[c]);
        if (draws == 1) {
            // One subject: the group of a label drawn from those not dealt.
            std::uint64_t label = single.Below(total);
            --total;
            if (two) {
                const std::uint64_t second = label >= first ? 1 : 0; // no branch to mispredict
                first -= 1 - second;
                split[c * 2 + second] = 1.0;
                continue;
            }
            size_t g = 0;
            while (label >= left[g])
                label -= left[g++];
            --left[g];
            split[c * groups + g] = 1.0;
            continue;
        }
        if (two) {
            left[0] = first;
            left[1] = total - first;
        }
        std::uint64_t rest = total;
        total -= draws;
        for (size_t g = 0; g < groups && draws > 0; ++g) {
            const std::uint64_t x =
                g + 1 == groups ? draws : DrawHypergeometric(random, rest, left[g], draws);
            rest -= left[g];
            left[g] -= x;
            draws -= x;
            split[c * groups + g] = static_cast<double>(x);
        }
        first = left[0];
    }
}

ReducedSample CompactSample(const ReducedSample& sample, const std::vector<double>& counts, std::size_t records)
{
    ReducedSample out;
    out.causeCount = sample.causeCount;
    out.records = records;
    out.rightOnly.resize(sample.rightOnly.size());
    out.interval.resize(sample.interval.size());
    // Per grid time, whether a class kept uses it, then its index in the
    // replicate's grid (kept per thread from call to call). The marks are
    // set without a branch: a replicate keeps a class or not at random.
    thread_local std::vector<int> index;
    index.assign(sample.time.size(), 0);
    const double* count = counts.data();
    for (const ReducedPoint& e : sample.leftOnly)
        index[static_cast<size_t>(e.timeIndex)] |= *count++ > 0.0;
    for (size_t c = 0; c < sample.rightOnly.size(); ++c) {
        for (const ReducedPoint& e : sample.rightOnly[c])
            index[static_cast<size_t>(e.timeIndex)] |= *count++ > 0.0;
        for (const ReducedInterval& e : sample.interval[c]) {
            const int kept = *count++ > 0.0;
            index[static_cast<size_t>(e.leftIndex)] |= kept;
            index[static_cast<size_t>(e.rightIndex)] |= kept;
        }
    }
    // The kept times and classes are written, each where the next would go,
    // into space kept per thread, and copied out once counted.
    thread_local std::vector<double> keptTimes;
    thread_local std::vector<ReducedPoint> keptPoints;
    thread_local std::vector<ReducedInterval> keptIntervals;
    keptTimes.resize(sample.time.size());
    size_t times = 0;
    for (size_t t = 0; t < index.size(); ++t) {
        const int used = index[t];
        keptTimes[times] = sample.time[t];
        index[t] = static_cast<int>(times);
        times += static_cast<size_t>(used);
    }
    out.time.assign(keptTimes.begin(), keptTimes.begin() + static_cast<std::ptrdiff_t>(times));
    count = counts.data();
    auto points = [&](const std::vector<ReducedPoint>& from, std::vector<ReducedPoint>& to) {
        keptPoints.resize(from.size());
        size_t kept = 0;
        for (const ReducedPoint& e : from) {
            const double n = *count++;
            keptPoints[kept] = {index[static_cast<size_t>(e.timeIndex)], n};
            kept += n > 0.0;
        }
        to.assign(keptPoints.begin(), keptPoints.begin() + static_cast<std::ptrdiff_t>(kept));
    };
    points(sample.leftOnly, out.leftOnly);
    for (size_t c = 0; c < sample.rightOnly.size(); ++c) {
        points(sample.rightOnly[c], out.rightOnly[c]);
        const std::vector<ReducedInterval>& from = sample.interval[c];
        keptIntervals.resize(from.size());
        size_t kept = 0;
        for (const ReducedInterval& e : from) {
            const double n = *count++;
            keptIntervals[kept] = {index[static_cast<size_t>(e.leftIndex)], index[static_cast<size_t>(e.rightIndex)], n};
            kept += n > 0.0;
        }
        out.interval[c].assign(keptIntervals.begin(), keptIntervals.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    for (const double n : counts)
        out.weight += n;
    return out;
}

namespace {

// Each atom's mass of `full` (on the grid `fullTime`) moved to the atom of
// its cause in `problem` that holds its right end (none: dropped), into
// `start`; returns the mass moved.
double MapMasses(const MixtureProblem& problem, const std::vector<double>& time, const MixtureProblem& full,
                 const std::vector<double>& fullTime, const std::vector<double>& mass, std::vector<double>& start)
{
    double total = 0.0;
    for (int c = 0; c < full.CauseCount(); ++c) {
        int k = problem.CauseBegin(c);
        for (int j = full.CauseBegin(c); j < full.CauseBegin(c + 1); ++j) {
            const double m = mass[static_cast<size_t>(j)];
            if (!(m > 0.0))
                continue;
            const double right = RightTime(full, fullTime, j);
            while (k < problem.CauseBegin(c + 1) && RightTime(problem, time, k) < right)
                ++k;
            if (k == problem.CauseBegin(c + 1))
                break;
            const int l = problem.AtomAt(k).leftIndex;
            if (l < 0 || time[static_cast<size_t>(l)] < right) {
                start[static_cast<size_t>(k)] += m;
                total += m;
            }
        }
    }
    if (full.HasEndAtom() && problem.HasEndAtom() && mass.back() > 0.0) {
        start.back() = mass.back();
        total += mass.back();
    }
    return total;
}

// Mass that fell between the new atoms can leave a class with none: it
// gets its own share of `total` (its count over the sample size) on one
// atom it covers. `prob` is work space for the classes' probabilities.
void GiveUncoveredClasses(const MixtureProblem& problem, const ReducedSample& sample, double total,
                          std::vector<double>& start, std::vector<double>& prob)
{
    problem.Probabilities(start.data(), prob.data());
    const double perRecord = total / problem.SampleSize();
    // The first atom of cause c (or of any cause, c < 0) that begins at or
    // after grid index `left`.
    auto firstFrom = [&problem](int c, int left) {
        int best = -1;
        for (int cause = c < 0 ? 0 : c; cause < (c < 0 ? problem.CauseCount() : c + 1); ++cause) {
            int lo = problem.CauseBegin(cause), hi = problem.CauseBegin(cause + 1);
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (problem.AtomAt(mid).leftIndex < left)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < problem.CauseBegin(cause + 1) && best < 0)
                best = lo;
        }
        if (c < 0 && problem.HasEndAtom())
            best = problem.AtomCount() - 1;
        return best;
    };
    int cls = 0;
    auto give = [&](int atom) {
        if (!(prob[static_cast<size_t>(cls)] > 0.0) && atom >= 0)
            start[static_cast<size_t>(atom)] += perRecord * problem.ClassCountOf(cls);
        ++cls;
    };
    for (const ReducedPoint& e : sample.leftOnly)
        give(firstFrom(-1, e.timeIndex));
    for (int c = 0; c < sample.causeCount; ++c) {
        for (size_t i = 0; i < sample.rightOnly[static_cast<size_t>(c)].size(); ++i)
            give(problem.CauseBegin(c));
        for (const ReducedInterval& e : sample.interval[static_cast<size_t>(c)])
            give(firstFrom(c, e.leftIndex));
    }
}

// The masses rescaled to sum 1, then a few fixed-point steps
// p_j <- p_j D_j / N, which move the mass among the start's atoms towards
// the new counts at the cost of two passes each; they keep the masses' sum
// and support, so every class keeps its probability.
void FixedPointSteps(const MixtureProblem& problem, std::vector<double>& start, std::vector<double>& prob)
{
    const double n = problem.SampleSize();
    double sum = 0.0;
    for (double m : start)
        sum += m;
    for (double& m : start)
        m /= sum;
    std::vector<double> deriv(start.size());
    for (int step = 0; step < kFixedPointSteps; ++step) {
        problem.Probabilities(start.data(), prob.data());
        problem.Derivatives(prob.data(), deriv.data());
        for (size_t j = 0; j < start.size(); ++j)
            start[j] *= deriv[j] / n;
    }
}

} // namespace

std::vector<double> WarmStart(const MixtureProblem& problem, const ReducedSample& sample,
                              const MixtureProblem& full, const std::vector<double>& fullTime,
                              const std::vector<double>& mass)
{
    std::vector<double> start(static_cast<size_t>(problem.AtomCount()), 0.0);
    const double total = MapMasses(problem, sample.time, full, fullTime, mass, start);
    if (!(total > 0.0)) {
        start.clear();
        return start;
    }
    std::vector<double> prob(static_cast<size_t>(problem.ClassCount()));
    GiveUncoveredClasses(problem, sample, total, start, prob);
    FixedPointSteps(problem, start, prob);
    return start;
}

NewtonSettings WarmSolveSettings(NewtonSettings settings)
{
    settings.denseLimit = 0;
    return settings;
}

bool WarmStartPays(std::size_t records, std::size_t of)
{
    return records >= of / 10;
}

void RunJobs(int count, int threads, const std::function<void(int)>& job, const std::function<void(int)>& progress)
{
    if (threads <= 0)
        threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    threads = std::max(1, std::min(threads, count));

    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int done = 0;
    int running = threads;
    std::exception_ptr failure;

    auto work = [&] {
        for (;;) {
            const int index = next.fetch_add(1);
            if (index >= count || stop.load())
                break;
            try {
                job(index);
            } catch (...) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failure)
                    failure = std::current_exception();
                stop.store(true);
                break;
            }
            std::lock_guard<std::mutex> guard(lock);
            ++done;
        }
        std::lock_guard<std::mutex> guard(lock);
        --running;
        changed.notify_all();
    };

    // The pool joins its threads on every way out of this function.
    struct Pool {
        std::vector<std::thread> threads;
        std::atomic<bool>& stop;
        ~Pool()
        {
            stop.store(true);
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        }
    } pool{{}, stop};
    pool.threads.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t)
        pool.threads.emplace_back(work);

    for (;;) {
        int seen;
        bool finished;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait_for(guard, std::chrono::seconds(1), [&] { return running == 0; });
            seen = done;
            finished = running == 0;
            if (failure)
                break;
        }
        if (progress)
            progress(seen); // may throw: the pool stops and joins
        if (finished)
            break;
    }
    for (std::thread& t : pool.threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace tilmar
