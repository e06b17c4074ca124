// The bootstrap intervals and the permutation test through the public
// interface: thread-independent bytes, the intervals' invariants, samples
// that lose a cause in a replicate, and the refusals.

#include "tilmar/Bootstrap.h"
#include "tilmar/ClosedForm.h"
#include "tilmar/Compare.h"
#include "exact/Resampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <random>

namespace {

// n rows: cause 1 or 2 (or none) at an exponential time, inspected at two
// uniform times on (0, 3); a fixed seed.
tilmar::Observations Simulated(int n, unsigned seed, double causeOneShare = 0.4)
{
    // The standard fixes the sequence of mt19937_64 for a given seed but not the algorithm of
    // uniform_real_distribution, so the lambda below converts the bits itself and the rows do not
    // depend on the standard library in use.
    std::mt19937_64 bits(seed);
    // Dropping 11 of 64 bits leaves 53, as many as a double's significand holds, so the product
    // with 2^-53 is exact and lies in [0, 1). It never reaches 1, which keeps log1p(-uniform())
    // finite below.
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < n; ++i) {
        // The two inspection times are drawn in sequence and then swapped if needed, so a <= b
        // holds for the cases below.
        double a = 3 * uniform(), b = 3 * uniform();
        if (a > b)
            std::swap(a, b);
        const double u = uniform();
        // One draw splits [0, 1) at causeOneShare and 0.7. The default 0.4 gives cause 1 with
        // probability 0.4, cause 2 with 0.3 and no event with 0.3; a share of 0.7 leaves cause 2
        // no room at all.
        const int cause = u < causeOneShare ? 1 : u < 0.7 ? 2 : 0;
        // Inverts the Exp(1) distribution function. A subject without an event gets an infinite
        // time, which fails both t <= a and t <= b and so ends up right-censored at b. The extra
        // uniform is drawn only for a subject with a cause, so changing causeOneShare can shift
        // the whole stream that follows.
        const double t = cause > 0 ? -std::log1p(-uniform()) : INFINITY;
        // NAN marks an open end. With a = 0.5 and b = 2, t = 0.3 becomes (NAN, 0.5], t = 1 becomes
        // (0.5, 2], and t = 2.4 becomes (2, NAN) with cause 0. The same comparisons pick both ends
        // and the cause, so the three columns must be changed together.
        data.left.push_back(t <= a ? NAN : t <= b ? a : b);
        data.right.push_back(t <= a ? a : t <= b ? b : NAN);
        data.cause.push_back(t <= b ? cause : 0);
    }
    return data;
}

// Reduces the data once and hands the same reduced sample to the estimate and to the bootstrap.
// The bootstrap refuses a fit that is not the estimate of its sample, so the two have to come from
// one reduction.
tilmar::Bands Bootstrap(const tilmar::Observations& data, tilmar::BootstrapSettings settings)
{
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    return tilmar::BootstrapIncidence(sample, tilmar::EstimateReduced(sample), settings);
}

// Every interval of the bands, flattened, as bytes.
std::vector<double> Flat(const tilmar::Bands& bands)
{
    std::vector<double> flat;
    // Atoms come first, then the requested times, each cause by cause with lower before upper. Two
    // flattened results are comparable entry by entry only if they have the same atoms and were
    // asked for the same number of times.
    for (const auto& lists : {bands.atoms, bands.atTimes})
        for (const auto& list : lists)
            for (const tilmar::Interval& interval : list) {
                flat.push_back(interval.lower);
                flat.push_back(interval.upper);
            }
    return flat;
}

void ExpectSameBytes(const std::vector<double>& a, const std::vector<double>& b)
{
    // The sizes must agree before memcmp, which would otherwise read past the end of the shorter
    // vector. A fatal failure here leaves this helper only; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    // Stricter than comparing with ==: 0.0 and -0.0 differ, while two NaNs with the same bits
    // count as equal.
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
}

tilmar::Observations TwoGroups(const tilmar::Observations& a, const tilmar::Observations& b)
{
    tilmar::Observations data = a;
    data.groupNames = {"a", "b"};
    // Rows of a keep their order and come first as group 0; rows of b follow as group 1. The cause
    // count is taken from a, and weights of b are not carried over, so a test that needs weights
    // sets them on the joined data.
    data.group.assign(a.Rows(), 0);
    for (size_t i = 0; i < b.Rows(); ++i) {
        data.left.push_back(b.left[i]);
        data.right.push_back(b.right[i]);
        data.cause.push_back(b.cause[i]);
        data.group.push_back(1);
    }
    return data;
}

// n rows of exact event times (cause 1 or 2) in hundredths, so that some
// tie, and a third right-censored at their time; a fixed seed.
tilmar::Observations ExactTimes(int n, unsigned seed)
{
    std::mt19937_64 bits(seed);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < n; ++i) {
        // The shift by 0.01 keeps a time that rounds to 0 positive. For a draw of 0.5, -100
        // log(0.5) = 69.3 rounds to 69, and the time is 0.69 + 0.01 = 0.70.
        const double t = std::round(-100 * std::log1p(-uniform())) / 100 + 0.01;
        const double u = uniform();
        data.left.push_back(t);
        // Equal ends mark an exactly observed time, an open right end a censored one. The same u
        // decides the cause: below 1/3 censored, from there to 0.6 cause 1 (about 0.27 of the
        // rows), above that cause 2 (0.4).
        data.right.push_back(u < 1.0 / 3.0 ? NAN : t);
        data.cause.push_back(u < 1.0 / 3.0 ? 0 : u < 0.6 ? 1 : 2);
    }
    return data;
}

} // namespace

