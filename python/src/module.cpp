// tilmar._core: the Python entry into the core. The package's Python code
// turns a DataFrame (or arrays) into columns: float64 times, cause codes
// (an integer or float array of 0..K, NaN for no event, read here), int32
// group codes and the names; each column is copied once, into the core's
// Observations. Every solve runs without the GIL. The progress callbacks
// take the GIL back for a moment to look for a signal (Ctrl-C); a pending
// one throws out of the core, which joins its threads before the exception
// leaves it, and the KeyboardInterrupt is raised here once the core is gone.
// The core's InputError comes back as a ValueError with its message.

#include "tilmar/Bootstrap.h"
#include "tilmar/ClosedForm.h"
#include "tilmar/Compare.h"
#include "tilmar/Estimate.h"
#include "tilmar/Summary.h"
#include "tilmar/Version.h"
#include "sample/SampleReader.h"
#include "text/TextFormat.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Thrown from a progress callback when a signal is pending; the Python error
// it set is raised after the core has unwound.
struct Interrupted {};

// Called by the core without the GIL.
void CheckSignals()
{
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0)
        throw Interrupted{};
}

// Runs `work` without the GIL; an InputError becomes a ValueError, an
// interrupt the pending Python exception.
template <typename Work>
auto Unlocked(Work&& work)
{
    try {
        py::gil_scoped_release release;
        return work();
    } catch (const Interrupted&) {
        throw py::error_already_set();
    } catch (const tilmar::InputError& error) {
        throw py::value_error(error.what());
    }
}

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A float64 column as the core's own: the one copy (none before it when the
// column is float64 already).
std::vector<double> Doubles(const py::handle& column)
{
    const DoubleArray x = DoubleArray::ensure(column);
    if (!x)
        throw py::error_already_set();
    if (x.ndim() != 1)
        throw py::value_error("a column has " + std::to_string(x.ndim()) + " dimensions; columns are one-dimensional");
    const double* p = x.data();
    return std::vector<double>(p, p + x.size());
}

// The name of row i in messages, from the package's row_label(i). The
// callable outlives every call that can use it; the core may call this
// without the GIL.
std::function<std::string(std::size_t)> RowNamer(const py::object& rowLabel)
{
    PyObject* label = rowLabel.ptr();
    return [label](std::size_t row) {
        py::gil_scoped_acquire gil;
        return py::cast<std::string>(py::handle(label)(row));
    };
}

// Cause codes from an integer or floating array: 0 (or NaN) for no event,
// 1..K a cause; `censored`, when given, is one more value for no event.
// Returns the largest cause.
template <typename T>
int ReadCodes(const py::array& x, std::optional<double> censored, const std::string& column,
              const std::function<std::string(std::size_t)>& rowName, std::vector<int>& codes)
{
    const auto view = x.unchecked<T, 1>();
    const py::ssize_t n = view.shape(0);
    codes.resize(static_cast<std::size_t>(n));
    int largest = 0;
    std::optional<std::size_t> bad;
    {
        py::gil_scoped_release release;
        for (py::ssize_t i = 0; i < n; ++i) {
            const T value = view(i);
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(value) || (censored && static_cast<double>(value) == *censored)) {
                    codes[static_cast<std::size_t>(i)] = 0;
                    continue;
                }
                if (!(value >= 0 && value <= kMaxCauses && value == std::floor(value))) {
                    bad = static_cast<std::size_t>(i);
                    break;
                }
            } else {
                if (censored && static_cast<double>(value) == *censored) {
                    codes[static_cast<std::size_t>(i)] = 0;
                    continue;
                }
                if (value < 0 || static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(kMaxCauses)) {
                    bad = static_cast<std::size_t>(i);
                    break;
                }
            }
            const int code = static_cast<int>(value);
            codes[static_cast<std::size_t>(i)] = code;
            if (code > largest)
                largest = code;
        }
    }
    if (bad) {
        const T value = view(static_cast<py::ssize_t>(*bad));
        std::string shown;
        if constexpr (std::is_floating_point_v<T>)
            shown = tilmar::Shortest(static_cast<double>(value));
        else
            shown = std::to_string(value);
        throw py::value_error(rowName(*bad) + ": " + column + " is " + shown + "; a cause is one of the integers 1.." +
                              std::to_string(kMaxCauses) + " or a label, and NaN, None or 0 means no event");
    }
    return largest;
}

