/*
 * Reads the end time of each fit out of tilmar-exact's JSON summary and puts it on the matching
 * curves of an estimate. ReadFitEnds searches for fixed key texts instead of parsing the JSON in
 * full, and uses JsonScan to decode group names and to raise errors with a line number.
 * ApplyFitEnds then pairs that list with the estimate's groups by name and refuses a summary that
 * does not fit them.
 */
#include "programs/results/FitEnds.h"

#include "sample/DecimalNumber.h"
#include "text/TextFormat.h"
#include "tilmar/InputError.h"

#include <algorithm>
#include <charconv>

namespace tilmar {

namespace {

// Keeps a view of the text and a reference to the source name, so both must outlive the object.
// Positions are byte offsets into the whole text, from which Fail can work out a line.
class JsonScan {
public:
    JsonScan(std::string_view text, const std::string& source) : fText(text), fSource(source) {}

    [[noreturn]] void Fail(size_t at, const std::string& what) const
    {
        const auto line = 1 + std::count(fText.begin(), fText.begin() + static_cast<std::ptrdiff_t>(std::min(at, fText.size())), '\n');
        throw InputError(fSource + ": line " + std::to_string(line) + ": " + what);
    }

    // A JSON string starting at `at` (its opening quote); `at` moves past it.
    std::string String(size_t& at) const
    {
        std::string out;
        ++at;
        while (at < fText.size() && fText[at] != '"') {
            char c = fText[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= fText.size())
                break;
            c = fText[at++];
            const std::string_view simple = "\"\\/bfnrt";
            // Parallel to `simple`: the letter at an index there stands for the byte at the same
            // index here, so n, at index 5, becomes a newline.
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const size_t i = simple.find(c); i != std::string_view::npos) {
                out += meant[i];
            } else if (c == 'u' && at + 4 <= fText.size()) {
                unsigned code = 0;
                const auto result = std::from_chars(fText.data() + at, fText.data() + at + 4, code, 16);
                // All four characters must be hex digits, and a code below 0x80 is a single byte
                // in UTF-8: 0009 becomes a tab, 00e9 is refused.
                if (result.ptr != fText.data() + at + 4 || code >= 0x80)
                    Fail(at, "the summary has the escape \\u" + ShowBytes(fText.substr(at, 4)) +
                                 " in a group's name, which tilmar-exact does not write");
                out += static_cast<char>(code);
                at += 4;
            } else {
                Fail(at, "the summary has a bad escape in a group's name");
            }
        }
        if (at >= fText.size())
            Fail(at, "the summary ends inside a group's name");
        ++at;
        return out;
    }

private:
    std::string_view fText;
    const std::string& fSource;
};

} // namespace

std::vector<FitEnd> ReadFitEnds(std::string_view json, const std::string& source)
{
    // Each fit begins {"group": and a name's quotes are escaped, so the
    // keys are found as they are written.
    const JsonScan scan(json, source);
    const std::string_view kGroup = "{\"group\": ";
    const std::string_view kLast = "\"last_time\": ";
    std::vector<FitEnd> ends;
    size_t at = json.find(kGroup);
    // An empty list of fits is refused too, since at least one group key must be found.
    if (json.find("{\"fits\": [") != 0 || at == std::string_view::npos)
        scan.Fail(0, "this is not the JSON summary of tilmar-exact (--summary FILE): it does not begin with {\"fits\": [");
    while (at != std::string_view::npos) {
        at += kGroup.size();
        FitEnd end;
        if (json.substr(at, 4) == "null") {
            at += 4;
        } else if (at < json.size() && json[at] == '"') {
            end.grouped = true;
            end.group = scan.String(at);
        } else {
            scan.Fail(at, "a fit's group is neither null nor a name");
        }
        const size_t next = json.find(kGroup, at);
        const size_t last = json.find(kLast, at);
        // The key must come before the next fit's group; otherwise a fit without it would take the
        // time of the fit after it.
        if (last == std::string_view::npos || (next != std::string_view::npos && last > next))
            scan.Fail(at, "a fit of the summary has no last_time: write the summary again with this version of tilmar-exact");
        const size_t number = last + kLast.size();
        // The number runs to the next comma or brace; min turns npos into the end of the text.
        const size_t stop = std::min(json.find_first_of(",}", number), json.size());
        if (!WholeDecimal(json.substr(number, stop - number), end.lastTime))
            scan.Fail(number, "a fit's last_time is not a number");
        ends.push_back(std::move(end));
        at = next;
    }
    return ends;
}

void ApplyFitEnds(Estimate& estimate, const std::vector<FitEnd>& ends, const std::string& source)
{
    for (GroupFit& group : estimate.fits) {
        // An ungrouped estimate matches an entry whose group is null; names are compared only when
        // both sides are grouped.
        const auto found = std::find_if(ends.begin(), ends.end(), [&](const FitEnd& end) {
            return end.grouped == estimate.grouped && (!end.grouped || end.group == group.group);
        });
        if (found == ends.end())
            throw InputError(source +
                                     (estimate.grouped ? ": the summary has no fit of the group " + ShowQuoted(group.group)
                                                       : std::string(": the summary is of groups and the table of none")) +
                                     ": give the summary written with this table");
        // A cause without atoms sets no bound, and back() may not be called on it. Equality
        // passes: an atom ending at 5 goes with a last time of 5, but not with 4.9.
        for (const CauseEstimate& cause : group.fit.causes)
            if (!cause.atoms.empty() && found->lastTime < cause.atoms.back().right)
                throw InputError(source + ": the summary's last time " + FormatDouble(found->lastTime) +
                                         (estimate.grouped ? " of the group " + ShowQuoted(group.group) : std::string()) +
                                         " is before the estimate's atom ending at " +
                                         FormatDouble(cause.atoms.back().right) + ": give the summary written with this table");
        // Set group by group, so a throw for a later group leaves the earlier ones already
        // changed.
        group.fit.lastTime = found->lastTime;
    }
}

} // namespace tilmar