// Interval data, whose replicates are solved, and exact times, whose
// replicates are the closed form under their counts.
TEST(Bootstrap, SameBytesForOneAndEightThreads)
{
    for (const tilmar::Observations& data : {Simulated(600, 7), ExactTimes(800, 8)}) {
        for (const auto method :
             {tilmar::IntervalMethod::NOutOfN, tilmar::IntervalMethod::MOutOfN, tilmar::IntervalMethod::Subsampling}) {
            tilmar::BootstrapSettings settings;
            settings.replicates = 40;
            settings.method = method;
            settings.times = {0.3, 1.0, 2.5};
            // Only the thread count changes between the two runs. The result must not depend on
            // which thread computes a replicate or on the order in which replicates finish.
            settings.threads = 1;
            const tilmar::Bands one = Bootstrap(data, settings);
            settings.threads = 8;
            const tilmar::Bands eight = Bootstrap(data, settings);
            ExpectSameBytes(Flat(one), Flat(eight));
            EXPECT_EQ(one.leftOut, eight.leftOut);
            EXPECT_EQ(one.rate, eight.rate);
            EXPECT_EQ(one.m, eight.m);
            // Another seed gives other intervals.
            settings.seed += 1;
            // Guards the comparison above against passing for the wrong reason: if the seed never
            // reached the draws, equal bytes for 1 and 8 threads would say little.
            EXPECT_NE(Flat(one), Flat(Bootstrap(data, settings)));
        }
    }
}

TEST(Bootstrap, IntervalsHoldTheEstimateInsideZeroOne)
{
    const tilmar::Observations data = Simulated(300, 11);
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    // Each case is one corner of the settings, and m = 0 leaves the size unset. The others take a
    // replicate of only 3 records, one as large as the whole sample of 300, a single replicate,
    // and levels from 0.5 up to 0.999.
    struct Case {
        tilmar::IntervalMethod method;
        std::size_t m;
        int replicates;
        double level;
    };
    const Case cases[] = {
        {tilmar::IntervalMethod::NOutOfN, 0, 50, 0.95},     {tilmar::IntervalMethod::MOutOfN, 0, 50, 0.95},
        {tilmar::IntervalMethod::MOutOfN, 3, 30, 0.5},      {tilmar::IntervalMethod::MOutOfN, 300, 30, 0.999},
        {tilmar::IntervalMethod::NOutOfN, 0, 1, 0.95},      {tilmar::IntervalMethod::MOutOfN, 0, 1, 0.9},
        {tilmar::IntervalMethod::Subsampling, 0, 30, 0.95}, {tilmar::IntervalMethod::Adaptive, 0, 1, 0.999},
    };
    for (const Case& c : cases) {
        tilmar::BootstrapSettings settings;
        settings.method = c.method;
        settings.m = c.m;
        // The inspections lie in [0, 3), so these times include one before the origin, the origin
        // itself, the end of the range and one far beyond the data. The bounds must hold there
        // too, where no atom may be near.
        settings.times = {-1.0, 0.0, 0.4, 1.0, 1.7, 2.9, 3.0, 10.0};
        settings.replicates = c.replicates;
        settings.level = c.level;
        const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
        EXPECT_EQ(0, bands.leftOut);
        // Bands are parallel to the fit: atoms[k][a] belongs to atom a of cause k, and
        // atTimes[k][t] to settings.times[t]. The size checks are fatal because the loops index
        // both sides together.
        ASSERT_EQ(fit.causes.size(), bands.atoms.size());
        for (size_t k = 0; k < fit.causes.size(); ++k) {
            ASSERT_EQ(fit.causes[k].atoms.size(), bands.atoms[k].size());
            for (size_t a = 0; a < bands.atoms[k].size(); ++a) {
                const double cif = fit.causes[k].atoms[a].cif;
                const tilmar::Interval& interval = bands.atoms[k][a];
                EXPECT_LE(0.0, interval.lower);
                EXPECT_LE(interval.lower, cif);
                EXPECT_LE(cif, interval.upper);
                EXPECT_LE(interval.upper, 1.0);
            }
            for (size_t t = 0; t < settings.times.size(); ++t) {
                const tilmar::Interval& interval = bands.atTimes[k][t];
                EXPECT_LE(0.0, interval.lower);
                // At a time the estimate can be a range from cifLow to cifHigh rather than one
                // value, so the interval has to enclose both ends.
                EXPECT_LE(interval.lower, bands.cifLow[k][t]);
                EXPECT_LE(bands.cifLow[k][t], bands.cifHigh[k][t]);
                EXPECT_LE(bands.cifHigh[k][t], interval.upper);
                EXPECT_LE(interval.upper, 1.0);
            }
        }
    }
}

