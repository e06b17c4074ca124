// The R entry points. R has checked the types (double left and right,
// integer cause and group codes, double weights) and passes the vectors as
// they are; the core's InputError comes back to R as a message, which R
// raises as a condition of class tilmar_input_error once every C++ frame is
// gone. An interrupt (Ctrl-C) during a solve, the bootstrap or the
// permutations is noticed in the progress callbacks, which throw out of the
// core (the bootstrap's and the comparison's are called on this thread, and
// their worker threads are joined before the exception leaves the core);
// Rcpp's END_RCPP turns it into an R interrupt after the unwinding.

#include "tilmar/Bootstrap.h"
#include "tilmar/Compare.h"
#include "text/TextFormat.h"
#include "tilmar/Estimate.h"
#include "tilmar/Summary.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Strings(SEXP names)
{
    std::vector<std::string> out;
    if (Rf_isNull(names))
        return out;
    const R_xlen_t n = Rf_xlength(names);
    out.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i)
        out.emplace_back(Rf_translateCharUTF8(STRING_ELT(names, i)));
    return out;
}

std::vector<double> Doubles(SEXP x)
{
    const double* p = REAL(x);
    return std::vector<double>(p, p + Rf_xlength(x));
}

// Codes as R has them, NA as `absent`, shifted by `shift`.
std::vector<int> Codes(SEXP x, int absent, int shift)
{
    const int* p = INTEGER(x);
    const R_xlen_t n = Rf_xlength(x);
    std::vector<int> out(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = p[i] == NA_INTEGER ? absent : p[i] + shift;
    return out;
}

// The fits and, when there are bands (one per fit), the bands of every atom,
// the bootstrap's numbers per group and the bands at the times asked for.
// Per group, the method used, its rate, the records per replicate and the
// replicates left out; and per group, cause and time (in that order), the
// two ends of the estimate's range and its interval at the times asked for.
// NULL without bands.
SEXP BandsToR(const std::vector<tilmar::Bands>& bands)
{
    if (bands.empty())
        return R_NilValue;
    const std::size_t G = bands.size();
    Rcpp::NumericVector m(G), records(G), rate(G);
    Rcpp::IntegerVector leftOut(G);
    Rcpp::CharacterVector method(G);
    std::size_t rows = 0;
    for (const tilmar::Bands& b : bands)
        for (const std::vector<tilmar::Interval>& cause : b.atTimes)
            rows += cause.size();
    Rcpp::IntegerVector group(rows), cause(rows);
    Rcpp::NumericVector low(rows), high(rows), lower(rows), upper(rows);
    std::size_t k = 0;
    for (std::size_t g = 0; g < G; ++g) {
        m[g] = static_cast<double>(bands[g].m);
        records[g] = static_cast<double>(bands[g].records);
        leftOut[g] = bands[g].leftOut;
        method[g] = tilmar::IntervalMethodName(bands[g].method);
        rate[g] = bands[g].rate;
        for (std::size_t c = 0; c < bands[g].atTimes.size(); ++c) {
            for (std::size_t t = 0; t < bands[g].atTimes[c].size(); ++t) {
                group[k] = static_cast<int>(g) + 1;
                cause[k] = static_cast<int>(c) + 1;
                low[k] = bands[g].cifLow[c][t];
                high[k] = bands[g].cifHigh[c][t];
                lower[k] = bands[g].atTimes[c][t].lower;
                upper[k] = bands[g].atTimes[c][t].upper;
                ++k;
            }
        }
    }
    return Rcpp::List::create(
        Rcpp::Named("method") = method, Rcpp::Named("rate") = rate, Rcpp::Named("m") = m,
        Rcpp::Named("records") = records, Rcpp::Named("leftOut") = leftOut,
        Rcpp::Named("seed") = static_cast<double>(bands.front().seed),
        Rcpp::Named("atTimes") = Rcpp::List::create(Rcpp::Named("group") = group, Rcpp::Named("cause") = cause,
                                                    Rcpp::Named("cif_low") = low, Rcpp::Named("cif_high") = high,
                                                    Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper));
}

Rcpp::List FitsToR(const std::vector<tilmar::Fit>& fits, const std::vector<tilmar::Bands>& bands,
                   const std::string& summary)
{
    std::size_t atoms = 0;
    for (const tilmar::Fit& fit : fits)
        for (const tilmar::CauseEstimate& cause : fit.causes)
            atoms += cause.atoms.size();

    // The atoms of every group and cause in one table; group and cause are
    // 1-based codes.
    Rcpp::IntegerVector group(atoms), cause(atoms);
    Rcpp::NumericVector left(atoms), right(atoms), mass(atoms), cif(atoms);
    Rcpp::NumericVector lower(atoms, NA_REAL), upper(atoms, NA_REAL);
    std::size_t a = 0;
    for (std::size_t g = 0; g < fits.size(); ++g) {
        for (std::size_t c = 0; c < fits[g].causes.size(); ++c) {
            const std::vector<tilmar::AtomEstimate>& list = fits[g].causes[c].atoms;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const tilmar::AtomEstimate& atom = list[i];
                group[a] = static_cast<int>(g) + 1;
                cause[a] = static_cast<int>(c) + 1;
                left[a] = atom.left;
                right[a] = atom.right;
                mass[a] = atom.mass;
                cif[a] = atom.cif;
                if (!bands.empty()) {
                    lower[a] = bands[g].atoms[c][i].lower;
                    upper[a] = bands[g].atoms[c][i].upper;
                }
                ++a;
            }
        }
    }

    const std::size_t G = fits.size();
    Rcpp::NumericVector logLik(G), gap(G), weight(G), after(G), records(G), classes(G), grid(G), last(G);
    Rcpp::IntegerVector iterations(G), support(G);
    Rcpp::CharacterVector outcome(G);
    for (std::size_t g = 0; g < G; ++g) {
        const tilmar::Fit& fit = fits[g];
        logLik[g] = fit.logLikelihood;
        gap[g] = fit.certifiedGap;
        iterations[g] = fit.iterations;
        support[g] = fit.supportSize;
        outcome[g] = tilmar::OutcomeName(fit.outcome);
        records[g] = static_cast<double>(fit.records);
        weight[g] = fit.weight;
        classes[g] = static_cast<double>(fit.classes);
        grid[g] = static_cast<double>(fit.grid);
        after[g] = fit.massAfterLastTime;
        last[g] = fit.lastTime;
    }
    return Rcpp::List::create(
        Rcpp::Named("atoms") = Rcpp::List::create(Rcpp::Named("group") = group, Rcpp::Named("cause") = cause,
                                                  Rcpp::Named("left") = left, Rcpp::Named("right") = right,
                                                  Rcpp::Named("mass") = mass, Rcpp::Named("cif") = cif,
                                                  Rcpp::Named("lower") = lower, Rcpp::Named("upper") = upper),
        Rcpp::Named("fits") = Rcpp::List::create(
            Rcpp::Named("logLik") = logLik, Rcpp::Named("gap") = gap, Rcpp::Named("iterations") = iterations,
            Rcpp::Named("support") = support, Rcpp::Named("outcome") = outcome, Rcpp::Named("records") = records,
            Rcpp::Named("weight") = weight, Rcpp::Named("classes") = classes, Rcpp::Named("grid") = grid,
            Rcpp::Named("massAfterLastTime") = after, Rcpp::Named("lastTime") = last),
        Rcpp::Named("bands") = BandsToR(bands), Rcpp::Named("summaryJson") = summary);
}