int CauseCodes(const py::array& x, std::optional<double> censored, const std::string& column,
               const std::function<std::string(std::size_t)>& rowName, std::vector<int>& codes)
{
    if (x.ndim() != 1)
        throw py::value_error(column + " has " + std::to_string(x.ndim()) + " dimensions; a column is one-dimensional");
    const py::dtype type = x.dtype();
    switch (type.kind()) {
    case 'f':
        if (type.itemsize() == 8)
            return ReadCodes<double>(x, censored, column, rowName, codes);
        if (type.itemsize() == 4)
            return ReadCodes<float>(x, censored, column, rowName, codes);
        break;
    case 'i':
        switch (type.itemsize()) {
        case 1: return ReadCodes<std::int8_t>(x, censored, column, rowName, codes);
        case 2: return ReadCodes<std::int16_t>(x, censored, column, rowName, codes);
        case 4: return ReadCodes<std::int32_t>(x, censored, column, rowName, codes);
        case 8: return ReadCodes<std::int64_t>(x, censored, column, rowName, codes);
        }
        break;
    case 'u':
        switch (type.itemsize()) {
        case 1: return ReadCodes<std::uint8_t>(x, censored, column, rowName, codes);
        case 2: return ReadCodes<std::uint16_t>(x, censored, column, rowName, codes);
        case 4: return ReadCodes<std::uint32_t>(x, censored, column, rowName, codes);
        case 8: return ReadCodes<std::uint64_t>(x, censored, column, rowName, codes);
        }
        break;
    }
    const std::string typeName = py::cast<std::string>(py::str(static_cast<const py::handle&>(type)));
    throw py::value_error(column + " has the type " + typeName + "; causes are integers, labels or a Categorical");
}

// The columns the package hands over, as the core's observations.
// cause_names empty: `cause` holds the integers 0..K themselves (K from the
// data, or `causes` when larger); else `cause` holds codes 1..len(names).
tilmar::Observations MakeObservations(const py::dict& columns)
{
    tilmar::Observations data;
    const py::object rowLabel = columns["row_label"];
    data.rowName = RowNamer(rowLabel);
    const py::dict names = columns["names"];
    data.leftName = py::cast<std::string>(names["left"]);
    data.rightName = py::cast<std::string>(names["right"]);
    data.causeName = py::cast<std::string>(names["cause"]);
    data.weightName = py::cast<std::string>(names["weight"]);

    data.left = Doubles(columns["left"]);
    data.right = Doubles(columns["right"]);
    std::optional<double> censored;
    if (!columns["censored"].is_none())
        censored = py::cast<double>(columns["censored"]);
    const std::string causeShown = tilmar::ShowBytes(data.causeName, data.causeName.size());
    const int largest = CauseCodes(columns["cause"], censored, causeShown, data.rowName, data.cause);
    data.causeNames = py::cast<std::vector<std::string>>(columns["cause_names"]);
    const int declared = py::cast<int>(columns["causes"]);
    data.causeCount = std::max({largest, declared, static_cast<int>(data.causeNames.size())});
    if (declared > 0 && largest > declared) {
        const std::size_t row = static_cast<std::size_t>(
            std::find(data.cause.begin(), data.cause.end(), largest) - data.cause.begin());
        throw py::value_error(data.rowName(row) + ": " + causeShown + " is " + std::to_string(largest) +
                              ", above the " + std::to_string(declared) + " causes declared with causes=");
    }
    if (!data.causeNames.empty())
        for (int c = static_cast<int>(data.causeNames.size()) + 1; c <= data.causeCount; ++c)
            data.causeNames.push_back(std::to_string(c));
    if (!columns["weight"].is_none())
        data.weight = Doubles(columns["weight"]);
    if (!columns["group"].is_none()) {
        using Codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
        const Codes group = Codes::ensure(columns["group"]);
        if (!group)
            throw py::error_already_set();
        data.group.assign(group.data(), group.data() + group.size());
        data.groupNames = py::cast<std::vector<std::string>>(columns["group_names"]);
    }
    return data;
}

