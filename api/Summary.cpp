/*
 * Writes the fits, how their intervals were made and an optional comparison as one JSON object.
 * SummaryJson owns the string and hands it by reference to the helpers, which only append, so the
 * order of the calls is the order of the members in the text. Commas are split between caller and
 * callee: a helper that starts with one needs a member before it. Parts that don't apply are left
 * out, except the group, which becomes null.
 */
#include "tilmar/Summary.h"

#include "text/Json.h"

#include <cstddef>
#include <utility>

namespace tilmar {

namespace {

// "interval": how the bands were made; the resampling's sizes, replicates,
// seed and the replicates left out unless they have the closed form.
void AppendInterval(std::string& json, const Bands& bands)
{
    // The leading comma means this can only follow another member of the fit's object.
    json += ", \"interval\": {\"method\": ";
    AppendJsonString(json, IntervalMethodName(bands.method));
    json += ", \"rate\": ";
    AppendJsonNumber(json, bands.rate);
    json += ", \"level\": ";
    AppendJsonNumber(json, bands.level);
    if (bands.method != IntervalMethod::ClosedForm) {
        json += ", \"m\": " + std::to_string(bands.m) + ", \"sizes\": [";
        // The separator goes before each size but the first: sizes 50 and 100 give [50, 100], and
        // no sizes give [].
        for (std::size_t j = 0; j < bands.sizes.size(); ++j)
            json += (j > 0 ? ", " : "") + std::to_string(bands.sizes[j]);
        json += "], \"replicates\": " + std::to_string(bands.replicates);
        json += ", \"seed\": " + std::to_string(bands.seed);
        json += ", \"left_out\": " + std::to_string(bands.leftOut);
    }
    json += "}";
}

// Appends the members without the braces around them, which SummaryJson writes, so the first
// member has no leading comma.
void AppendFit(std::string& json, const GroupFit& entry, bool grouped)
{
    const Fit& fit = entry.fit;
    json += "\"group\": ";
    // The flag decides, not the name: an ungrouped run gets null whatever entry.group holds.
    if (grouped)
        AppendJsonString(json, entry.group);
    else
        json += "null";
    json += ", \"records\": " + std::to_string(fit.records);
    json += ", \"weight\": ";
    AppendJsonNumber(json, fit.weight);
    json += ", \"causes\": [";
    for (std::size_t c = 0; c < fit.causes.size(); ++c) {
        if (c > 0)
            json += ", ";
        AppendJsonString(json, fit.causes[c].name);
    }
    json += "], \"classes\": " + std::to_string(fit.classes);
    json += ", \"grid\": " + std::to_string(fit.grid);
    json += ", \"last_time\": ";
    AppendJsonNumber(json, fit.lastTime);
    json += ", \"log_likelihood\": ";
    AppendJsonNumber(json, fit.logLikelihood);
    json += ", \"certified_gap\": ";
    AppendJsonNumber(json, fit.certifiedGap);
    json += ", \"iterations\": " + std::to_string(fit.iterations);
    json += ", \"outcome\": ";
    AppendJsonString(json, OutcomeName(fit.outcome));
    json += ", \"mass_after_last_time\": ";
    AppendJsonNumber(json, fit.massAfterLastTime);
    if (entry.bands)
        AppendInterval(json, *entry.bands);
}

// One cause's score test, named `name`.
void AppendCauseComparison(std::string& json, const CauseComparison& cause, const std::string& name)
{
    json += "{\"cause\": ";
    AppendJsonString(json, name);
    json += ", \"statistic\": ";
    AppendJsonNumber(json, cause.statistic);
    json += ", \"df\": " + std::to_string(cause.df) + ", \"p_value\": ";
    AppendJsonNumber(json, cause.pValue);
    json += ", \"p_value_se\": ";
    AppendJsonNumber(json, cause.pValueSE);
    json += ", \"asymptotic_p_value\": ";
    AppendJsonNumber(json, cause.asymptoticPValue);
    // Pointers spare a copy of the two vectors, and the first pair, spelled out, fixes the type
    // that the braced second one takes. The key needs the std::string before it, since two
    // character pointers can't be added.
    for (const auto& [key, values] : {std::pair{"observed", &cause.observed}, {"expected", &cause.expected}}) {
        json += std::string(", \"") + key + "\": [";
        for (std::size_t g = 0; g < values->size(); ++g) {
            if (g > 0)
                json += ", ";
            AppendJsonNumber(json, (*values)[g]);
        }
        json += "]";
    }
    json += "}";
}

// "comparison": the test, its statistic and p-values and, for the score
// tests, each cause's, named as the fits name them.
void AppendComparison(std::string& json, const Comparison& comparison, const std::vector<GroupFit>& fits)
{
    // A score test is recognised by its causes, not by comparison.test. This one flag governs df,
    // the asymptotic p-value and the list of causes, so they appear together or not at all.
    const bool score = !comparison.causes.empty();
    json += ",\n\"comparison\": {\"test\": ";
    AppendJsonString(json, StatisticName(comparison.test));
    json += ", \"statistic\": ";
    AppendJsonNumber(json, comparison.statistic);
    if (score)
        json += ", \"df\": " + std::to_string(comparison.df);
    json += ", \"permutations\": " + std::to_string(comparison.permutations);
    json += ", \"p_value\": ";
    AppendJsonNumber(json, comparison.pValue);
    json += ", \"p_value_se\": ";
    AppendJsonNumber(json, comparison.pValueSE);
    if (score) {
        json += ", \"asymptotic_p_value\": ";
        AppendJsonNumber(json, comparison.asymptoticPValue);
    }
    json += ", \"seed\": " + std::to_string(comparison.seed);
    json += ", \"left_out\": " + std::to_string(comparison.leftOut);
    if (score) {
        json += ",\n  \"causes\": [";
        for (std::size_t k = 0; k < comparison.causes.size(); ++k) {
            json += k == 0 ? "\n    " : ",\n    ";
            // Names are matched by position in the first fit. With no fits, or past its last
            // cause, the position counted from 1 stands in: with two names, k = 2 is written as
            // "3". The checks run before the indexing, so neither index leaves its range.
            AppendCauseComparison(json, comparison.causes[k],
                                  !fits.empty() && k < fits[0].fit.causes.size() ? fits[0].fit.causes[k].name
                                                                                 : std::to_string(k + 1));
        }
        json += "\n  ]";
    }
    json += "}";
}

} // namespace

std::string SummaryJson(const std::vector<GroupFit>& fits, bool grouped, const SolverOptions& options,
                        const Comparison* comparison)
{
    std::string json = "{\"fits\": [";
    for (std::size_t i = 0; i < fits.size(); ++i) {
        json += i == 0 ? "\n  {" : ",\n  {";
        AppendFit(json, fits[i], grouped);
        json += "}";
    }
    json += fits.empty() ? "]" : "\n]";
    // Without a comparison the next member's leading comma follows the fits list directly, so the
    // text stays well formed.
    if (comparison)
        AppendComparison(json, *comparison, fits);
    json += ",\n\"gap_tolerance\": ";
    AppendJsonNumber(json, options.gapTolerance);
    // The text tells the reader that the tolerance is relative: with weight 200, log-likelihood
    // -350 and tolerance 1e-10, the gap may be at most 3.5e-8. It is a fixed string, so a change
    // of the convergence rule must be repeated here.
    json += ", \"gap_measure\": \"converged when certified_gap <= gap_tolerance * max(weight, |log_likelihood|)\"}\n";
    return json;
}

} // namespace tilmar