TEST(Bootstrap, CertainEstimateGivesNarrowBands)
{
    // Every subject's event observed within 0.01: 1000 of cause 1 near 1,
    // 1000 of cause 2 near 2, and in a second sample all of cause 1 at one
    // interval, where every replicate is the estimate itself.
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < 2000; ++i) {
        // Even rows fall between 1 and 1.01998, odd rows between 2.00001 and 2.01999. The small
        // step makes the times distinct within a cause, while the two causes stay far apart on
        // either side of 1.5.
        const double t = (i % 2 == 0 ? 1.0 : 2.0) + 0.00001 * i;
        data.left.push_back(t - 0.01);
        data.right.push_back(t);
        data.cause.push_back(i % 2 == 0 ? 1 : 2);
    }
    for (const auto method :
         {tilmar::IntervalMethod::NOutOfN, tilmar::IntervalMethod::MOutOfN, tilmar::IntervalMethod::Subsampling}) {
        tilmar::BootstrapSettings settings;
        settings.method = method;
        settings.replicates = 100;
        settings.times = {1.5, 3.0};
        const tilmar::Bands bands = Bootstrap(data, settings);
        for (int k = 0; k < 2; ++k) {
            // The time 3.0 lies past all rows, so the estimate for each cause is its share, 1000
            // of 2000.
            EXPECT_NEAR(0.5, bands.cifLow[k][1], 1e-9);
            // For scale, a share of 0.5 from 2000 subjects has a standard error of sqrt(0.25 /
            // 2000) = 0.011, so a normal interval at level 0.95 is about 0.044 wide. The bound of
            // 0.1 leaves room for the spread of only 100 replicates.
            EXPECT_LT(bands.atTimes[k][1].upper - bands.atTimes[k][1].lower, 0.1);
        }
        // The upper end is exactly 0 here because the smallest left end of cause 2 is about 1.99:
        // no row of cause 2 can have failed by 1.5.
        EXPECT_EQ(0.0, bands.atTimes[1][0].upper); // no cause 2 before 1.5
    }

    // One interval (1, 2] and one cause leave a single atom with all the mass. Whatever rows a
    // replicate draws, it estimates 1 again, so both ends are compared exactly.
    tilmar::Observations same;
    same.causeCount = 1;
    same.left.assign(500, 1.0);
    same.right.assign(500, 2.0);
    same.cause.assign(500, 1);
    const tilmar::Bands bands = Bootstrap(same, {});
    ASSERT_EQ(1u, bands.atoms[0].size());
    EXPECT_EQ(1.0, bands.atoms[0][0].lower);
    EXPECT_EQ(1.0, bands.atoms[0][0].upper);
}

TEST(Bootstrap, FlatEstimateOfARareCauseDoesNotCollapseToAPoint)
{
    // Current status, one inspection uniform on (0, 2): cause 1 with
    // probability 0.5 at an Exp(1) time, cause 2, rare, with 0.06 at an
    // Exp(2) time. At cause 2's lower quartile t the estimate is 0: its
    // first atom begins after t, and so does every subsample's. Rows of
    // cause 2 inspected after t may have failed before it, so the truth
    // F_2(t) = 0.015 is not certain; the interval there must not be [0, 0].
    const double t = std::log(4.0 / 3.0) / 2.0, truth = 0.06 * 0.25;
    std::mt19937_64 bits(11);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < 300; ++i) {
        const double c = 2 * uniform(), u = uniform();
        const int cause = u < 0.5 ? 1 : u < 0.56 ? 2 : 0;
        // Dividing an Exp(1) time by 2 gives an Exp(2) time. Subjects without an event never fail
        // before c and therefore stay right-censored.
        const double event = cause == 0 ? INFINITY : -std::log1p(-uniform()) / (cause == 1 ? 1.0 : 2.0);
        data.left.push_back(event <= c ? NAN : c);
        data.right.push_back(event <= c ? c : NAN);
        data.cause.push_back(event <= c ? cause : 0);
    }
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    const std::vector<tilmar::AtomEstimate>& atoms = fit.causes[1].atoms;
    // This check and the next establish the situation under test for this seed. If the first atom
    // of cause 2 began at or before t, the estimate there would no longer be flat at 0 and the
    // checks below would test something else. The list must be non-empty before atoms[0] is read.
    ASSERT_FALSE(atoms.empty());
    ASSERT_LT(t, atoms[0].left); // the estimate is 0 on (0, t] and beyond
    for (const auto method :
         {tilmar::IntervalMethod::Subsampling, tilmar::IntervalMethod::NOutOfN, tilmar::IntervalMethod::MOutOfN}) {
        tilmar::BootstrapSettings settings;
        settings.method = method;
        settings.replicates = 100;
        settings.times = {t};
        const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
        // The estimate at t is exactly 0, so a positive upper end cannot come from the estimate
        // itself.
        ASSERT_EQ(0.0, bands.cifHigh[1][0]);
        const tilmar::Interval& interval = bands.atTimes[1][0];
        EXPECT_EQ(0.0, interval.lower);
        EXPECT_LE(truth, interval.upper) << tilmar::IntervalMethodName(method);
        // The upper end is the first atom's: F_2(t) <= F_2 there.
        EXPECT_EQ(bands.atoms[1][0].upper, interval.upper) << tilmar::IntervalMethodName(method);
        // The bound lies strictly above the estimate at the first atom, so it takes in the
        // uncertainty of that atom as well as its value.
        EXPECT_LT(atoms[0].cif, interval.upper);
    }
}

TEST(Bootstrap, ReplicatesThatLoseACauseStillGiveFiniteBands)
{
    // Cause 2 has 2 of 400 rows: most replicates of m = 20 draw none of them.
    tilmar::Observations data = Simulated(400, 3, 0.7);
    for (size_t i = 0, seen = 0; i < data.Rows(); ++i)
        if (data.cause[i] == 2 && ++seen > 2)
            data.cause[i] = 1;
    tilmar::BootstrapSettings settings;
    settings.method = tilmar::IntervalMethod::MOutOfN;
    settings.m = 20;
    settings.replicates = 60;
    settings.times = {0.5, 2.0};
    const tilmar::Bands bands = Bootstrap(data, settings);
    EXPECT_EQ(0, bands.leftOut);
    for (const std::vector<double>& flat : {Flat(bands)})
        for (double v : flat)
            EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(0.0, bands.atTimes[1][0].lower);
}

