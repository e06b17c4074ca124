#include "api/Interval.h"

#include "exact/Resampling.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tilmar {

namespace {

struct MethodName {
    IntervalMethod method;
    const char* name;
};

constexpr MethodName kMethodNames[] = {
    {IntervalMethod::Adaptive, "adaptive"},     {IntervalMethod::ClosedForm, "closed-form"},
    {IntervalMethod::Subsampling, "subsampling"}, {IntervalMethod::NOutOfN, "n-out-of-n"},
    {IntervalMethod::MOutOfN, "m-out-of-n"},
};

// The exponents of the subsampling sizes n^e, the least size, and the
// quantiles whose distance is the spread.
constexpr double kSizeExponents[] = {0.7, 0.8};
constexpr double kLeastSize = 10;
constexpr double kSpreadLow = 0.1, kSpreadHigh = 0.9;
// The rates the data can give: from slower than continuous inspection's
// cube root to the root-n of exact times; the cube root when they give none.
constexpr double kSlowestRate = 0.25, kFastestRate = 0.5, kCubeRootRate = 1.0 / 3.0;

} // namespace

Interval ArcsineInterval(double estimate, double half)
{
    if (!(estimate > 0.0 && estimate < 1.0) || half == 0.0)
        return {estimate - half, estimate + half};
    const double root = std::sqrt(estimate);
    const double centre = std::asin(root);
    const double reach = half / (2.0 * root * std::sqrt(1.0 - estimate));
    const double quarterTurn = std::asin(1.0);
    auto back = [quarterTurn](double angle) {
        const double s = std::sin(std::clamp(angle, 0.0, quarterTurn));
        return s * s;
    };
    return {back(centre - reach), back(centre + reach)};
}

const char* IntervalMethodName(IntervalMethod method)
{
    for (const MethodName& entry : kMethodNames)
        if (entry.method == method)
            return entry.name;
    return "";
}

bool IntervalMethodFromName(std::string_view name, IntervalMethod& method)
{
    for (const MethodName& entry : kMethodNames) {
        if (name == entry.name) {
            method = entry.method;
            return true;
        }
    }
    return false;
}

std::size_t DefaultSubsample(std::size_t records)
{
    const double m = std::round(std::pow(static_cast<double>(records), 0.7));
    return m < 1.0 ? 1 : static_cast<std::size_t>(m);
}

namespace {

// R's quantile type 7 of sorted values.
double Quantile(const std::vector<double>& sorted, double p)
{
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const size_t low = static_cast<size_t>(std::floor(h));
    if (low + 1 >= sorted.size())
        return sorted.back();
    return sorted[low] + (h - static_cast<double>(low)) * (sorted[low + 1] - sorted[low]);
}

// The rate from the replicates' spreads: minus the median over the columns
// of the slope of log spread on log m.
double EstimatedRate(const std::vector<size_t>& sizes, const std::vector<std::vector<std::vector<double>>>& sorted)
{
    const size_t J = sizes.size();
    if (J < 2)
        return kCubeRootRate;
    std::vector<double> x(J);
    double meanX = 0.0;
    for (size_t j = 0; j < J; ++j)
        meanX += x[j] = std::log(static_cast<double>(sizes[j]));
    meanX /= static_cast<double>(J);
    double sxx = 0.0;
    for (size_t j = 0; j < J; ++j)
        sxx += (x[j] - meanX) * (x[j] - meanX);
    std::vector<double> slopes;
    std::vector<double> y(J);
    for (size_t k = 0; k < sorted[0].size(); ++k) {
        bool positive = true;
        double meanY = 0.0;
        for (size_t j = 0; j < J && positive; ++j) {
            const std::vector<double>& v = sorted[j][k];
            const double spread = v.empty() ? 0.0 : Quantile(v, kSpreadHigh) - Quantile(v, kSpreadLow);
            positive = spread > 0.0;
            if (positive)
                meanY += y[j] = std::log(spread);
        }
        if (!positive)
            continue;
        meanY /= static_cast<double>(J);
        double sxy = 0.0;
        for (size_t j = 0; j < J; ++j)
            sxy += (x[j] - meanX) * (y[j] - meanY);
        slopes.push_back(sxy / sxx);
    }
    if (slopes.empty())
        return kCubeRootRate;
    const size_t middle = slopes.size() / 2;
    std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(middle), slopes.end());
    double median = slopes[middle];
    if (slopes.size() % 2 == 0) {
        const double below = *std::max_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(middle));
        median = (median + below) / 2.0;
    }
    return std::min(kFastestRate, std::max(kSlowestRate, -median));
}