// The observations from R's columns; see tilmar_estimate.
tilmar::Observations ObservationsFromR(SEXP left, SEXP right, SEXP cause, SEXP weight, SEXP group, SEXP causeNames,
                                       SEXP groupNames, SEXP rowNumber, SEXP columns)
{
    tilmar::Observations data;
    data.left = Doubles(left);
    data.right = Doubles(right);
    data.cause = Codes(cause, 0, 0);
    if (!Rf_isNull(weight))
        data.weight = Doubles(weight);
    // The causes' count is checked before their names take any memory.
    tilmar::CheckCauseCount(static_cast<double>(Rf_xlength(causeNames)), "the number of causes");
    data.causeNames = Strings(causeNames);
    data.causeCount = static_cast<int>(data.causeNames.size());
    // A 0 in the data is no event, as NA is, but messages show it as written.
    const int* written = INTEGER(cause);
    if (std::find(written, written + Rf_xlength(cause), 0) != written + Rf_xlength(cause)) {
        auto plain = std::make_shared<tilmar::Observations>();
        plain->cause = data.cause;
        plain->causeNames = data.causeNames;
        data.causeText = [plain, written](std::size_t row) {
            return written[row] == 0 ? std::string("0") : plain->CauseShown(row);
        };
    }
    if (!Rf_isNull(group)) {
        data.group = Codes(group, -1, -1);
        data.groupNames = Strings(groupNames);
    }
    const int* number = Rf_isNull(rowNumber) ? nullptr : INTEGER(rowNumber);
    data.rowName = [number](std::size_t row) {
        return "row " + std::to_string(number ? number[row] : static_cast<long long>(row) + 1);
    };
    const std::vector<std::string> names = Strings(columns);
    if (names.size() == 4) {
        data.leftName = names[0];
        data.rightName = names[1];
        data.causeName = names[2];
        data.weightName = names[3];
    }
    return data;
}