TEST(Bootstrap, RefusesBadSettings)
{
    const tilmar::Observations data = Simulated(50, 1);
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    // Returns the text of the refusal, or "no error" if the settings were accepted, so that each
    // case is one string comparison. Only InputError is caught; an exception of another type
    // escapes and fails the test.
    auto message = [&](tilmar::BootstrapSettings settings) {
        try {
            tilmar::BootstrapIncidence(sample, fit, settings);
        } catch (const tilmar::InputError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    tilmar::BootstrapSettings settings;
    // NaN is in the list because it compares false with everything: a check written as level <= 0
    // || level >= 1 would let it through.
    for (double level : {0.0, 1.0, -0.5, 1.5, std::nan("")}) {
        settings.level = level;
        EXPECT_EQ("the level of the intervals must lie strictly between 0 and 1", message(settings));
    }
    // Each case starts again from the defaults. Without the reset, the NaN level left by the loop
    // would still be there and its message could hide the one expected here.
    settings = {};
    settings.replicates = 0;
    EXPECT_EQ("the bootstrap needs at least 1 replicate, not 0", message(settings));
    settings = {};
    settings.method = tilmar::IntervalMethod::MOutOfN;
    // One more than the 50 rows, the smallest size that must be refused; m equal to the sample
    // size is accepted in IntervalsHoldTheEstimateInsideZeroOne.
    settings.m = 51;
    EXPECT_EQ("m = 51 records per replicate is more than the sample's 50", message(settings));
    settings = {};
    // The bad time follows a good one, so checking the first entry alone is not enough.
    settings.times = {1.0, std::nan("")};
    EXPECT_EQ("a time at which to give the intervals is NA; give numbers", message(settings));
    settings = {};
    settings.method = tilmar::IntervalMethod::ClosedForm;
    EXPECT_EQ("the closed-form interval is that of the Aalen–Johansen estimate, for exact event times and right "
              "censoring alone; these data have censored intervals: ask for the adaptive interval",
              message(settings));
    // The other sample also has 50 rows and 2 causes, so the mismatch has to be found in the fit
    // itself and not in these counts.
    const tilmar::Fit other = tilmar::EstimateIncidence(Simulated(50, 2));
    // The message lambda above always passes the matching fit, so this case needs its own, called
    // on the spot.
    EXPECT_EQ("the fit given to the bootstrap is not the estimate of its sample",
              [&] {
                  try {
                      tilmar::BootstrapIncidence(sample, other, {});
                  } catch (const tilmar::InputError& error) {
                      return std::string(error.what());
                  }
                  return std::string("no error");
              }());
}

// The rate the subsamples show: 1/2 for exact times with right censoring,
// 1/3 for current status with continuous inspection times. The bands are
// three standard deviations of the estimated rate in the coverage study
// (docs/coverage-study.md; over samples and seeds about 0.015-0.03 at these
// sizes), and they do not overlap: the rate tells the two regimes apart.
TEST(Bootstrap, SubsamplingEstimatesTheRate)
{
    std::mt19937_64 bits(41);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations exact, status;
    exact.causeCount = status.causeCount = 2;
    for (int i = 0; i < 10000; ++i) {
        const double u = uniform();
        const int cause = u < 0.4 ? 1 : u < 0.7 ? 2 : 0;
        // Dividing by the cause number gives cause 1 an Exp(1) time and cause 2 an Exp(2) time.
        const double t = cause > 0 ? -std::log1p(-uniform()) / cause : INFINITY;
        const double c = 5 * uniform();
        // Both data sets describe the same subjects, the first 2000 of them in the exact set.
        // There the event time is known when t <= c; the current-status set only records on which
        // side of c it fell.
        if (i < 2000) {
            exact.left.push_back(std::min(t, c));
            exact.right.push_back(t <= c ? t : NAN);
            exact.cause.push_back(t <= c ? cause : 0);
        }
        status.left.push_back(t <= c ? NAN : c);
        status.right.push_back(t <= c ? c : NAN);
        status.cause.push_back(t <= c ? cause : 0);
    }
    tilmar::BootstrapSettings settings;
    settings.method = tilmar::IntervalMethod::Subsampling;
    const tilmar::Bands fast = Bootstrap(exact, settings);
    // Subsampling asked for by name is kept on exact times; only the default turns to the closed
    // form there, as AdaptiveIsTheClosedFormOnExactTimes shows.
    EXPECT_EQ(tilmar::IntervalMethod::Subsampling, fast.method);
    EXPECT_GT(fast.rate, 0.42);
    EXPECT_LE(fast.rate, 0.5);
    const tilmar::Bands slow = Bootstrap(status, settings);
    EXPECT_NEAR(1.0 / 3.0, slow.rate, 0.09);
    // Pins the subsample sizes for 10000 rows exactly, so a change in how they are chosen shows up
    // here.
    EXPECT_EQ((std::vector<std::size_t>{631, 1585}), slow.sizes);
}

// On exact times with right censoring the default is the closed form: the
// Aalen–Johansen interval at every row and time, no replicates; asked for on
// interval-censored data it is refused (RefusesBadSettings).
TEST(Bootstrap, AdaptiveIsTheClosedFormOnExactTimes)
{
    std::mt19937_64 bits(17);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < 300; ++i) {
        // The truncation gives cause 1 for a draw below 0.5 and cause 2 otherwise. Since the draw
        // is below 1, cause 3 cannot occur.
        const int cause = 1 + static_cast<int>(2 * uniform());
        // Both the event and the censoring time are rounded to hundredths, so they can tie. The t
        // <= c below counts a tie as an event: with t = c = 0.80 the row is (0.80, 0.80] with its
        // cause.
        const double t = std::round(-100 * std::log1p(-uniform())) / 100, c = std::round(300 * uniform()) / 100;
        data.left.push_back(std::min(t, c));
        data.right.push_back(t <= c ? t : NAN);
        data.cause.push_back(t <= c ? cause : 0);
    }
    const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
    const tilmar::Fit fit = tilmar::EstimateReduced(sample);
    // The method is left at its default on purpose; what the default resolves to on these data is
    // the point of the test.
    tilmar::BootstrapSettings settings;
    settings.times = {0.25, 1.0, 2.0};
    const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
    // The bands report the method that was used, not the one that was asked for.
    EXPECT_EQ(tilmar::IntervalMethod::ClosedForm, bands.method);
    EXPECT_EQ(0.5, bands.rate);
    EXPECT_EQ(0, bands.leftOut);
    settings.method = tilmar::IntervalMethod::ClosedForm;
    ExpectSameBytes(Flat(bands), Flat(tilmar::BootstrapIncidence(sample, fit, settings)));
    // Level and scale are spelled out here while the settings above keep their defaults, so this
    // comparison also fixes those defaults: level 0.95 on the log scale.
    const auto closed = tilmar::AalenJohansenBands(sample, settings.times, 0.95, tilmar::IntervalScale::Log);
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(fit.causes[k].atoms.size(), bands.atoms[k].size());
        for (size_t t = 0; t < settings.times.size(); ++t) {
            // With exact times there is no stretch on which the estimate is undetermined, so both
            // ends of its range coincide at each time.
            EXPECT_EQ(bands.cifLow[k][t], bands.cifHigh[k][t]);
            EXPECT_NEAR(closed[k][t].estimate, bands.cifLow[k][t], 1e-12);
            EXPECT_NEAR(closed[k][t].lower, bands.atTimes[k][t].lower, 1e-12);
            EXPECT_NEAR(closed[k][t].upper, bands.atTimes[k][t].upper, 1e-12);
        }
    }
}