// Per cause, whether a row's event may lie on either side of a time t:
// some row of the cause brackets t, l < t < r.
class CauseBrackets {
public:
    explicit CauseBrackets(const ReducedSample& sample) : fLeft(static_cast<size_t>(sample.causeCount)), fRight(fLeft.size())
    {
        for (size_t c = 0; c < fLeft.size(); ++c) {
            // Rows with no left end first, then the intervals by left end;
            // beside each left end the largest right end so far.
            double right = -INFINITY;
            for (const ReducedPoint& e : sample.rightOnly[c])
                right = std::max(right, sample.time[static_cast<size_t>(e.timeIndex)]);
            if (right > -INFINITY) {
                fLeft[c].push_back(-INFINITY);
                fRight[c].push_back(right);
            }
            for (const ReducedInterval& e : sample.interval[c]) {
                right = std::max(right, sample.time[static_cast<size_t>(e.rightIndex)]);
                fLeft[c].push_back(sample.time[static_cast<size_t>(e.leftIndex)]);
                fRight[c].push_back(right);
            }
        }
    }
    bool Brackets(int cause, double t) const
    {
        const std::vector<double>& left = fLeft[static_cast<size_t>(cause)];
        const size_t before = static_cast<size_t>(std::lower_bound(left.begin(), left.end(), t) - left.begin());
        return before > 0 && fRight[static_cast<size_t>(cause)][before - 1] > t;
    }

private:
    std::vector<std::vector<double>> fLeft, fRight;
};

// Where the replicates show no spread at all, every one agreeing with the
// estimate, the interval would be the single point F̂(t). Before a cause's
// first atom, say, the estimate is 0 and no subsample can put mass there
// either, though rows of the cause whose events may lie before t show that
// the data are thin there, not certain (in current-status samples of 500
// with a cause of 15%, the estimate at that cause's lower quartile is 0 in
// seven samples of ten, and the point [0, 0] missed the truth in each). The
// incidence never falls, so F(t) lies below F at any later time and above F
// at any earlier one: where some row of the cause brackets t, such an
// interval reaches up to the upper end of the nearest later atom's interval
// that has spread and lies above F̂(t), and down to the lower end of the
// nearest earlier one that lies below it. Each of those holds with its own
// interval's level, so the interval at t does too. Where no row brackets t
// the data leave F(t) no room, and the point stays. `columns` begins with the
// atoms' columns (`atomColumns` of them, per cause in order of time).
void ReachPastFlatColumns(const std::vector<Column>& columns, size_t atomColumns, const CauseBrackets& brackets,
                          const std::vector<std::vector<double>>& deviations, std::vector<Interval>& intervals)
{
    // The atoms' columns of cause c: [begin[c], begin[c + 1]).
    std::vector<size_t> begin(1, 0);
    for (size_t j = 0; j < atomColumns; ++j)
        while (static_cast<int>(begin.size()) <= columns[j].cause)
            begin.push_back(j);
    const std::vector<Interval> own = intervals;
    auto spread = [&own](size_t j) { return own[j].lower < own[j].upper; };
    for (size_t k = 0; k < columns.size(); ++k) {
        const Column& column = columns[k];
        if (deviations[k].empty() || spread(k) || !brackets.Brackets(column.cause, column.time))
            continue;
        const size_t c = static_cast<size_t>(column.cause);
        if (c >= begin.size())
            continue; // no atoms of this cause
        const auto first = columns.begin() + static_cast<std::ptrdiff_t>(begin[c]);
        const auto last = columns.begin() + static_cast<std::ptrdiff_t>(c + 1 < begin.size() ? begin[c + 1] : atomColumns);
        const size_t later = static_cast<size_t>(
            std::upper_bound(first, last, column.time, [](double t, const Column& e) { return t < e.time; }) -
            columns.begin());
        for (size_t j = later; j < static_cast<size_t>(last - columns.begin()); ++j) {
            if (spread(j) && own[j].upper > column.estimate) {
                intervals[k].upper = own[j].upper;
                break;
            }
        }
        const size_t earlier = static_cast<size_t>(
            std::lower_bound(first, last, column.time, [](const Column& e, double t) { return e.time < t; }) -
            columns.begin());
        for (size_t j = earlier; j-- > begin[c];) {
            if (spread(j) && own[j].lower < column.estimate) {
                intervals[k].lower = own[j].lower;
                break;
            }
        }
    }
}