// R has checked the seed: a whole number from 0 to 2^53, or NA for the
// core's default.
std::uint64_t Seed(SEXP seed)
{
    const double value = Rf_asReal(seed);
    return ISNAN(value) ? tilmar::kDefaultSeed : static_cast<std::uint64_t>(value);
}

// The intervals' settings from R's list(replicates, level, method (as
// tilmar-exact's --interval names it), m (0: the default), seed, threads
// (0: all), times).
tilmar::BootstrapSettings BootstrapFromR(SEXP bootstrap)
{
    const Rcpp::List b(bootstrap);
    tilmar::BootstrapSettings settings;
    settings.replicates = Rcpp::as<int>(b["replicates"]);
    settings.level = Rcpp::as<double>(b["level"]);
    if (!tilmar::IntervalMethodFromName(Rcpp::as<std::string>(b["method"]), settings.method))
        throw tilmar::InputError("no interval method " + Rcpp::as<std::string>(b["method"]));
    settings.m = static_cast<std::size_t>(Rcpp::as<double>(b["m"]));
    settings.seed = Seed(b["seed"]);
    settings.threads = Rcpp::as<int>(b["threads"]);
    settings.times = Rcpp::as<std::vector<double>>(b["times"]);
    settings.progress = [](int, int) { Rcpp::checkUserInterrupt(); };
    return settings;
}

} // namespace

// left, right: double; cause: integer 1..K or NA; weight: double or NULL;
// group: integer 1..G or NULL; rowNumber: integer, the data frame row of each
// row, or NULL for 1..n; columns: the names of left, right, cause and weight
// in messages; bootstrap: NULL, or the bootstrap's settings (BootstrapFromR)
// for bands per group. Returns list(error = message) for bad input, else the
// fits (and bands).
extern "C" SEXP tilmar_estimate(SEXP left, SEXP right, SEXP cause, SEXP weight, SEXP group, SEXP causeNames,
                                SEXP groupNames, SEXP rowNumber, SEXP columns, SEXP tolerance, SEXP maxIterations,
                                SEXP bootstrap)
{
    BEGIN_RCPP
    tilmar::Observations data;
    try {
        data = ObservationsFromR(left, right, cause, weight, group, causeNames, groupNames, rowNumber, columns);
    } catch (const tilmar::InputError& error) {
        return Rcpp::List::create(Rcpp::Named("error") = std::string(error.what()));
    }

    tilmar::SolverOptions settings;
    settings.gapTolerance = Rf_asReal(tolerance);
    settings.maxIterations = Rf_asInteger(maxIterations);
    settings.progress = [](const tilmar::Progress&) { Rcpp::checkUserInterrupt(); };

    // As EstimateGroups, keeping each group's reduced sample for its bands.
    std::vector<tilmar::Fit> fits;
    std::vector<tilmar::Bands> bands;
    try {
        const std::vector<tilmar::ReducedSample> samples = tilmar::ReduceGroups(data);
        for (const tilmar::ReducedSample& sample : samples)
            fits.push_back(tilmar::EstimateReduced(sample, settings, data.causeNames));
        if (!Rf_isNull(bootstrap)) {
            const tilmar::BootstrapSettings request = BootstrapFromR(bootstrap);
            for (std::size_t g = 0; g < samples.size(); ++g) {
                try {
                    bands.push_back(tilmar::BootstrapIncidence(samples[g], fits[g], request, settings));
                } catch (const tilmar::InputError& error) {
                    if (data.group.empty())
                        throw;
                    throw tilmar::InputError("group " + tilmar::ShowBytes(data.groupNames[g]) + ": " + error.what());
                }
            }
        }
    } catch (const tilmar::InputError& error) {
        return Rcpp::List::create(Rcpp::Named("error") = std::string(error.what()));
    }
    // The summary tilmar-exact writes with --summary, from the same call.
    std::vector<tilmar::GroupFit> entries;
    for (std::size_t g = 0; g < fits.size(); ++g)
        entries.push_back({data.group.empty() ? std::string() : data.groupNames[g], fits[g],
                           bands.empty() ? std::nullopt : std::optional<tilmar::Bands>(bands[g])});
    return FitsToR(fits, bands, tilmar::SummaryJson(entries, !data.group.empty(), settings));
    END_RCPP
}

