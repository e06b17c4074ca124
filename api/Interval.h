#pragma once
// From the replicates' values to the intervals: the values the intervals
// are for (the columns), the sizes a method replicates, the interval formula
// with its rate and its reach past flat columns; and the closed-form
// intervals, which need no replicates.

#include "tilmar/Bootstrap.h"
#include "tilmar/ClosedForm.h"

#include <cstddef>
#include <vector>

namespace tilmar {

// time) or the high end (the mass of the atoms beginning before it).
struct Column {
    int cause;
    double time;
    bool high;
    double estimate;
};

// The columns of `fit`: its rows (each at its right end), then per cause and
// time asked for the low and the high end; `atomColumns` becomes the number
// of the rows' columns.
std::vector<Column> IntervalColumns(const Fit& fit, const std::vector<double>& times, size_t& atomColumns);

// The sizes replicated for `method` (not Adaptive; ascending, distinct), from
// n subjects. InputError for an m larger than n.
std::vector<size_t> ReplicateSizes(IntervalMethod method, const BootstrapSettings& settings, size_t n);

// The replicates' values: replicate r of size j (of `sizes`) has the value of
// column k at values[(j * replicates + r) * width + k], and used[j * replicates + r]
// when its solve converged.
struct ReplicateTable {
    std::vector<size_t> sizes;
    size_t replicates = 0;
    size_t width = 0;
    std::vector<double> values;
    std::vector<char> used;
};

// The intervals of `method` (not Adaptive or ClosedForm) from the replicates'
// values of `columns` (as IntervalColumns makes them), for the sample's n
// subjects; `table.values` is spent.
Bands ReplicateBands(const ReducedSample& sample, IntervalMethod method, const BootstrapSettings& settings, size_t n,
                     const std::vector<Column>& columns, size_t atomColumns, ReplicateTable& table);

// The subsampling interval's half-width read on the arcsine-square-root
// scale, where the spread of an estimated probability depends least on where
// it lies: g^-1(g(F) -+ half g'(F)), g(F) = asin(sqrt(F)), the symmetric
// interval F -+ half carried to that scale by the delta method and back. It
// is as wide as F -+ half to first order, and leans away from the nearer of
// 0 and 1 as a proportion's law does (for F < 1/2 its upper end lies further
// from F than its lower end); its ends stay within [0, 1]. At F = 0 or 1,
// where the scale has no slope, and for half = 0 it is F -+ half itself.
Interval ArcsineInterval(double estimate, double half);

// The closed-form intervals of `fit`, of `records` subjects, from its sample's
// closed form.
Bands ClosedFormBands(const ClosedFormCurves& curves, size_t records, const Fit& fit,
                      const BootstrapSettings& settings);

} // namespace tilmar