// Per size and column, the sorted deviations of the used replicates from
// the estimate, in blocks of columns on the replicates' threads.
std::vector<std::vector<std::vector<double>>> SortedDeviations(const ReplicateTable& table,
                                                               const std::vector<Column>& columns, int threads)
{
    const size_t J = table.sizes.size();
    const size_t B = table.replicates;
    const size_t width = table.width;
    const std::vector<double>& values = table.values;
    const std::vector<char>& used = table.used;
    std::vector<std::vector<std::vector<double>>> sorted(J, std::vector<std::vector<double>>(width));
    constexpr size_t kBlock = 128;
    auto block = [&](int b) {
        const size_t begin = static_cast<size_t>(b) * kBlock;
        const size_t end = std::min(width, begin + kBlock);
        for (size_t j = 0; j < J; ++j) {
            for (size_t k = begin; k < end; ++k) {
                std::vector<double>& deviation = sorted[j][k];
                for (size_t r = 0; r < B; ++r)
                    if (used[j * B + r])
                        deviation.push_back(values[(j * B + r) * width + k] - columns[k].estimate);
                std::sort(deviation.begin(), deviation.end());
            }
        }
    };
    RunJobs(static_cast<int>((width + kBlock - 1) / kBlock), threads, block, {});
    return sorted;
}

// Which size's deviations give the intervals, and by what factor they are
// scaled to the full sample.
struct Scaling {
    size_t at = 0;
    double scale = 1.0;
};

// The rate of convergence of the method (estimated from the replicates for
// subsampling) and the scaling that follows from it.
Scaling ChosenScaling(IntervalMethod method, const std::vector<size_t>& sizes, size_t n,
                      const std::vector<std::vector<std::vector<double>>>& sorted, size_t atomColumns, double& rate)
{
    Scaling scaling;
    if (method == IntervalMethod::NOutOfN) {
        rate = kFastestRate;
    } else if (method == IntervalMethod::MOutOfN) {
        rate = kCubeRootRate;
        scaling.scale = std::cbrt(static_cast<double>(sizes[0]) / static_cast<double>(n));
    } else {
        // From the atoms' columns alone, so that the times asked for do not
        // change the atoms' intervals; the interval from the largest size.
        const size_t J = sizes.size();
        std::vector<std::vector<std::vector<double>>> atomSorted(J);
        for (size_t j = 0; j < J; ++j)
            atomSorted[j].assign(sorted[j].begin(), sorted[j].begin() + static_cast<std::ptrdiff_t>(atomColumns));
        rate = EstimatedRate(sizes, atomSorted);
        scaling.at = J - 1;
        scaling.scale = std::pow(static_cast<double>(sizes[scaling.at]) / static_cast<double>(n), rate);
    }
    return scaling;
}

// Per column, the basic (or, for subsampling, the arcsine) interval from the
// scaled deviations, held to [0, 1] and to cover the estimate.
std::vector<Interval> ColumnIntervals(IntervalMethod method, double level, const std::vector<Column>& columns,
                                      const std::vector<std::vector<double>>& sorted, double scale)
{
    const double alpha = 1.0 - level;
    std::vector<Interval> intervals(columns.size());
    std::vector<double> absolute;
    for (size_t k = 0; k < columns.size(); ++k) {
        const double estimate = columns[k].estimate;
        const std::vector<double>& deviation = sorted[k];
        Interval interval{0.0, 1.0};
        if (!deviation.empty()) {
            interval.lower = estimate - scale * Quantile(deviation, 1.0 - alpha / 2.0);
            interval.upper = estimate - scale * Quantile(deviation, alpha / 2.0);
            if (method == IntervalMethod::Subsampling) {
                absolute.clear();
                for (const double d : deviation)
                    absolute.push_back(std::fabs(d));
                std::sort(absolute.begin(), absolute.end());
                interval = ArcsineInterval(estimate, scale * Quantile(absolute, level));
            }
        }
        interval.lower = std::max(0.0, std::min(interval.lower, estimate));
        interval.upper = std::min(1.0, std::max(interval.upper, estimate));
        intervals[k] = interval;
    }
    return intervals;
}