// At a time inside an atom (l, r] the estimate is any value from F at l to
// F at r: both ends are given, and the interval covers both.
TEST(Bootstrap, IntervalInsideAnAtomCoversItsWholeRange)
{
    // Inspections at the whole times 1..4 only: every atom is (j, j+1].
    std::mt19937_64 bits(5);
    auto uniform = [&bits] { return static_cast<double>(bits() >> 11) * 0x1.0p-53; };
    tilmar::Observations data;
    data.causeCount = 2;
    for (int i = 0; i < 400; ++i) {
        const double u = uniform();
        const int cause = u < 0.5 ? 1 : u < 0.8 ? 2 : 0;
        const double t = cause > 0 ? 4 * uniform() : INFINITY;
        // The first inspection falls on 1, 2 or 3 and the second one unit later. With a = 2, t =
        // 1.4 gives (NAN, 2], t = 2.6 gives (2, 3] and t = 3.5 gives (3, NAN).
        const double a = 1 + std::floor(3 * uniform());
        data.left.push_back(t <= a ? NAN : t <= a + 1 ? a : a + 1);
        data.right.push_back(t <= a ? a : t <= a + 1 ? a + 1 : NAN);
        data.cause.push_back(t <= a + 1 ? cause : 0);
    }
    for (const auto method : {tilmar::IntervalMethod::Adaptive, tilmar::IntervalMethod::NOutOfN}) {
        tilmar::BootstrapSettings settings;
        settings.method = method;
        settings.replicates = 50;
        settings.times = {1.5, 2.0, 2.5};
        const tilmar::ReducedSample sample = tilmar::ReduceObservations(data);
        const tilmar::Fit fit = tilmar::EstimateReduced(sample);
        const tilmar::Bands bands = tilmar::BootstrapIncidence(sample, fit, settings);
        // The second run differs from the first only in its times, so both have the same sample,
        // fit and seed and can be compared exactly. Here index 0, 1, 2 means time 1, 2, 3; in the
        // first run it means 1.5, 2 and 2.5.
        settings.times = {1.0, 2.0, 3.0};
        const tilmar::Bands ends = tilmar::BootstrapIncidence(sample, fit, settings);
        for (size_t k = 0; k < 2; ++k) {
            // 1.5 lies in (1, 2], 2.5 in (2, 3]; at 2 the estimate is identified.
            EXPECT_EQ(ends.cifLow[k][0], bands.cifLow[k][0]);
            EXPECT_EQ(ends.cifLow[k][1], bands.cifHigh[k][0]);
            // Strict, so the atom (1, 2] carries mass in both causes; otherwise the equalities
            // around it could hold for a range of zero width.
            EXPECT_LT(bands.cifLow[k][0], bands.cifHigh[k][0]);
            EXPECT_EQ(bands.cifLow[k][1], bands.cifHigh[k][1]);
            EXPECT_EQ(ends.cifLow[k][1], bands.cifLow[k][2]);
            EXPECT_EQ(ends.cifLow[k][2], bands.cifHigh[k][2]);
            // The range's interval joins the intervals of its two ends: 1.5's
            // those of 1 and 2, 2.5's those of 2 and 3.
            for (const auto [t, low, high] : {std::array<size_t, 3>{0, 0, 1}, std::array<size_t, 3>{2, 1, 2}}) {
                EXPECT_EQ(ends.atTimes[k][low].lower, bands.atTimes[k][t].lower);
                EXPECT_EQ(ends.atTimes[k][high].upper, bands.atTimes[k][t].upper);
            }
        }
    }
}

