/*
 * Draws an estimate as one SVG document, built from front to back in a string. DrawEstimate finds
 * the ranges of time and value, makes an axis of each with NiceAxis and joins the two in a Plot,
 * which maps data to canvas units for the grid, the ticks and the curves. What is appended later
 * is painted over what came before, so background, grid, curves and total have to stay in that
 * order. Curve and legend entry of a cause match because both take their style from CauseStyle.
 */
#include "programs/results/SvgWriter.h"

#include "text/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// Canvas, plot area and legend, in SVG user units (pixels when rendered).
constexpr double kWidth = 760;
// A lower bound only: DrawEstimate makes the canvas taller for a long legend, while the plot area
// keeps its size. It leaves room below kPlotBottom for the label of the time axis, whose baseline
// is at 420 + 42 = 462.
constexpr double kMinHeight = 480;
constexpr double kPlotLeft = 80;
constexpr double kPlotRight = 600;
constexpr double kPlotTop = 50;
constexpr double kPlotBottom = 420;
constexpr double kLegendLeft = 620;
constexpr double kLegendTop = 70;
constexpr double kLegendStep = 22;

// Distinct at a glance and for most colour vision, on white; after eight
// causes the colours repeat with a dash pattern.
const char* const kCauseColours[] = {"#0072b2", "#d55e00", "#009e73", "#cc79a7",
                                     "#e69f00", "#56b4e9", "#8c564b", "#999933"};
const char* const kDashes[] = {"", "8 3", "3 3", "8 3 2 3"};
const char kTotalColour[] = "#000000";
// Neither this pattern nor black is used for a cause, so the total cannot be taken for one.
const char kTotalDash[] = "6 4";

constexpr size_t kColourCount = sizeof kCauseColours / sizeof kCauseColours[0];
constexpr size_t kDashCount = sizeof kDashes / sizeof kDashes[0];

// U+FFFD, the replacement character, in UTF-8.
const char kReplacement[] = "\xEF\xBF\xBD";

// A coordinate to a hundredth of a unit.
std::string Coordinate(double value)
{
    // Adding 0.0 turns a negative zero into a plain one: -0.001 rounds to -0, which could
    // otherwise be printed with its sign.
    return FormatDouble(std::round(value * 100) / 100 + 0.0);
}

// An axis over [lo, hi] with ticks at multiples of 1, 2 or 5 times a power of
// ten, about five of them, widened to whole ticks at both ends.
struct Axis {
    double step = 1;
    long first = 0;  // ticks are at (first + i) * step, i = 0 .. count - 1
    long count = 2;

    double Low() const { return static_cast<double>(first) * step; }
    double High() const { return static_cast<double>(first + count - 1) * step; }
    double Tick(long i) const { return static_cast<double>(first + i) * step; }
};