// The columns as for tilmar_estimate (group required by the core), then the
// number of permutations, the seed and the threads (0: all). Returns
// The score tests' per-cause results: vectors over the causes, and the
// observed and expected matrices, groups by causes.
static Rcpp::List CauseResults(const tilmar::Comparison& result)
{
    const size_t K = result.causes.size();
    const size_t G = K == 0 ? 0 : result.causes[0].observed.size();
    Rcpp::NumericVector statistic(K), pValue(K), pValueSE(K), asymptotic(K);
    Rcpp::IntegerVector df(K);
    Rcpp::NumericMatrix observed(G, K), expected(G, K);
    for (size_t k = 0; k < K; ++k) {
        const tilmar::CauseComparison& cause = result.causes[k];
        statistic[k] = cause.statistic;
        df[k] = cause.df;
        pValue[k] = std::isnan(cause.pValue) ? NA_REAL : cause.pValue;
        pValueSE[k] = std::isnan(cause.pValueSE) ? NA_REAL : cause.pValueSE;
        asymptotic[k] = std::isnan(cause.asymptoticPValue) ? NA_REAL : cause.asymptoticPValue;
        for (size_t g = 0; g < G; ++g) {
            observed(g, k) = cause.observed[g];
            expected(g, k) = cause.expected[g];
        }
    }
    return Rcpp::List::create(Rcpp::Named("statistic") = statistic, Rcpp::Named("df") = df,
                              Rcpp::Named("pValue") = pValue, Rcpp::Named("pValueSE") = pValueSE,
                              Rcpp::Named("asymptoticPValue") = asymptotic, Rcpp::Named("observed") = observed,
                              Rcpp::Named("expected") = expected);
}

// list(error = message) for bad input or groups that cannot be compared,
// else the comparison.
extern "C" SEXP tilmar_compare(SEXP left, SEXP right, SEXP cause, SEXP weight, SEXP group, SEXP causeNames,
                               SEXP groupNames, SEXP rowNumber, SEXP columns, SEXP permutations, SEXP seed,
                               SEXP threads, SEXP statistic)
{
    BEGIN_RCPP
    tilmar::Observations data;
    try {
        data = ObservationsFromR(left, right, cause, weight, group, causeNames, groupNames, rowNumber, columns);
    } catch (const tilmar::InputError& error) {
        return Rcpp::List::create(Rcpp::Named("error") = std::string(error.what()));
    }
    tilmar::CompareSettings settings;
    const std::string test = Rcpp::as<std::string>(statistic);
    for (tilmar::CompareStatistic s : {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto,
                                       tilmar::CompareStatistic::LikelihoodRatio})
        if (test == tilmar::StatisticName(s))
            settings.statistic = s;
    settings.permutations = Rf_asInteger(permutations);
    settings.seed = Seed(seed);
    settings.threads = Rf_asInteger(threads);
    settings.progress = [](int, int) { Rcpp::checkUserInterrupt(); };

    tilmar::Comparison result;
    try {
        result = tilmar::CompareGroups(data, settings);
    } catch (const tilmar::InputError& error) {
        return Rcpp::List::create(Rcpp::Named("error") = std::string(error.what()));
    }
    return Rcpp::List::create(
        Rcpp::Named("statistic") = result.statistic, Rcpp::Named("resolution") = result.resolution,
        Rcpp::Named("permutations") = result.permutations, Rcpp::Named("leftOut") = result.leftOut,
        Rcpp::Named("pValue") = result.pValue, Rcpp::Named("pValueSE") = result.pValueSE,
        Rcpp::Named("seed") = static_cast<double>(result.seed),
        Rcpp::Named("pooledLogLik") = result.pooledLogLikelihood,
        Rcpp::Named("groupLogLik") = result.groupLogLikelihood,
        Rcpp::Named("converged") = result.outcome == tilmar::Outcome::Converged,
        Rcpp::Named("message") = result.message, Rcpp::Named("df") = result.df,
        Rcpp::Named("asymptoticPValue") = result.asymptoticPValue, Rcpp::Named("causes") = CauseResults(result));
    END_RCPP
}