TEST(Compare, GroupMaximaAreThoseOfTheGroupsOwnEstimates)
{
    tilmar::Observations data = TwoGroups(Simulated(300, 5), Simulated(250, 6, 0.2));
    data.weight.assign(data.Rows(), 1.0);
    // Every seventh row gets weight 3 if its index is even and 0 if odd: row 0 counts three times,
    // row 7 not at all, row 14 three times. The weights stay whole numbers because the permutation
    // test refuses fractions.
    for (size_t i = 0; i < data.Rows(); i += 7)
        data.weight[i] = i % 2 == 0 ? 3.0 : 0.0;
    tilmar::CompareSettings settings;
    settings.statistic = tilmar::CompareStatistic::LikelihoodRatio;
    settings.permutations = 19;
    const tilmar::Comparison result = tilmar::CompareGroups(data, settings);
    // Fits each group alone through the public estimator, as an independent source for the maxima
    // that the comparison found on its own.
    const std::vector<tilmar::Fit> fits = tilmar::EstimateGroups(data, {1e-12, 1000, {}});
    ASSERT_EQ(2u, result.groupLogLikelihood.size());
    double sum = 0;
    for (size_t g = 0; g < 2; ++g) {
        EXPECT_NEAR(fits[g].logLikelihood, result.groupLogLikelihood[g], 1e-8);
        sum += fits[g].logLikelihood;
    }
    EXPECT_NEAR(tilmar::EstimateIncidence(data, {1e-12, 1000, {}}).logLikelihood, result.pooledLogLikelihood, 1e-8);
    // The statistic is twice the gain from fitting the groups apart. Each group's maximum may be
    // off by 1e-8, which the factor 2 turns into at most 4e-8 for two groups, hence the wider
    // tolerance.
    EXPECT_NEAR(2 * (sum - result.pooledLogLikelihood), result.statistic, 1e-7);
    // Separate fits can never do worse than the pooled one, so the statistic is not negative; here
    // the causes have different shares in the two groups and it is positive.
    EXPECT_GT(result.statistic, 0.0);
    EXPECT_EQ(0, result.leftOut);
}

// Every statistic: identical groups give 0 and p = 1, the same bytes for 1
// and 8 threads, and groups wholly apart the smallest p-value.
TEST(Compare, SameLawGroupsThreadsAndStrongDifference)
{
    const tilmar::Observations a = Simulated(200, 9);
    // b: a's rows in another order.
    tilmar::Observations b = a;
    // All three columns are reversed together, so each row stays whole and only the order changes.
    std::reverse(b.left.begin(), b.left.end());
    std::reverse(b.right.begin(), b.right.end());
    std::reverse(b.cause.begin(), b.cause.end());
    const tilmar::Observations data = TwoGroups(a, Simulated(220, 10));
    // Group b: all of cause 2.
    tilmar::Observations other = Simulated(200, 12);
    for (size_t i = 0; i < other.Rows(); ++i)
        if (other.cause[i] == 1)
            other.cause[i] = 2;
    // A share of 0.7 leaves the first group without cause 2, and the loop above took cause 1 from
    // the second, so the groups have no cause in common.
    const tilmar::Observations apart = TwoGroups(Simulated(200, 13, 0.7), other);
    // Collects the numbers of a comparison, overall and per cause, in a fixed order for the byte
    // comparison. This way a NaN in both runs counts as equal.
    auto bytes = [](const tilmar::Comparison& c) {
        std::vector<double> all = {c.statistic, c.pValue, c.pValueSE, c.asymptoticPValue};
        for (const tilmar::CauseComparison& k : c.causes) {
            all.insert(all.end(), {k.statistic, k.pValue, k.pValueSE, k.asymptoticPValue});
            all.insert(all.end(), k.observed.begin(), k.observed.end());
            all.insert(all.end(), k.expected.begin(), k.expected.end());
        }
        return all;
    };
    for (const tilmar::CompareStatistic statistic :
         {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto,
          tilmar::CompareStatistic::LikelihoodRatio}) {
        SCOPED_TRACE(tilmar::StatisticName(statistic));
        // The two score statistics also report each cause and an asymptotic p-value; the
        // likelihood ratio reports no causes, hence the expected sizes 2 and 0 below.
        const bool score = statistic != tilmar::CompareStatistic::LikelihoodRatio;
        tilmar::CompareSettings settings;
        settings.statistic = statistic;
        settings.permutations = 99;
        for (const tilmar::Observations& copy : {a, b}) {
            const tilmar::Comparison result = tilmar::CompareGroups(TwoGroups(a, copy), settings);
            EXPECT_EQ(0.0, result.statistic);
            // With an observed statistic of 0, no permutation can fall below it, so all 99 count
            // as at least as extreme: (1 + 99) / (1 + 99) = 1.
            EXPECT_EQ(1.0, result.pValue);
            EXPECT_EQ(score ? 2u : 0u, result.causes.size());
            for (const tilmar::CauseComparison& cause : result.causes) {
                EXPECT_EQ(0.0, cause.statistic);
                EXPECT_EQ(1.0, cause.pValue);
                EXPECT_EQ(1.0, cause.asymptoticPValue);
            }
        }
        settings.threads = 1;
        const tilmar::Comparison one = tilmar::CompareGroups(data, settings);
        settings.threads = 8;
        const tilmar::Comparison eight = tilmar::CompareGroups(data, settings);
        EXPECT_GE(one.statistic, 0.0);
        ExpectSameBytes(bytes(one), bytes(eight));
        EXPECT_GT(one.pValue, 0.05); // both from one law
        if (score) {
            // One degree of freedom per cause and per group beyond the first: 2 * (2 - 1) = 2.
            EXPECT_EQ(2, one.df);
            EXPECT_GT(one.asymptoticPValue, 0.05);
        }

        settings.permutations = 49;
        const tilmar::Comparison result = tilmar::CompareGroups(apart, settings);
        // None of the 49 permutations reaches the observed statistic, which still counts itself:
        // (1 + 0) / (1 + 49) = 1/50, the smallest p-value possible here.
        EXPECT_EQ(1.0 / 50.0, result.pValue);
        // The standard error is sqrt(p (1 - p) / 49) = sqrt(0.02 * 0.98 / 49) = 0.02. The
        // comparison is exact, so it also depends on the order of the operations.
        EXPECT_EQ(std::sqrt(1.0 / 50.0 * (49.0 / 50.0) / 49.0), result.pValueSE);
        if (score) {
            EXPECT_LT(result.asymptoticPValue, 1e-10);
            EXPECT_EQ(1.0 / 50.0, result.causes[0].pValue);
        }
    }
}