// Example: 0 to 1 gives raw 0.2, magnitude 0.1 and fraction 2, so the step is 0.2 and six ticks
// run from 0 to 1. For 1 to 27, raw is 5.2, the step 5 and `first` 0; the upper end is widened to
// 30, with seven ticks.
Axis NiceAxis(double lo, double hi)
{
    // An empty range would put 0 into log10 below. A lone value gets a margin of a tenth of its
    // size, at least 1: 50 becomes 45 to 55, and 0 becomes -1 to 1.
    if (!(hi > lo)) {
        const double margin = std::max(1.0, std::abs(lo) * 0.1);
        lo -= margin;
        hi += margin;
    }
    const double raw = (hi - lo) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    Axis axis;
    axis.step = (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * magnitude;
    axis.first = static_cast<long>(std::floor(lo / axis.step));
    const long last = static_cast<long>(std::ceil(hi / axis.step));
    // At least one whole step, thus two ticks, so that High is above Low and Plot does not divide
    // by zero.
    axis.count = std::max(last - axis.first, 1L) + 1;
    return axis;
}

class Plot {
public:
    Plot(const Axis& x, const Axis& y) : fX(x), fY(y) {}

    double X(double time) const
    {
        return kPlotLeft + (time - fX.Low()) / (fX.High() - fX.Low()) * (kPlotRight - kPlotLeft);
    }
    // In SVG y grows downwards, so the height is subtracted from the bottom: on an axis from 0 to
    // 1, 0.5 lies at 420 - 0.5 * 370 = 235.
    double Y(double value) const
    {
        return kPlotBottom - (value - fY.Low()) / (fY.High() - fY.Low()) * (kPlotBottom - kPlotTop);
    }

    // A right-continuous step function that is 0 up to the first of `times`
    // and `values`[i] from `times`[i] on, drawn to the right end of the axis.
    std::string StepPath(const std::vector<double>& times, const std::vector<double>& values) const
    {
        // H runs on at the old value and V then jumps at the new time; swapped, each value would
        // start one step early. `values` needs an entry for each time, and with no times the path
        // is a flat line at 0.
        std::string path = "M";
        path += Coordinate(X(fX.Low()));
        path += ' ';
        path += Coordinate(Y(0));
        for (size_t i = 0; i < times.size(); ++i) {
            path += " H";
            path += Coordinate(X(times[i]));
            path += " V";
            path += Coordinate(Y(values[i]));
        }
        path += " H";
        path += Coordinate(X(fX.High()));
        return path;
    }

private:
    Axis fX;
    Axis fY;
};

std::string LineStyle(const char* colour, const char* dash, const char* width)
{
    std::string style = std::string(" fill=\"none\" stroke=\"") + colour + "\" stroke-width=\"" + width + "\"";
    if (*dash != '\0')
        style += std::string(" stroke-dasharray=\"") + dash + "\"";
    return style;
}

// Counts k from 0: causes 0 to 7 are solid, 8 takes the first colour again with the second dash
// pattern, and the combinations start over at 32.
std::string CauseStyle(size_t k, const char* width)
{
    return LineStyle(kCauseColours[k % kColourCount], kDashes[(k / kColourCount) % kDashCount], width);
}

// x and y must be the axes that `plot` was made from: the numbers at the ticks come from them, but
// the places from `plot`.
void AppendAxes(std::string& svg, const Plot& plot, const Axis& x, const Axis& y)
{
    const std::string left = Coordinate(kPlotLeft), right = Coordinate(kPlotRight);
    const std::string top = Coordinate(kPlotTop), bottom = Coordinate(kPlotBottom);
    svg += "<g id=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (long i = 0; i < y.count; ++i) {
        const std::string at = Coordinate(plot.Y(y.Tick(i)));
        svg += "<line x1=\"" + left + "\" y1=\"" + at + "\" x2=\"" + right + "\" y2=\"" + at + "\"/>\n";
    }
    for (long i = 0; i < x.count; ++i) {
        const std::string at = Coordinate(plot.X(x.Tick(i)));
        svg += "<line x1=\"" + at + "\" y1=\"" + top + "\" x2=\"" + at + "\" y2=\"" + bottom + "\"/>\n";
    }
    svg += "</g>\n";

    svg += "<g id=\"x-ticks\" font-size=\"12\" text-anchor=\"middle\">\n";
    for (long i = 0; i < x.count; ++i) {
        const std::string at = Coordinate(plot.X(x.Tick(i)));
        svg += "<line x1=\"" + at + "\" y1=\"" + bottom + "\" x2=\"" + at + "\" y2=\"" +
               Coordinate(kPlotBottom + 5) + "\" stroke=\"#000000\"/>\n";
        svg += "<text x=\"" + at + "\" y=\"" + Coordinate(kPlotBottom + 19) + "\">" + FormatDouble(x.Tick(i)) +
               "</text>\n";
    }
    svg += "</g>\n";
    svg += "<g id=\"y-ticks\" font-size=\"12\" text-anchor=\"end\">\n";
    for (long i = 0; i < y.count; ++i) {
        const std::string at = Coordinate(plot.Y(y.Tick(i)));
        svg += "<line x1=\"" + Coordinate(kPlotLeft - 5) + "\" y1=\"" + at + "\" x2=\"" + left + "\" y2=\"" + at +
               "\" stroke=\"#000000\"/>\n";
        svg += "<text x=\"" + Coordinate(kPlotLeft - 8) + "\" y=\"" + at + "\" dy=\"4\">" +
               FormatDouble(y.Tick(i)) + "</text>\n";
    }
    svg += "</g>\n";

    svg += "<path id=\"axes\" d=\"M" + left + " " + top + " V" + bottom + " H" + right +
           "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    svg += "<text x=\"" + Coordinate((kPlotLeft + kPlotRight) / 2) + "\" y=\"" + Coordinate(kPlotBottom + 42) +
           "\" font-size=\"13\" text-anchor=\"middle\">time</text>\n";
    const std::string middle = Coordinate((kPlotTop + kPlotBottom) / 2);
    svg += "<text x=\"24\" y=\"" + middle + "\" font-size=\"13\" text-anchor=\"middle\" transform=\"rotate(-90 24 " +
           middle + ")\">cumulative incidence</text>\n";
}

// `label` goes in as it is, without XmlEscape, so it must hold no markup characters; the callers
// pass "cause" with a number, and "total".
void AppendLegendEntry(std::string& svg, size_t row, const std::string& style, const std::string& label)
{
    const std::string at = Coordinate(kLegendTop + kLegendStep * static_cast<double>(row));
    svg += "<line x1=\"" + Coordinate(kLegendLeft) + "\" y1=\"" + at + "\" x2=\"" + Coordinate(kLegendLeft + 30) +
           "\" y2=\"" + at + "\"" + style + "/>\n";
    svg += "<text x=\"" + Coordinate(kLegendLeft + 38) + "\" y=\"" + at + "\" dy=\"4\">" + label + "</text>\n";
}

} // namespace

