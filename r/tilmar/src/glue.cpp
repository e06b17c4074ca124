// The R entry points. R has checked the types (double left and right,
// integer cause and group codes, double weights) and passes the vectors as
// they are; the core's InputError comes back to R as a message, which R
// raises as a condition of class tilmar_input_error once every C++ frame is
// gone. An interrupt (Ctrl-C) during the solve is noticed in the progress
// callback, which throws out of the core; Rcpp's END_RCPP turns it into an R
// interrupt after the unwinding.

#include "tilmar/Estimate.h"

#include <Rcpp.h>

#include <cstddef>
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

Rcpp::List FitsToR(const std::vector<tilmar::Fit>& fits)
{
    std::size_t atoms = 0;
    for (const tilmar::Fit& fit : fits)
        for (const tilmar::CauseEstimate& cause : fit.causes)
            atoms += cause.atoms.size();

    // The atoms of every group and cause in one table; group and cause are
    // 1-based codes.
    Rcpp::IntegerVector group(atoms), cause(atoms);
    Rcpp::NumericVector left(atoms), right(atoms), mass(atoms), cif(atoms);
    std::size_t a = 0;
    for (std::size_t g = 0; g < fits.size(); ++g) {
        for (std::size_t c = 0; c < fits[g].causes.size(); ++c) {
            for (const tilmar::AtomEstimate& atom : fits[g].causes[c].atoms) {
                group[a] = static_cast<int>(g) + 1;
                cause[a] = static_cast<int>(c) + 1;
                left[a] = atom.left;
                right[a] = atom.right;
                mass[a] = atom.mass;
                cif[a] = atom.cif;
                ++a;
            }
        }
    }

    const std::size_t G = fits.size();
    Rcpp::NumericVector logLik(G), gap(G), weight(G), after(G), records(G), classes(G), grid(G);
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
    }
    return Rcpp::List::create(
        Rcpp::Named("atoms") = Rcpp::List::create(Rcpp::Named("group") = group, Rcpp::Named("cause") = cause,
                                                  Rcpp::Named("left") = left, Rcpp::Named("right") = right,
                                                  Rcpp::Named("mass") = mass, Rcpp::Named("cif") = cif),
        Rcpp::Named("fits") = Rcpp::List::create(
            Rcpp::Named("logLik") = logLik, Rcpp::Named("gap") = gap, Rcpp::Named("iterations") = iterations,
            Rcpp::Named("support") = support, Rcpp::Named("outcome") = outcome, Rcpp::Named("records") = records,
            Rcpp::Named("weight") = weight, Rcpp::Named("classes") = classes, Rcpp::Named("grid") = grid,
            Rcpp::Named("massAfterLastTime") = after));
}

} // namespace

// left, right: double; cause: integer 1..K or NA; weight: double or NULL;
// group: integer 1..G or NULL; rowNumber: integer, the data frame row of each
// row, or NULL for 1..n; columns: the names of left, right, cause and weight
// in messages. Returns list(error = message) for bad input, else the fits.
extern "C" SEXP tilmar_estimate(SEXP left, SEXP right, SEXP cause, SEXP weight, SEXP group, SEXP causeNames,
                                SEXP groupNames, SEXP rowNumber, SEXP columns, SEXP tolerance, SEXP maxIterations)
{
    BEGIN_RCPP
    tilmar::Observations data;
    data.left = Doubles(left);
    data.right = Doubles(right);
    data.cause = Codes(cause, 0, 0);
    if (!Rf_isNull(weight))
        data.weight = Doubles(weight);
    data.causeNames = Strings(causeNames);
    data.causeCount = static_cast<int>(data.causeNames.size());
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

    tilmar::SolveSettings settings;
    settings.gapTolerance = Rf_asReal(tolerance);
    settings.maxIterations = Rf_asInteger(maxIterations);
    settings.progress = [](const tilmar::Progress&) { Rcpp::checkUserInterrupt(); };

    std::vector<tilmar::Fit> fits;
    try {
        fits = tilmar::EstimateGroups(data, settings);
    } catch (const tilmar::InputError& error) {
        return Rcpp::List::create(Rcpp::Named("error") = std::string(error.what()));
    }
    return FitsToR(fits);
    END_RCPP
}