// A row of weight w is w subjects: the counted table and its rows, in any
// order, are the same permutation test; a fractional weight is refused.
TEST(Compare, CountedRowsArePermutedAsTheirSubjects)
{
    tilmar::Observations rows = TwoGroups(Simulated(150, 21), Simulated(150, 22, 0.6));
    // Rounding up to quarters creates the ties that the table counts. Open ends become infinities
    // because NaN has no place in an ordering and would break the map's keys below.
    for (double& t : rows.left)
        t = std::isnan(t) ? -INFINITY : std::ceil(4 * t) / 4;
    for (double& t : rows.right)
        t = std::isnan(t) ? INFINITY : std::ceil(4 * t) / 4;
    // Rounding can close an interval to a point, which would read as an exact time. Moving the
    // left end back keeps it an interval: (0.3, 0.45] rounds to (0.5, 0.5] and becomes (0.25,
    // 0.5].
    for (size_t i = 0; i < rows.Rows(); ++i)
        if (rows.left[i] == rows.right[i])
            rows.left[i] -= 0.25;
    std::map<std::tuple<double, double, int, int>, double> count;
    for (size_t i = 0; i < rows.Rows(); ++i)
        count[{rows.left[i], rows.right[i], rows.cause[i], rows.group[i]}] += 1;
    // The copy keeps the cause count and the group names; the columns are then refilled from the
    // map in key order, which differs from the order of the subjects.
    tilmar::Observations table = rows;
    table.left.clear();
    table.right.clear();
    table.cause.clear();
    table.group.clear();
    for (const auto& [key, n] : count) {
        table.left.push_back(std::get<0>(key));
        table.right.push_back(std::get<1>(key));
        table.cause.push_back(std::get<2>(key));
        table.group.push_back(std::get<3>(key));
        table.weight.push_back(n);
    }
    // Makes sure that many rows were really merged; a table with nearly one row per subject would
    // make the comparison empty.
    ASSERT_LT(table.Rows(), rows.Rows() / 2);
    tilmar::CompareSettings settings;
    settings.permutations = 99;
    for (const tilmar::CompareStatistic statistic :
         {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::LikelihoodRatio}) {
        settings.statistic = statistic;
        const tilmar::Comparison a = tilmar::CompareGroups(rows, settings), b = tilmar::CompareGroups(table, settings);
        EXPECT_EQ(a.statistic, b.statistic);
        EXPECT_EQ(a.pValue, b.pValue);
        // Compared as bytes because NaN is not equal to itself: EXPECT_EQ would fail on two
        // identical NaNs.
        EXPECT_EQ(0, std::memcmp(&a.asymptoticPValue, &b.asymptoticPValue, sizeof(double)));
        // A p-value below 1 shows that the permutations told the groups apart to some degree, so
        // the equality above is not just 1 against 1.
        EXPECT_LT(a.pValue, 1.0);
    }

    // Index 3 is reported as record 4, since the message counts from 1. The statistic is still the
    // likelihood ratio, left by the loop.
    table.weight[3] = 1.25;
    try {
        tilmar::CompareGroups(table, settings);
        ADD_FAILURE() << "a fractional weight was permuted";
    } catch (const tilmar::InputError& error) {
        EXPECT_EQ("record 4: weight is 1.25; the permutation test deals subjects between the groups, so it needs "
                  "weights that count subjects (whole numbers); fractional weights such as survey weights cannot "
                  "be permuted",
                  std::string(error.what()));
    }
}

// The split of one class's subjects follows the hypergeometric law, by
// either way of drawing it.
TEST(Resampling, HypergeometricDrawsFollowTheirLaw)
{
    struct Case {
        std::uint64_t total, marked, draws;
    };
    for (const Case c : {Case{20, 7, 9}, Case{60, 25, 30}, Case{60, 50, 44}, Case{1000000, 300000, 2000}}) {
        // The probabilities by their ratios from k = 0 on, in long double.
        const std::uint64_t low = c.draws > c.total - c.marked ? c.draws - (c.total - c.marked) : 0;
        // A draw can hold no more marked subjects than exist or than are drawn, and no fewer than
        // the unmarked ones leave over. For {60, 50, 44} only 10 are unmarked, so at least 34 are
        // marked: the range is 34 to 44.
        const std::uint64_t high = std::min(c.marked, c.draws);
        std::vector<long double> p(high + 1, 0.0L);
        p[low] = 1;
        long double sum = 1;
        for (std::uint64_t k = low; k < high; ++k) {
            const long double K = c.marked, n = c.draws, N = c.total;
            // The ratio of neighbouring probabilities; for {20, 7, 9} the first is 7 * 9 / (1 * 5)
            // = 12.6. The conversion to floating point matters: N - K - n is -34 for {60, 50, 44}
            // and would wrap around in unsigned arithmetic. In the last case the unscaled sum
            // grows to about 10^310, past the largest 64-bit double, so this needs a long double
            // of wider range.
            p[k + 1] = p[k] * (K - k) * (n - k) / ((k + 1) * (N - K - n + k + 1));
            sum += p[k + 1];
        }
        const int draws = 40000;
        std::vector<int> seen(high + 1, 0);
        tilmar::ReplicateRandom random(3, c.total);
        for (int d = 0; d < draws; ++d) {
            const std::uint64_t x = tilmar::DrawHypergeometric(random, c.total, c.marked, c.draws);
            // Fatal, since a value above high would write past the end of seen.
            ASSERT_GE(x, low);
            ASSERT_LE(x, high);
            ++seen[x];
        }
        // The total variation distance, and the mean within 4 standard errors.
        long double distance = 0, mean = 0, expected = 0, second = 0;
        for (std::uint64_t k = low; k <= high; ++k) {
            distance += std::fabs(static_cast<long double>(seen[k]) / draws - p[k] / sum) / 2;
            mean += static_cast<long double>(k) * seen[k] / draws;
            expected += k * p[k] / sum;
            second += static_cast<long double>(k) * k * p[k] / sum;
        }
        // The standard error of a mean of 40000 draws. For {20, 7, 9} the mean is 3.15 and the
        // variance about 1.19, so the allowed deviation is 4 * 0.0054 = 0.022.
        const long double sd = std::sqrt((second - expected * expected) / draws);
        EXPECT_LT(std::fabs(mean - expected), 4 * sd) << c.total << " " << c.marked << " " << c.draws;
        // In the last case the draws have a standard deviation of about 20 and spread over so many
        // values that sampling noise alone gives a distance of about 0.02. Only the mean is
        // checked there.
        if (high - low < 200) {
            EXPECT_LT(distance, 0.02) << c.total << " " << c.marked << " " << c.draws;
        }
    }
}