// The columns' intervals into the bands: the atoms' per cause, then per time
// asked for the band from the low end's lower to the high end's upper limit.
void PlaceIntervals(int causeCount, const std::vector<Column>& columns, size_t atomColumns,
                    const std::vector<Interval>& intervals, Bands& bands)
{
    bands.atoms.resize(static_cast<size_t>(causeCount));
    bands.cifLow.resize(static_cast<size_t>(causeCount));
    bands.cifHigh.resize(static_cast<size_t>(causeCount));
    bands.atTimes.resize(static_cast<size_t>(causeCount));
    for (size_t k = 0; k < atomColumns; ++k)
        bands.atoms[static_cast<size_t>(columns[k].cause)].push_back(intervals[k]);
    // Where the estimate is identified (its two ends agree) the interval is
    // that of its one value, as at the atoms' right ends, whatever the
    // replicates' own ranges there.
    for (size_t k = atomColumns; k < columns.size(); k += 2) {
        const size_t c = static_cast<size_t>(columns[k].cause);
        const bool identified = columns[k].estimate == columns[k + 1].estimate;
        bands.cifLow[c].push_back(columns[k].estimate);
        bands.cifHigh[c].push_back(columns[k + 1].estimate);
        bands.atTimes[c].push_back({intervals[k].lower, intervals[identified ? k : k + 1].upper});
    }
}

} // namespace

std::vector<Column> IntervalColumns(const Fit& fit, const std::vector<double>& times, size_t& atomColumns)
{
    const int causeCount = static_cast<int>(fit.causes.size());
    std::vector<Column> columns;
    for (int c = 0; c < causeCount; ++c)
        for (const AtomEstimate& atom : fit.causes[static_cast<size_t>(c)].atoms)
            columns.push_back({c, atom.right, false, atom.cif});
    atomColumns = columns.size();
    const IncidenceRange range = IncidenceAt(fit, times);
    for (int c = 0; c < causeCount; ++c) {
        for (size_t t = 0; t < times.size(); ++t) {
            columns.push_back({c, times[t], false, range.low[static_cast<size_t>(c)][t]});
            columns.push_back({c, times[t], true, range.high[static_cast<size_t>(c)][t]});
        }
    }
    return columns;
}

std::vector<size_t> ReplicateSizes(IntervalMethod method, const BootstrapSettings& settings, size_t n)
{
    if (method == IntervalMethod::NOutOfN)
        return {n};
    if (method == IntervalMethod::MOutOfN) {
        const size_t m = settings.m == 0 ? DefaultSubsample(n) : settings.m;
        if (m > n)
            throw InputError("m = " + std::to_string(m) + " records per replicate is more than the sample's " +
                             std::to_string(n));
        return {m};
    }
    std::vector<size_t> sizes;
    for (const double e : kSizeExponents) {
        const double m = std::min(static_cast<double>(n),
                                  std::max(kLeastSize, std::round(std::pow(static_cast<double>(n), e))));
        if (sizes.empty() || sizes.back() != static_cast<size_t>(m))
            sizes.push_back(static_cast<size_t>(m));
    }
    return sizes;
}

IncidenceRange IncidenceAt(const Fit& fit, const std::vector<double>& times)
{
    // A cause's atoms are disjoint and ascend: those that end by t come
    // first, and t can lie inside only the next one.
    IncidenceRange range;
    std::vector<double> upTo; // per atom, the mass of the atoms before it
    for (const CauseEstimate& cause : fit.causes) {
        const std::vector<AtomEstimate>& atoms = cause.atoms;
        upTo.assign(1, 0.0);
        for (const AtomEstimate& atom : atoms)
            upTo.push_back(upTo.back() + atom.mass);
        std::vector<double>& low = range.low.emplace_back();
        std::vector<double>& high = range.high.emplace_back();
        for (const double t : times) {
            const auto after =
                std::partition_point(atoms.begin(), atoms.end(), [t](const AtomEstimate& atom) { return atom.right <= t; });
            const double below = upTo[static_cast<size_t>(after - atoms.begin())];
            double inside = 0.0;
            for (auto atom = after; atom != atoms.end() && atom->left < t; ++atom)
                inside += atom->mass;
            low.push_back(below);
            high.push_back(below + inside);
        }
    }
    return range;
}