// Both kinds of quotes are escaped too, so the result fits inside an attribute as well as in text.
// A byte that cannot stand gives one replacement character, and reading resumes at the very next
// byte: C3 41 becomes U+FFFD and A.
std::string XmlEscape(std::string_view text)
{
    std::string escaped;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            switch (lead) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            case '\t': case '\n': case '\r': escaped += ' '; break;
            // XML 1.0 does not allow the other control characters below 0x20 even as references,
            // so they are replaced and not escaped.
            default: lead < 0x20 ? escaped += kReplacement : escaped += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: its length from the lead byte, then the
        // continuation bytes; overlong forms, surrogates, values past U+10FFFF
        // and the non-characters U+FFFE and U+FFFF are not allowed.
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // Testing the length first keeps the loop below from reading past the end when the text
        // breaks off inside a sequence.
        bool valid = length > 0 && i + length <= text.size();
        // The lead byte's own bits start the code point and each continuation byte adds six: C3 A9
        // gives 3 * 64 + 41 = 233, which is U+00E9.
        unsigned long code = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t j = 1; valid && j < length; ++j) {
            valid = (byte(i + j) & 0xC0) == 0x80;
            code = (code << 6) | (byte(i + j) & 0x3F);
        }
        // The lead byte alone does not rule out an overlong form: E0 80 80 has the right shape but
        // gives 0, below the 0x800 that three bytes are for.
        const unsigned long smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                code != 0xFFFE && code != 0xFFFF;
        if (valid) {
            escaped.append(text.substr(i, length));
            i += length;
        } else {
            escaped += kReplacement;
            ++i;
        }
    }
    return escaped;
}

// Relies on each cause's support holding indexes into out.time, with one entry of `values` for
// each, and on TotalOnGrid giving one value for each grid time.
std::string DrawEstimate(const TilmarOutput& out, std::string_view title)
{
    const std::vector<double> total = TotalOnGrid(out);
    std::vector<double> gridTimes;
    for (const PrintedNumber& time : out.time)
        gridTimes.push_back(time.value);

    // Both start at 0, so the value axis holds the baseline from which StepPath begins each curve,
    // even when no value is 0.
    double lowest = 0, highest = 0;
    for (double value : total) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    for (const CauseEstimate& cause : out.causes)
        for (const PrintedNumber& value : cause.values) {
            lowest = std::min(lowest, value.value);
            highest = std::max(highest, value.value);
        }
    // When the values are all 0, or there are none, the axis covers 0 to 1.
    if (!(highest > lowest))
        highest = lowest + 1;
    // The time axis reaches a little past the last grid time, so that the
    // last step shows as a step and not as the edge of the plot.
    const Axis x = gridTimes.empty() ? NiceAxis(0, 1)
                 : NiceAxis(gridTimes.front(), gridTimes.back() + (gridTimes.back() - gridTimes.front()) / 25);
    const Axis y = NiceAxis(lowest, highest);
    const Plot plot(x, y);

    const size_t legendRows = out.causes.size() + 1;
    // The minimum is enough for 17 rows; 18 rows need 70 + 22 * 18 + 20 = 486 units.
    const double height = std::max(kMinHeight, kLegendTop + kLegendStep * static_cast<double>(legendRows) + 20);
    const std::string width = Coordinate(kWidth), tall = Coordinate(height);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + width + "\" height=\"" + tall +
           "\" viewBox=\"0 0 " + width + " " + tall + "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\">\n";
    const std::string escapedTitle = XmlEscape(title);
    svg += "<title>" + (title.empty() ? std::string("cumulative incidence") : escapedTitle) + "</title>\n";
    svg += "<rect width=\"" + width + "\" height=\"" + tall + "\" fill=\"#ffffff\"/>\n";
    if (!title.empty())
        svg += "<text id=\"title\" x=\"" + Coordinate(kWidth / 2) + "\" y=\"28\" font-size=\"16\" "
               "text-anchor=\"middle\">" + escapedTitle + "</text>\n";
    AppendAxes(svg, plot, x, y);

    svg += "<g id=\"curves\" stroke-linejoin=\"miter\" stroke-linecap=\"butt\">\n";
    for (size_t k = 0; k < out.causes.size(); ++k) {
        const CauseEstimate& cause = out.causes[k];
        std::vector<double> times, values;
        for (size_t i = 0; i < cause.support.size(); ++i) {
            times.push_back(gridTimes[static_cast<size_t>(cause.support[i])]);
            values.push_back(cause.values[i].value);
        }
        svg += "<path id=\"cause-" + std::to_string(k + 1) + "\" d=\"" + plot.StepPath(times, values) + "\"" +
               CauseStyle(k, "2") + "/>\n";
    }
    // Drawn after the causes, so the total stays visible where it coincides with one, as with a
    // single cause; the gaps between its dashes let that cause's colour through.
    svg += "<path id=\"total\" d=\"" + plot.StepPath(gridTimes, total) + "\"" +
           LineStyle(kTotalColour, kTotalDash, "2") + "/>\n";
    svg += "</g>\n";

    svg += "<g id=\"legend\" font-size=\"13\">\n";
    for (size_t k = 0; k < out.causes.size(); ++k)
        AppendLegendEntry(svg, k, CauseStyle(k, "3"), "cause " + std::to_string(k + 1));
    AppendLegendEntry(svg, out.causes.size(), LineStyle(kTotalColour, kTotalDash, "3"), "total");
    svg += "</g>\n";
    svg += "</svg>\n";
    return svg;
}