tilmar::BootstrapSettings BootstrapFrom(const py::dict& b)
{
    tilmar::BootstrapSettings settings;
    settings.replicates = py::cast<int>(b["replicates"]);
    settings.level = py::cast<double>(b["level"]);
    settings.method = py::cast<std::string>(b["scheme"]) == "n" ? tilmar::IntervalMethod::NOutOfN
                                                                 : tilmar::IntervalMethod::MOutOfN;
    settings.m = py::cast<std::size_t>(b["m"]);
    settings.seed = b["seed"].is_none() ? tilmar::kDefaultSeed : py::cast<std::uint64_t>(b["seed"]);
    settings.threads = py::cast<int>(b["threads"]);
    settings.progress = [](int, int) { CheckSignals(); };
    return settings;
}

// work() for group g of `groupNames` (none without groups); a message about
// the group's data names the group.
template <typename Work>
auto InGroup(const std::vector<std::string>& groupNames, std::size_t g, Work&& work)
{
    try {
        return work();
    } catch (const tilmar::InputError& error) {
        if (groupNames.empty())
            throw;
        throw tilmar::InputError("group " + tilmar::ShowBytes(groupNames[g]) + ": " + error.what());
    }
}

// The reduced samples and fits of one call, kept so that the bands can be
// drawn again at other times, and the closed-form intervals given.
class Estimate {
public:
    Estimate(const py::dict& columns, double tolerance, int maxIterations, const py::object& bootstrap)
    {
        const tilmar::Observations data = MakeObservations(columns);
        fSolve.gapTolerance = tolerance;
        fSolve.maxIterations = maxIterations;
        fSolve.progress = [](const tilmar::Progress&) { CheckSignals(); };
        std::optional<tilmar::BootstrapSettings> request;
        if (!bootstrap.is_none())
            request = BootstrapFrom(bootstrap);
        fGroupNames = data.groupNames;
        Unlocked([&] {
            fSamples = tilmar::ReduceGroups(data);
            for (std::size_t g = 0; g < fSamples.size(); ++g)
                fFits.push_back({fGroupNames.empty() ? std::string() : fGroupNames[g],
                                 tilmar::EstimateReduced(fSamples[g], fSolve, data.causeNames), std::nullopt});
            // Bands need an estimate to centre on: none when a fit ended
            // unconverged.
            const bool converged = std::all_of(fFits.begin(), fFits.end(), [](const tilmar::GroupFit& entry) {
                return entry.fit.outcome == tilmar::Outcome::Converged;
            });
            if (request && converged) {
                std::vector<tilmar::Bands> bands = BandsOf(*request);
                for (std::size_t g = 0; g < fFits.size(); ++g)
                    fFits[g].bands = std::move(bands[g]);
            }
            return 0;
        });
    }

    // The atoms of every group and cause in one table; group and cause are
    // 0-based codes, lower and upper NaN without bands.
    py::dict Atoms() const
    {
        std::size_t n = 0;
        for (const tilmar::GroupFit& entry : fFits)
            for (const tilmar::CauseEstimate& cause : entry.fit.causes)
                n += cause.atoms.size();
        py::array_t<std::int32_t> group(n), cause(n);
        py::array_t<double> left(n), right(n), mass(n), cif(n), lower(n), upper(n);
        auto g = group.mutable_unchecked<1>(), c = cause.mutable_unchecked<1>();
        auto l = left.mutable_unchecked<1>(), r = right.mutable_unchecked<1>(), m = mass.mutable_unchecked<1>(),
             f = cif.mutable_unchecked<1>(), lo = lower.mutable_unchecked<1>(), up = upper.mutable_unchecked<1>();
        py::ssize_t a = 0;
        for (std::size_t i = 0; i < fFits.size(); ++i) {
            const tilmar::Bands* bands = fFits[i].bands ? &*fFits[i].bands : nullptr;
            for (std::size_t k = 0; k < fFits[i].fit.causes.size(); ++k) {
                const std::vector<tilmar::AtomEstimate>& atoms = fFits[i].fit.causes[k].atoms;
                for (std::size_t j = 0; j < atoms.size(); ++j, ++a) {
                    g(a) = static_cast<std::int32_t>(i);
                    c(a) = static_cast<std::int32_t>(k);
                    l(a) = atoms[j].left;
                    r(a) = atoms[j].right;
                    m(a) = atoms[j].mass;
                    f(a) = atoms[j].cif;
                    lo(a) = bands ? bands->atoms[k][j].lower : std::nan("");
                    up(a) = bands ? bands->atoms[k][j].upper : std::nan("");
                }
            }
        }
        py::dict out;
        out["group"] = group;
        out["cause"] = cause;
        out["left"] = left;
        out["right"] = right;
        out["mass"] = mass;
        out["cif"] = cif;
        out["lower"] = lower;
        out["upper"] = upper;
        return out;
    }