// The closed-form intervals: the Aalen–Johansen interval at each atom's right
// end and, for each time asked for, at the time and (inside an atom) at the
// atom's right end, the high end of the range; each held to the fit's own
// estimate there.
Bands ClosedFormBands(const ClosedFormCurves& curves, size_t records, const Fit& fit,
                      const BootstrapSettings& settings)
{
    const IncidenceRange range = IncidenceAt(fit, settings.times);
    auto held = [](const IncidenceBand& band, double estimate) {
        return Interval{std::max(0.0, std::min(band.lower, estimate)), std::min(1.0, std::max(band.upper, estimate))};
    };
    Bands bands;
    bands.method = IntervalMethod::ClosedForm;
    bands.rate = kFastestRate;
    bands.records = records;
    bands.m = bands.records;
    bands.level = settings.level;
    bands.seed = settings.seed;
    const size_t causes = fit.causes.size();
    bands.atoms.resize(causes);
    bands.cifLow = range.low;
    bands.cifHigh = range.high;
    bands.atTimes.resize(causes);
    std::vector<double> times;
    for (size_t c = 0; c < causes; ++c) {
        // The cause's atoms' right ends, then per time asked for the time and
        // the time of the high end.
        const std::vector<AtomEstimate>& atoms = fit.causes[c].atoms;
        times.clear();
        for (const AtomEstimate& atom : atoms)
            times.push_back(atom.right);
        for (const double t : settings.times) {
            times.push_back(t);
            // The atoms are disjoint and ascend: only the first to end after t
            // can hold it.
            const auto after = std::partition_point(atoms.begin(), atoms.end(),
                                                    [t](const AtomEstimate& atom) { return atom.right <= t; });
            times.push_back(after != atoms.end() && after->left < t ? after->right : t);
        }
        const std::vector<IncidenceBand> closed =
            curves.CauseBands(static_cast<int>(c), times, settings.level, IntervalScale::Log);
        for (size_t k = 0; k < atoms.size(); ++k)
            bands.atoms[c].push_back(held(closed[k], atoms[k].cif));
        for (size_t t = 0; t < settings.times.size(); ++t) {
            const size_t k = atoms.size() + 2 * t;
            const Interval low = held(closed[k], range.low[c][t]);
            const Interval high = held(closed[k + 1], range.high[c][t]);
            bands.atTimes[c].push_back({low.lower, high.upper});
        }
    }
    return bands;
}

Bands ReplicateBands(const ReducedSample& sample, IntervalMethod method, const BootstrapSettings& settings, size_t n,
                     const std::vector<Column>& columns, size_t atomColumns, ReplicateTable& table)
{
    const std::vector<size_t>& sizes = table.sizes;
    const std::vector<std::vector<std::vector<double>>> sorted = SortedDeviations(table, columns, settings.threads);
    table.values = std::vector<double>();

    Bands bands;
    bands.method = method;
    bands.replicates = settings.replicates;
    bands.sizes = sizes;
    bands.records = n;
    bands.level = settings.level;
    bands.seed = settings.seed;
    for (const char u : table.used)
        bands.leftOut += u ? 0 : 1;
    const Scaling scaling = ChosenScaling(method, sizes, n, sorted, atomColumns, bands.rate);
    bands.m = sizes[scaling.at];

    std::vector<Interval> intervals = ColumnIntervals(method, settings.level, columns, sorted[scaling.at], scaling.scale);
    ReachPastFlatColumns(columns, atomColumns, CauseBrackets(sample), sorted[scaling.at], intervals);
    PlaceIntervals(sample.causeCount, columns, atomColumns, intervals, bands);
    return bands;
}


} // namespace tilmar