TEST(Compare, RefusesOneGroupOrAnEmptyGroup)
{
    auto message = [](const tilmar::Observations& data) {
        try {
            tilmar::CompareGroups(data, {});
        } catch (const tilmar::InputError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    tilmar::Observations data = Simulated(30, 1);
    EXPECT_EQ("the comparison needs at least two groups, and the data have none", message(data));
    data.groupNames = {"only"};
    data.group.assign(30, 0);
    EXPECT_EQ("the comparison needs at least two groups, and the data have one", message(data));
    data.groupNames = {"a", "b", "c"};
    // Group b has a name but no rows: even rows go to a, odd ones to c.
    for (size_t i = 0; i < 30; ++i)
        data.group[i] = i % 2 == 0 ? 0 : 2;
    EXPECT_EQ("group b has no row of positive weight with an endpoint, so there is nothing to compare", message(data));
    data.weight.assign(30, 1.0);
    for (size_t i = 0; i < 30; ++i) {
        // Now b has ten rows, all of weight 0. They count for nothing, so the refusal is the same
        // as for a group without rows.
        data.group[i] = static_cast<int>(i % 3);
        if (i % 3 == 1)
            data.weight[i] = 0.0;
    }
    EXPECT_EQ("group b has no row of positive weight with an endpoint, so there is nothing to compare", message(data));
}

TEST(Resampling, AnExceptionFromProgressPassesThroughOnceTheThreadsAreJoined)
{
    // Not derived from std::exception, so a handler for that type alone would not catch it; the
    // test asks that an arbitrary type arrives unchanged.
    struct Interrupt {};
    const tilmar::Observations data = Simulated(200, 4);
    tilmar::BootstrapSettings bootstrap;
    bootstrap.replicates = 64;
    bootstrap.threads = 8;
    int calls = 0;
    bootstrap.progress = [&calls](int done, int total) {
        ++calls;
        EXPECT_LE(done, total);
        throw Interrupt();
    };
    EXPECT_THROW(Bootstrap(data, bootstrap), Interrupt);
    // The first call throws, and no other thread may call progress after that, even with 8 threads
    // at work on 64 replicates. The counter is read only once Bootstrap has ended.
    EXPECT_EQ(1, calls);

    tilmar::CompareSettings compare;
    compare.permutations = 64;
    compare.threads = 8;
    compare.progress = [](int, int) { throw Interrupt(); };
    EXPECT_THROW(tilmar::CompareGroups(TwoGroups(data, Simulated(100, 8)), compare), Interrupt);
}

TEST(Resampling, WarmStartsGiveTheSameResultsUpToTheTolerance)
{
    const tilmar::Observations data = Simulated(500, 21);
    for (const auto method : {tilmar::IntervalMethod::NOutOfN, tilmar::IntervalMethod::MOutOfN}) {
        tilmar::BootstrapSettings settings;
        settings.replicates = 20;
        settings.method = method;
        settings.times = {0.5, 1.5};
        // Only the starting point of the solver differs between the two runs. Both stop within a
        // tolerance and not at the exact maximum, so the ends are compared to 1e-4 and not byte by
        // byte.
        settings.warmStart = false;
        const std::vector<double> cold = Flat(Bootstrap(data, settings));
        settings.warmStart = true;
        const std::vector<double> warm = Flat(Bootstrap(data, settings));
        ASSERT_EQ(cold.size(), warm.size());
        for (size_t i = 0; i < cold.size(); ++i)
            EXPECT_NEAR(cold[i], warm[i], 1e-4);
    }
    tilmar::CompareSettings settings;
    settings.statistic = tilmar::CompareStatistic::LikelihoodRatio;
    settings.permutations = 39;
    const tilmar::Observations groups = TwoGroups(data, Simulated(400, 22, 0.3));
    settings.warmStart = false;
    const tilmar::Comparison cold = tilmar::CompareGroups(groups, settings);
    settings.warmStart = true;
    const tilmar::Comparison warm = tilmar::CompareGroups(groups, settings);
    EXPECT_NEAR(cold.statistic, warm.statistic, 1e-6);
    // The p-value counts permutations and moves in steps of 1/40, so it stays exactly equal as
    // long as the small shifts in the statistics move no permutation across the observed value.
    EXPECT_EQ(cold.pValue, warm.pValue);
}