    // The summary in JSON, as tilmar-exact's --summary writes it.
    std::string SummaryJson() const { return tilmar::SummaryJson(fFits, !fGroupNames.empty(), fSolve); }

    // Per fit the outcome in words, which the summary leaves out.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const tilmar::GroupFit& entry : fFits)
            out.push_back(entry.fit.message);
        return out;
    }

    // The bands at `times` from the same replicates (the seed fixes them):
    // per group, cause and time, in that order, the estimate and its interval.
    py::dict BandsAt(const py::dict& bootstrap, const py::object& times) const
    {
        tilmar::BootstrapSettings request = BootstrapFrom(bootstrap);
        request.times = Doubles(times);
        const std::vector<tilmar::Bands> bands = Unlocked([&] { return BandsOf(request); });
        const std::size_t T = request.times.size();
        std::size_t n = 0;
        for (const tilmar::Bands& b : bands)
            n += b.atTimes.size() * T;
        py::array_t<double> estimate(n), lower(n), upper(n);
        auto e = estimate.mutable_unchecked<1>(), lo = lower.mutable_unchecked<1>(), up = upper.mutable_unchecked<1>();
        py::ssize_t k = 0;
        for (const tilmar::Bands& b : bands) {
            for (std::size_t c = 0; c < b.atTimes.size(); ++c) {
                for (std::size_t t = 0; t < T; ++t, ++k) {
                    e(k) = b.cifLow[c][t];
                    lo(k) = b.atTimes[c][t].lower;
                    up(k) = b.atTimes[c][t].upper;
                }
            }
        }
        py::dict out;
        out["estimate"] = estimate;
        out["lower"] = lower;
        out["upper"] = upper;
        return out;
    }

    // The closed-form intervals of exact times with right censoring (the
    // Aalen-Johansen estimate's infinitesimal-jackknife standard errors) at
    // `times`: per group, cause and time, in that order.
    py::dict ClosedFormAt(const py::object& times, double level, const std::string& scaleName) const
    {
        tilmar::IntervalScale scale = tilmar::IntervalScale::Log;
        bool known = false;
        for (const tilmar::IntervalScale s : {tilmar::IntervalScale::Plain, tilmar::IntervalScale::Log,
                                              tilmar::IntervalScale::LogLog, tilmar::IntervalScale::Logit,
                                              tilmar::IntervalScale::ComplementaryLogLog}) {
            if (scaleName == tilmar::IntervalScaleName(s)) {
                scale = s;
                known = true;
            }
        }
        if (!known)
            throw py::value_error("scale is " + tilmar::ShowBytes(scaleName) + "; the scale of the intervals is \"plain\", "
                                  "\"log\", \"log-log\", \"logit\" or \"cloglog\"");
        const std::vector<double> at = Doubles(times);
        const std::vector<std::vector<std::vector<tilmar::IncidenceBand>>> bands = Unlocked([&] {
            std::vector<std::vector<std::vector<tilmar::IncidenceBand>>> out;
            for (std::size_t g = 0; g < fSamples.size(); ++g)
                out.push_back(InGroup(fGroupNames, g, [&] {
                    return tilmar::AalenJohansenBands(fSamples[g], at, level, scale);
                }));
            return out;
        });
        std::size_t n = 0;
        for (const auto& group : bands)
            for (const auto& cause : group)
                n += cause.size();
        py::array_t<double> estimate(n), error(n), lower(n), upper(n);
        auto e = estimate.mutable_unchecked<1>(), se = error.mutable_unchecked<1>(), lo = lower.mutable_unchecked<1>(),
             up = upper.mutable_unchecked<1>();
        py::ssize_t k = 0;
        for (const auto& group : bands) {
            for (const auto& cause : group) {
                for (const tilmar::IncidenceBand& band : cause) {
                    e(k) = band.estimate;
                    se(k) = band.standardError;
                    lo(k) = band.lower;
                    up(k) = band.upper;
                    ++k;
                }
            }
        }
        py::dict out;
        out["estimate"] = estimate;
        out["se"] = error;
        out["lower"] = lower;
        out["upper"] = upper;
        return out;
    }

private:
    // Called without the GIL.
    std::vector<tilmar::Bands> BandsOf(const tilmar::BootstrapSettings& request) const
    {
        std::vector<tilmar::Bands> bands;
        for (std::size_t g = 0; g < fSamples.size(); ++g)
            bands.push_back(InGroup(fGroupNames, g, [&] {
                return tilmar::BootstrapIncidence(fSamples[g], fFits[g].fit, request, fSolve);
            }));
        return bands;
    }

    tilmar::SolverOptions fSolve;
    std::vector<std::string> fGroupNames;
    std::vector<tilmar::ReducedSample> fSamples;
    std::vector<tilmar::GroupFit> fFits;
};

// `statistic` is "logrank", "peto" or "lr" (the package has checked it).
py::dict Compare(const py::dict& columns, const std::string& statistic, double tolerance, int maxIterations,
                 int permutations, const py::object& seed, int threads)
{
    tilmar::SolverOptions options;
    options.gapTolerance = tolerance;
    options.maxIterations = maxIterations;
    const tilmar::Observations data = MakeObservations(columns);
    tilmar::CompareSettings settings;
    for (const tilmar::CompareStatistic s : {tilmar::CompareStatistic::LogRank, tilmar::CompareStatistic::Peto,
                                             tilmar::CompareStatistic::LikelihoodRatio})
        if (statistic == tilmar::StatisticName(s))
            settings.statistic = s;
    settings.permutations = permutations;
    settings.seed = seed.is_none() ? tilmar::kDefaultSeed : py::cast<std::uint64_t>(seed);
    settings.threads = threads;
    settings.progress = [](int, int) { CheckSignals(); };
    const tilmar::Comparison result = Unlocked([&] { return tilmar::CompareGroups(data, settings, options); });
    py::dict out;
    out["test"] = tilmar::StatisticName(result.test);
    out["statistic"] = result.statistic;
    out["df"] = result.df;
    out["asymptotic_p_value"] = result.asymptoticPValue;
    out["resolution"] = result.resolution;
    out["permutations"] = result.permutations;
    out["left_out"] = result.leftOut;
    out["p_value"] = result.pValue;
    out["p_value_se"] = result.pValueSE;
    out["seed"] = result.seed;
    out["pooled_log_likelihood"] = result.pooledLogLikelihood;
    out["group_log_likelihood"] = result.groupLogLikelihood;
    out["converged"] = result.outcome == tilmar::Outcome::Converged;
    out["message"] = result.message;
    // The score tests per cause.
    py::list causes;
    for (const tilmar::CauseComparison& cause : result.causes) {
        py::dict c;
        c["statistic"] = cause.statistic;
        c["df"] = cause.df;
        c["p_value"] = cause.pValue;
        c["p_value_se"] = cause.pValueSE;
        c["asymptotic_p_value"] = cause.asymptoticPValue;
        c["observed"] = cause.observed;
        c["expected"] = cause.expected;
        causes.append(c);
    }
    out["causes"] = causes;
    return out;
}

} // namespace

PYBIND11_MODULE(_core, m)
{
    m.doc() = "The core of tilmar: the certified estimate, its bootstrap bands and the group comparison.";
    m.attr("__version__") = TILMAR_VERSION_STRING;
    m.attr("max_causes") = kMaxCauses;
    m.attr("default_seed") = tilmar::kDefaultSeed;
    m.def("default_subsample", &tilmar::DefaultSubsample);
    py::class_<Estimate>(m, "Estimate")
        .def(py::init<const py::dict&, double, int, const py::object&>(), py::arg("columns"), py::arg("tol"),
             py::arg("max_iter"), py::arg("bootstrap"))
        .def("atoms", &Estimate::Atoms)
        .def("summary_json", &Estimate::SummaryJson)
        .def("messages", &Estimate::Messages)
        .def("bands_at", &Estimate::BandsAt, py::arg("bootstrap"), py::arg("times"))
        .def("closed_form_at", &Estimate::ClosedFormAt, py::arg("times"), py::arg("level"), py::arg("scale"));
    m.def("compare", &Compare, py::arg("columns"), py::arg("statistic"), py::arg("tol"), py::arg("max_iter"),
          py::arg("permutations"), py::arg("seed"), py::arg("threads"));
}
