/*
 * Turns an estimate into the bytes of an SVG, PDF or PNG picture. DrawPicture makes the cairo
 * surface and lends its context to a Drawing, which works in points whatever the format.
 * Drawing::Draw keeps a fixed order: the axis ranges, the legend entries, then the margins
 * measured from both, and after that the panels, the legend and the title. DrawPanel sets the plot
 * area that X and Y read, so data can be placed only once the axes exist and a panel has been set
 * up. Failures of cairo, of the font or of the size come out as PictureError.
 */
#include "programs/results/Picture.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace tilmar {

namespace {

// Cairo sizes SVG and PDF surfaces in points of 1/72 inch, so the bare lengths in the layout below
// are points; a PNG gets the same layout through a scale.
constexpr double kPointsPerInch = 72;
const char kFont[] = "DejaVu Sans";

// Okabe and Ito's colours for colour-blind readers, without black, which
// the total has.
const unsigned kColours[] = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9, 0xF0E442};
constexpr size_t kColourCount = sizeof kColours / sizeof kColours[0];
constexpr unsigned kTotalColour = 0x000000;

// Line styles that stay apart in grey: solid, dashed, dotted, dash-dot,
// long dash (lengths in points).
const std::vector<double> kDashes[] = {{}, {5, 2.5}, {1.2, 2}, {6, 2, 1.2, 2}, {10, 3}};
constexpr size_t kDashCount = sizeof kDashes / sizeof kDashes[0];
const std::vector<double> kTotalDash = {7, 2, 2, 2, 2, 2};

// Text in a form cairo takes: valid UTF-8 without control characters; what
// is not becomes U+FFFD.
std::string Printable(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length of the sequence: 0xC3 >> 5 is 6, so two bytes.
        // A stray continuation byte such as 0x82 matches no pattern and gets 0.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length is held against what is left of the text before any further byte is read, so
        // a sequence cut off at the end is not read past.
        bool good = length > 0 && i + length <= text.size();
        unsigned code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; good && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            good = (next >> 6) == 2;
            // Six bits come from each continuation byte: 0xC3 0xA9 starts with 3 and becomes 3 <<
            // 6 | 0x29, which is 0xE9.
            code = code << 6 | (next & 0x3F);
        }
        // The smallest code that needs each length. A longer spelling than necessary is refused:
        // 0xC0 0x80 decodes to 0, below 0x80.
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Surrogates, codes past 0x10FFFF and the control characters are refused too, so tabs and
        // line breaks also become U+FFFD. As a zero byte is replaced as well, c_str() later hands
        // cairo the whole text.
        good = good && code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
               code >= 0x20 && code != 0x7F && !(code >= 0x80 && code < 0xA0);
        if (good)
            out.append(text.substr(i, length));
        else
            out.append("\xEF\xBF\xBD");
        // After a bad sequence the scan moves on by one byte, to pick up again at the next good
        // character: 0xE2 0x82 followed by "A" gives two U+FFFD and then the "A".
        i += good ? length : 1;
    }
    return out;
}

// The colour is packed as 0xRRGGBB: 0x0072B2 gives red 0, green 114/255 and blue 178/255.
void SetColour(cairo_t* cr, unsigned rgb, double alpha = 1)
{
    cairo_set_source_rgba(cr, (rgb >> 16 & 255) / 255.0, (rgb >> 8 & 255) / 255.0, (rgb & 255) / 255.0, alpha);
}

// An empty pattern passes a count of 0, which turns dashing off. The dash stays in the context
// until changed, so code that needs solid lines sets kDashes[0] itself.
void SetDash(cairo_t* cr, const std::vector<double>& dash)
{
    cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), 0);
}

// The cairo calls that take coordinates, each coordinate checked: a NaN or
// an infinity would make cairo draw nothing or garbage without a word.
class Pen {
public:
    explicit Pen(cairo_t* cr) : fCr(cr) {}
    cairo_t* Get() const { return fCr; }

    void MoveTo(double x, double y) { cairo_move_to(fCr, Check(x), Check(y)); }
    void LineTo(double x, double y) { cairo_line_to(fCr, Check(x), Check(y)); }
    void Rectangle(double x0, double y0, double x1, double y1)
    {
        // The corners may come in any order. Cairo's y grows downwards, so a corner taken from a
        // higher value has the smaller y, and sorting them here spares the callers from caring.
        cairo_rectangle(fCr, Check(std::min(x0, x1)), Check(std::min(y0, y1)), Check(std::abs(x1 - x0)),
                        Check(std::abs(y1 - y0)));
    }
    double TextWidth(const std::string& text) const
    {
        // The width holds for the font size set in the context at the moment of the call, so the
        // size has to be set before measuring and be the same when the text is drawn.
        cairo_text_extents_t extents;
        cairo_text_extents(fCr, text.c_str(), &extents);
        return extents.x_advance;
    }
    // `text` with its anchor at (x, y): align 0 left, 0.5 centred, 1 right;
    // y is the baseline.
    void Text(const std::string& text, double x, double y, double align)
    {
        // Showing text leaves the lines already in the path in place and only moves the current
        // point, which is why DrawAxes can mix tick marks and labels and stroke once at the end.
        MoveTo(x - align * TextWidth(text), y);
        cairo_show_text(fCr, text.c_str());
    }

private:
    static double Check(double value)
    {
        if (!std::isfinite(value))
            throw PictureError("a coordinate of the picture is not a finite number (" + std::to_string(value) + ")");
        return value;
    }

    cairo_t* fCr;
};

// The dash pointer refers to the constant tables above and is not owned. It matters for kLine
// entries; boxes and bands are drawn from their colour.
struct LegendEntry {
    std::string label;
    unsigned colour;
    const std::vector<double>* dash;
    enum { kLine, kBox, kBand } kind;
};

// Whether fontconfig has the family itself rather than a stand-in for it.
bool HasFont(const char* family)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr)
        return false;
    // Fontconfig expects both substitutions on a pattern before it is matched.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* found = nullptr;
    // A match usually succeeds with the nearest font there is, so success alone proves nothing and
    // the family name has to be compared. The name found belongs to the matched pattern, hence the
    // comparison before that pattern is destroyed.
    const bool same = match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
                      std::string_view(reinterpret_cast<const char*>(found)) == family;
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return same;
}

// Cairo's write callback. The closure is the byte string in DrawPicture, which has to outlive the
// surface that writes to it.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Cairo keeps the font faces it made, and fontconfig its configuration, in
// caches of their own. Made before the first cairo object and gone after the
// last, this lets them go on every path, so that a leak check sees none; the
// next picture loads them again.
struct FontCaches {
    FontCaches() = default;
    // A copy would run the destructor a second time, possibly while cairo objects are still in
    // use.
    FontCaches(const FontCaches&) = delete;
    FontCaches& operator=(const FontCaches&) = delete;
    ~FontCaches()
    {
        // Cairo goes first, as its cached faces hold on to fontconfig data that FcFini then frees.
        // No cairo object may be alive at this point.
        cairo_debug_reset_static_data();
        FcFini();
    }
};
using Context = std::unique_ptr<cairo_t, ContextRelease>;

// `what` completes the sentence "cannot ...", as in "cannot create the picture: out of memory".
void CheckStatus(cairo_status_t status, const char* what)
{
    if (status != CAIRO_STATUS_SUCCESS)
        throw PictureError(std::string("cannot ") + what + ": " + cairo_status_to_string(status));
}

// The drawing itself, in points on any surface. Curve (g, k) is cause k of
// group g.
class Drawing {
public:
    // The estimate and the options are kept by reference and must outlive the drawing. Without
    // options.total the totals stay empty, and the loops over them in Legend, SetAxes and
    // DrawCurves then do nothing.
    Drawing(const Estimate& estimate, const PictureOptions& options, cairo_t* cr)
        : fEstimate(estimate), fOptions(options), fPen(cr), fTotals(options.total ? GroupTotals(estimate)
                                                                                  : std::vector<std::vector<TotalStep>>())
    {
    }

    PlotFrame Draw();

private:
    // Where the panels go: one, or one per group in rows of about as many
    // panels as there are rows.
    struct Layout {
        size_t panels, columns;
        double region;                  // the width left of the legend
        double above, margin;           // above the panels, left of each plot
        double cellWidth, cellHeight;
    };

    const CauseEstimate& Cause(size_t g, size_t k) const { return fEstimate.fits[g].fit.causes[k]; }
    // Dereferences the group's bands, so it may be called only where they exist. The intervals run
    // parallel to the cause's atoms: interval i belongs to atom i.
    const std::vector<Interval>& BandOf(size_t g, size_t k) const { return fEstimate.fits[g].bands->atoms[k]; }
    double End(size_t g) const { return X(fEstimate.fits[g].fit.lastTime); }
    std::string CurveLabel(size_t g, size_t k) const;
    // Colours repeat after seven causes: cause 7 (0-based) gets the colour of cause 0 again.
    unsigned CurveColour(size_t k) const { return kColours[k % kColourCount]; }
    const std::vector<double>& CurveDash(size_t g, size_t k) const
    {
        // With groups the colour tells the cause and the line style the group; without them the
        // style varies by cause, so that curves differ in grey too.
        return kDashes[(fEstimate.grouped ? g : k) % kDashCount];
    }
    // Each group's total in the group's line style.
    const std::vector<double>& TotalDash(size_t g) const
    {
        return fEstimate.grouped ? kDashes[g % kDashCount] : kTotalDash;
    }
    size_t Causes() const { return CauseCount(fEstimate); }
    double X(double time) const { return fLeft + fX->Position(time) * (fRight - fLeft); }
    // The position is taken off the bottom edge because y grows downwards: with fTop 30 and
    // fBottom 330, position 0.25 lies at 330 - 0.25 * 300 = 255.
    double Y(double value) const { return fBottom - fY->Position(value) * (fBottom - fTop); }
    // The left end of an atom as drawn: the axis' low end for an open one.
    double AtomLeft(const AtomEstimate& atom) const { return std::isfinite(atom.left) ? X(atom.left) : fLeft; }

    std::string CauseLabel(size_t k) const;
    std::vector<LegendEntry> Legend() const;
    // The margins: the title above, the tick labels and the axis labels
    // left and below, the legend on the right.
    Layout Lay(const std::vector<LegendEntry>& entries, double width, double height);
    // The axes' ranges: from the first time (or 0 when that is near) to the
    // last; from 0 (or the lowest band) to the highest value drawn.
    void SetAxes();
    void DrawAxes();
    // Panel p: its axes, the curves of its groups, the group's name over a
    // panel of its own.
    void DrawPanel(const Layout& layout, size_t p);
    // The curves of the groups [first, last) and their totals.
    void DrawCurves(size_t first, size_t last);
    void DrawBands(size_t first, size_t last);
    void DrawLegend(const std::vector<LegendEntry>& entries, double left);
    // The title over the plot when it fits there, else over the whole
    // picture, in a smaller size when even that is too narrow for it.
    void DrawTitle(double width);

    const Estimate& fEstimate;
    const PictureOptions& fOptions;
    Pen fPen;
    std::vector<std::vector<TotalStep>> fTotals;
    // Null until SetAxes has run; X, Y, Lay and DrawAxes use them unchecked. The panels share
    // them, so groups in separate panels can be compared by eye.
    std::unique_ptr<Axis> fX, fY;
    double fLeft = 0, fRight = 0, fTop = 0, fBottom = 0;  // the plot area of the panel being drawn
    double fPanelLeft = 0;                                 // the panel's left edge
};

std::string Drawing::CauseLabel(size_t k) const
{
    // The box and band entries stand for a cause across the groups, so the name is taken from
    // group 0. Given names are reused in turn when there are fewer of them than causes; the test
    // for an empty list also keeps the remainder from dividing by zero.
    return Printable(fOptions.causeNames.empty() ? Cause(0, k).name : fOptions.causeNames[k % fOptions.causeNames.size()]);
}

std::string Drawing::CurveLabel(size_t g, size_t k) const
{
    const std::string cause =
        fOptions.causeNames.empty() ? Cause(g, k).name : fOptions.causeNames[k % fOptions.causeNames.size()];
    return Printable(fEstimate.grouped ? fEstimate.fits[g].group + ": " + cause : cause);
}

std::vector<LegendEntry> Drawing::Legend() const
{
    std::vector<LegendEntry> entries;
    // Marks the causes that have a real interval with mass in at least one group. Causes whose
    // rises all fall at exact times get no box entry.
    std::vector<bool> boxes(Causes(), false);
    for (size_t g = 0; g < fEstimate.fits.size(); ++g)
        for (size_t k = 0; k < Causes(); ++k) {
            entries.push_back({CurveLabel(g, k), CurveColour(k), &CurveDash(g, k), LegendEntry::kLine});
            for (const AtomEstimate& atom : Cause(g, k).atoms)
                if (atom.left < atom.right && atom.mass > 0)
                    boxes[k] = true;
        }
    // One entry per group's total, in the same order and line style as DrawCurves uses.
    for (size_t g = 0; g < fTotals.size(); ++g)
        entries.push_back({fEstimate.grouped ? Printable(fEstimate.fits[g].group) + ": total" : "total",
                           kTotalColour, &TotalDash(g), LegendEntry::kLine});
    // The boxes and the bands of each cause, in its colour.
    const bool one = Causes() == 1;
    for (size_t k = 0; k < Causes(); ++k)
        if (boxes[k])
            entries.push_back({one ? std::string("rises in the box") : CauseLabel(k) + ": rises in the box",
                               CurveColour(k), &kDashes[0], LegendEntry::kBox});
    if (HasBands(fEstimate))
        for (size_t k = 0; k < Causes(); ++k)
            entries.push_back({one ? std::string("pointwise band") : CauseLabel(k) + ": pointwise band", CurveColour(k),
                               &kDashes[0], LegendEntry::kBand});
    return entries;
}

Drawing::Layout Drawing::Lay(const std::vector<LegendEntry>& entries, double width, double height)
{
    cairo_t* cr = fPen.Get();
    // The sizes 9 here and 10 below are those DrawAxes and DrawLegend draw with; change them
    // together or the margins no longer fit the text.
    cairo_set_font_size(cr, 9);
    double tickWidth = 0;
    for (long long i = 0; i < fY->TickCount(); ++i)
        tickWidth = std::max(tickWidth, fPen.TextWidth(fY->TickLabel(i)));
    cairo_set_font_size(cr, 10);
    double legendWidth = 0;
    for (const LegendEntry& entry : entries)
        legendWidth = std::max(legendWidth, fPen.TextWidth(entry.label));
    // The 40 points cover the sample and the gaps. DrawLegend starts at region + 12 and puts
    // labels 30 further right, so the widest label ends at width - 10 - (w + 40) + 42 + w, 8
    // points short of the edge. The cap keeps wide labels from taking more than 40% of the picture
    // from the plot.
    legendWidth = std::min(legendWidth + 40, width * 0.4);
    // With bands and groups, each group has a panel of its own (the bands
    // of several groups over each other cannot be told apart).
    Layout layout;
    layout.panels = HasBands(fEstimate) && fEstimate.grouped ? std::max<size_t>(fEstimate.fits.size(), 1) : 1;
    // Five panels give ceil(sqrt(5)) = 3 columns, and rounding up (5 + 2) / 3 gives 2 rows.
    layout.columns = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(layout.panels))));
    const size_t rows = (layout.panels + layout.columns - 1) / layout.columns;
    layout.region = width - 10 - legendWidth;
    layout.above = fOptions.title.empty() ? (layout.panels > 1 ? 16 : 12) : (layout.panels > 1 ? 38 : 30);
    // The tick labels end 6 points left of the axis, so the widest one starts 24 points from the
    // panel's edge, 8 beyond the baseline of the turned axis label at 16. DrawAxes relies on these
    // numbers.
    layout.margin = 8 + 12 + 6 + tickWidth + 4;
    layout.cellWidth = layout.region / static_cast<double>(layout.columns);
    layout.cellHeight = (height - layout.above) / static_cast<double>(rows);
    return layout;
}

PlotFrame Drawing::Draw()
{
    cairo_t* cr = fPen.Get();
    const double width = fOptions.width * kPointsPerInch;
    const double height = fOptions.height * kPointsPerInch;
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    CheckStatus(cairo_font_face_status(cairo_get_font_face(cr)), "load the font DejaVu Sans");

    // Lay measures the tick labels, so the axes have to exist before it is called.
    SetAxes();
    const std::vector<LegendEntry> entries = Legend();
    const Layout layout = Lay(entries, width, height);

    // A new surface may be transparent, so the page is painted white before anything else.
    SetColour(cr, 0xFFFFFF);
    cairo_paint(cr);
    PlotFrame first;
    for (size_t p = 0; p < layout.panels; ++p) {
        DrawPanel(layout, p);
        // Taken right after the first panel, as the next DrawPanel overwrites the plot area and
        // with it what End returns.
        if (p == 0)
            first = {fLeft, fRight, fTop, fBottom, End(0)};
    }
    DrawLegend(entries, layout.region + 12);
    DrawTitle(width);
    // A cairo context keeps its first error and ignores the drawing calls after it, so one check
    // at the end covers all of them.
    CheckStatus(cairo_status(cr), "draw the picture");
    return first;
}

void Drawing::DrawPanel(const Layout& layout, size_t p)
{
    // Panels fill row by row: with 3 columns, panel 4 (0-based) stands in column 1 of row 1.
    const double x0 = static_cast<double>(p % layout.columns) * layout.cellWidth;
    const double y0 = layout.above + static_cast<double>(p / layout.columns) * layout.cellHeight;
    fPanelLeft = x0;
    fLeft = x0 + layout.margin;
    // Columns are kept 12 points apart; the last one needs no gap, since the legend's own offset
    // follows it.
    fRight = x0 + layout.cellWidth - (p % layout.columns + 1 < layout.columns ? 12 : 0);
    fTop = y0;
    // The 38 points below the plot hold the tick labels, with their baseline at 14, and the axis
    // label at 30.
    fBottom = y0 + layout.cellHeight - 38;
    // Also catches margins larger than the cell, which would turn the plot area inside out.
    if (fRight - fLeft < 60 || fBottom - fTop < 40)
        throw PictureError("the picture is too small for the plot: give a larger --width or --height (in inches)");
    DrawAxes();
    const bool own = layout.panels > 1;
    // A panel of its own draws just group p; a single panel draws all groups over each other.
    DrawCurves(own ? p : 0, own ? p + 1 : fEstimate.fits.size());
    if (own) {
        cairo_t* cr = fPen.Get();
        cairo_set_font_size(cr, 10);
        SetColour(cr, 0x000000);
        fPen.Text(Printable(fEstimate.fits[p].group), (fLeft + fRight) / 2, fTop - 4, 0.5);
    }
}

void Drawing::SetAxes()
{
    double low = fEstimate.firstTime;
    const double high = LastTime(fEstimate);
    // Zero joins the axis when it costs at most half of its length: times 3 to 10 are shown from
    // 0, times 8 to 10 from 8.
    if (low > 0 && low <= high / 2)
        low = 0;
    // Both ends start at 0, so the value 0, where the curves begin, is on the axis whatever the
    // data. Without bands, a highest value of 0.93 is then rounded up to 1, while 0.6 stays as the
    // top.
    double bottom = 0, top = 0;
    for (const GroupFit& fit : fEstimate.fits) {
        for (const CauseEstimate& cause : fit.fit.causes)
            for (const AtomEstimate& atom : cause.atoms) {
                top = std::max(top, atom.cif);
                bottom = std::min(bottom, atom.cif);
            }
        if (fit.bands)
            for (const std::vector<Interval>& band : fit.bands->atoms)
                for (const Interval& interval : band) {
                    top = std::max(top, interval.upper);
                    bottom = std::min(bottom, interval.lower);
                }
    }
    for (const std::vector<TotalStep>& total : fTotals)
        for (const TotalStep& step : total)
            top = std::max(top, step.value);
    // With no rise at all the range would be empty, so it is given a height of 1.
    if (!(top > bottom))
        top = bottom + 1;
    // A cumulative incidence that comes near 1 is shown on [0, 1]; a value a
    // little over 1 (an estimate short of convergence, which the warning
    // names) is drawn at the top edge.
    if (bottom == 0 && top > 0.8 && top < 1.05)
        top = 1;
    // A range the axis refuses is passed on as PictureError, the type callers of DrawPicture are
    // told to expect.
    try {
        fX = std::make_unique<Axis>(low, high);
        fY = std::make_unique<Axis>(bottom, top);
    } catch (const std::range_error& error) {
        throw PictureError(error.what());
    }
}

void Drawing::DrawTitle(double width)
{
    if (fOptions.title.empty())
        return;
    cairo_t* cr = fPen.Get();
    const std::string title = Printable(fOptions.title);
    double size = 12;
    cairo_set_font_size(cr, size);
    const double full = fPen.TextWidth(title);
    double centre = (fLeft + fRight) / 2;
    if (full > fRight - fLeft) {
        centre = width / 2;
        if (full > width - 16) {
            // Text width grows in step with the font size: a title 700 points wide at size 12,
            // with 560 available, is set at 12 * 560 / 700 = 9.6. The size does not go below 6.
            size = std::max(6.0, size * (width - 16) / full);
            cairo_set_font_size(cr, size);
        }
    }
    centre = std::clamp(centre, 8 + fPen.TextWidth(title) / 2, width - 8 - fPen.TextWidth(title) / 2);
    SetColour(cr, 0x000000);
    fPen.Text(title, centre, 19, 0.5);
}

void Drawing::DrawAxes()
{
    cairo_t* cr = fPen.Get();
    // The grid lines are stroked before the axes are added to the path, so they get their own
    // colour and lie under everything else.
    cairo_set_line_width(cr, 0.5);
    SetColour(cr, 0xE0E0E0);
    for (long long i = 0; i < fY->TickCount(); ++i) {
        const double y = fBottom - fY->TickPosition(i) * (fBottom - fTop);
        fPen.MoveTo(fLeft, y);
        fPen.LineTo(fRight, y);
    }
    cairo_stroke(cr);

    SetColour(cr, 0x000000);
    cairo_set_line_width(cr, 0.8);
    fPen.MoveTo(fLeft, fTop);
    fPen.LineTo(fLeft, fBottom);
    fPen.LineTo(fRight, fBottom);
    cairo_set_font_size(cr, 9);
    for (long long i = 0; i < fY->TickCount(); ++i) {
        const double y = fBottom - fY->TickPosition(i) * (fBottom - fTop);
        fPen.MoveTo(fLeft, y);
        fPen.LineTo(fLeft - 4, y);
        fPen.Text(fY->TickLabel(i), fLeft - 6, y + 3, 1);
    }
    // The time ticks: every one, or every second, third... when the labels
    // would touch.
    double widest = 0;
    for (long long i = 0; i < fX->TickCount(); ++i)
        widest = std::max(widest, fPen.TextWidth(fX->TickLabel(i)));
    // The maximum with 1 avoids a division by zero when there is a single tick.
    const double spacing = (fRight - fLeft) / static_cast<double>(std::max(fX->TickCount() - 1, 1LL));
    // Labels keep 8 points between them: a widest label of 30 with ticks 20 apart gives ceil(38 /
    // 20) = 2, so every second tick is labelled, though all keep their mark.
    const long long every = std::max(1LL, static_cast<long long>(std::ceil((widest + 8) / spacing)));
    for (long long i = 0; i < fX->TickCount(); ++i) {
        const double x = fLeft + fX->TickPosition(i) * (fRight - fLeft);
        fPen.MoveTo(x, fBottom);
        fPen.LineTo(x, fBottom + 4);
        if (i % every == 0)
            fPen.Text(fX->TickLabel(i), x, fBottom + 14, 0.5);
    }
    cairo_stroke(cr);

    cairo_set_font_size(cr, 10);
    fPen.Text(Printable(fOptions.xLabel), (fLeft + fRight) / 2, fBottom + 30, 0.5);
    // The save and restore confine the rotation to the axis label.
    cairo_save(cr);
    // The point is set before the rotation, in the panel's coordinates, and stays where it is on
    // the page. The relative move then runs along the turned baseline, back by half the text's
    // width, which centres the label on the plot's height.
    fPen.MoveTo(fPanelLeft + 16, (fTop + fBottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    const std::string yLabel = Printable(fOptions.yLabel);
    cairo_rel_move_to(cr, -fPen.TextWidth(yLabel) / 2, 0);
    cairo_show_text(cr, yLabel.c_str());
    cairo_restore(cr);
}

void Drawing::DrawBands(size_t first, size_t last)
{
    cairo_t* cr = fPen.Get();
    for (size_t g = first; g < last; ++g)
        for (size_t k = 0; k < Causes(); ++k) {
            const double end = End(g);
            const std::vector<AtomEstimate>& atoms = Cause(g, k).atoms;
            const std::vector<Interval>& bands = BandOf(g, k);
            for (size_t i = 0; i < atoms.size(); ++i) {
                // A band holds from the right end of its atom to the right end of the next one,
                // the last to the group's last time. Nothing is drawn before the first atom.
                const double to = i + 1 < atoms.size() ? X(atoms[i + 1].right) : end;
                fPen.Rectangle(X(atoms[i].right), Y(bands[i].lower), to, Y(bands[i].upper));
            }
            // The rectangles of a cause are filled as one path, so that where they meet the
            // translucent colour is not laid on twice.
            SetColour(cr, CurveColour(k), 0.12);
            cairo_fill(cr);
            // Its edges, thin, so that a band does not read as a rise.
            for (const double Interval::*edge : {&Interval::lower, &Interval::upper}) {
                // Just the horizontal edges are traced; each piece begins with a MoveTo, so no
                // vertical line joins two levels.
                for (size_t i = 0; i < atoms.size(); ++i) {
                    const double to = i + 1 < atoms.size() ? X(atoms[i + 1].right) : end;
                    fPen.MoveTo(X(atoms[i].right), Y(bands[i].*edge));
                    fPen.LineTo(to, Y(bands[i].*edge));
                }
            }
            SetColour(cr, CurveColour(k), 0.6);
            SetDash(cr, kDashes[0]);
            cairo_set_line_width(cr, 0.5);
            cairo_stroke(cr);
        }
}

void Drawing::DrawCurves(size_t first, size_t last)
{
    cairo_t* cr = fPen.Get();
    // A clip can only be narrowed, so the restore at the end is what frees the next panel, the
    // legend and the title from it.
    cairo_save(cr);
    // Two points of slack keep lines that run along the plot's edge from losing half their
    // thickness.
    fPen.Rectangle(fLeft - 2, fTop - 2, fRight + 2, fBottom + 2);
    cairo_clip(cr);

    // The bands under everything: from each atom's right end to the next's.
    if (HasBands(fEstimate))
        DrawBands(first, last);
    // The boxes where each rise lies, then the curves up to them.
    for (size_t g = first; g < last; ++g)
        for (size_t k = 0; k < Causes(); ++k) {
            // The curve's value left of the atom, starting from 0. An atom that does not change
            // the value gets no box, since its height would be zero.
            double before = 0;
            for (const AtomEstimate& atom : Cause(g, k).atoms) {
                if (atom.left < atom.right && atom.cif != before)
                    fPen.Rectangle(AtomLeft(atom), Y(before), X(atom.right), Y(atom.cif));
                before = atom.cif;
            }
            // Filled per cause after the loop has collected its boxes, and before any curve is
            // stroked, so that lines stay on top of the shading.
            SetColour(cr, CurveColour(k), 0.3);
            cairo_fill(cr);
        }
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    for (size_t g = first; g < last; ++g)
        for (size_t k = 0; k < Causes(); ++k) {
            double before = 0;
            fPen.MoveTo(fLeft, Y(0));
            for (const AtomEstimate& atom : Cause(g, k).atoms) {
                // For atoms (2, 3] up to 0.2 and [5, 5] up to 0.5, the curve runs at 0 to time 2,
                // jumps without a line to 0.2 at time 3, goes on to 5, climbs straight to 0.5 and
                // ends at the group's last time.
                fPen.LineTo(AtomLeft(atom), Y(before));
                // The gap in the path leaves the box as the sole sign of where the rise lies.
                // Exact times and atoms without a rise stay connected.
                if (atom.left < atom.right && atom.cif != before)
                    fPen.MoveTo(X(atom.right), Y(atom.cif));
                else
                    fPen.LineTo(X(atom.right), Y(atom.cif));
                before = atom.cif;
            }
            fPen.LineTo(End(g), Y(before));
            SetColour(cr, CurveColour(k));
            SetDash(cr, CurveDash(g, k));
            cairo_set_line_width(cr, 1.6);
            cairo_stroke(cr);
        }
    // The first condition ends the loop at once when no totals were asked for.
    for (size_t g = first; g < fTotals.size() && g < last; ++g) {
        double before = 0;
        fPen.MoveTo(fLeft, Y(0));
        for (const TotalStep& step : fTotals[g]) {
            // Each step is a level line up to its time and then a vertical one; the total has no
            // boxes.
            fPen.LineTo(X(step.time), Y(before));
            fPen.LineTo(X(step.time), Y(step.value));
            before = step.value;
        }
        fPen.LineTo(End(g), Y(before));
        SetColour(cr, kTotalColour);
        SetDash(cr, TotalDash(g));
        cairo_set_line_width(cr, 1.1);
        cairo_stroke(cr);
    }
    SetDash(cr, kDashes[0]);
    cairo_restore(cr);
}

void Drawing::DrawLegend(const std::vector<LegendEntry>& entries, double left)
{
    cairo_t* cr = fPen.Get();
    cairo_set_font_size(cr, 10);
    double y = fTop + 8;
    for (const LegendEntry& entry : entries) {
        if (entry.kind == LegendEntry::kLine) {
            fPen.MoveTo(left, y);
            fPen.LineTo(left + 24, y);
            SetColour(cr, entry.colour);
            SetDash(cr, *entry.dash);
            // The total is known by its colour, which works because black is not among the cause
            // colours. The widths match those in DrawCurves.
            cairo_set_line_width(cr, entry.colour == kTotalColour ? 1.1 : 1.6);
            cairo_stroke(cr);
        } else {
            fPen.Rectangle(left + 4, y - 5, left + 20, y + 5);
            // The samples are a little stronger than the plot's 0.3 and 0.12, with the same hue.
            SetColour(cr, entry.colour, entry.kind == LegendEntry::kBox ? 0.35 : 0.14);
            cairo_fill(cr);
            if (entry.kind == LegendEntry::kBand) {
                fPen.MoveTo(left + 4, y - 5);
                fPen.LineTo(left + 20, y - 5);
                fPen.MoveTo(left + 4, y + 5);
                fPen.LineTo(left + 20, y + 5);
                SetColour(cr, entry.colour, 0.8);
                SetDash(cr, kDashes[0]);
                cairo_set_line_width(cr, 0.5);
                cairo_stroke(cr);
            }
        }
        SetColour(cr, 0x000000);
        fPen.Text(entry.label, left + 30, y + 3.5, 0);
        y += 15;
    }
    SetDash(cr, kDashes[0]);
}

} // namespace

// Matches lower case exactly; FormatOfFile lowers the extension before it asks here.
std::optional<PictureFormat> FormatNamed(std::string_view name)
{
    if (name == "svg")
        return PictureFormat::Svg;
    if (name == "png")
        return PictureFormat::Png;
    if (name == "pdf")
        return PictureFormat::Pdf;
    return std::nullopt;
}

std::optional<PictureFormat> FormatOfFile(std::string_view fileName)
{
    const size_t dot = fileName.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: "run.svg/plot" has no
    // extension.
    if (dot == std::string_view::npos || fileName.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string extension(fileName.substr(dot + 1));
    // Only ASCII letters are changed, independent of the locale.
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return FormatNamed(extension);
}

// Takes the same table and the same wrap-around as the curves, so colours used elsewhere agree
// with the picture.
unsigned CauseColour(size_t c)
{
    return kColours[c % kColourCount];
}

void CheckFont()
{
    const FontCaches caches;
    if (!HasFont(kFont))
        throw PictureError("the font DejaVu Sans is not installed (Debian's package fonts-dejavu-core has it)");
}

std::string DrawPicture(const Fit& fit, const PictureOptions& options)
{
    // The temporary estimate lives until the call returns, which is long enough for the reference
    // Drawing keeps to it.
    return DrawPicture(EstimateOfFit(fit), options);
}

std::string DrawPicture(const Estimate& estimate, const PictureOptions& options, PlotFrame* frame)
{
    // Declared first so that it is destroyed last, after the surface and the context, on
    // exceptions as well.
    const FontCaches caches;
    // Has to come before the surface is made: CheckFont clears the caches when it returns, which
    // must not happen while a cairo object exists.
    CheckFont();
    const double width = options.width * kPointsPerInch;
    const double height = options.height * kPointsPerInch;
    const double pixelsPerPoint = options.dpi / kPointsPerInch;
    // Declared before the surface, which writes into it and is therefore destroyed first.
    std::string bytes;
    Surface surface;
    switch (options.format) {
    case PictureFormat::Svg:
        surface.reset(cairo_svg_surface_create_for_stream(AppendBytes, &bytes, width, height));
        break;
    case PictureFormat::Pdf:
        surface.reset(cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, width, height));
        break;
    case PictureFormat::Png: {
        // The default 8 by 5 inches at 300 dpi come to about 2400 by 1500, or 3.6 million pixels.
        // The limit is tested before the sizes are cast to int and the memory is asked for.
        const double pixels = std::ceil(width * pixelsPerPoint) * std::ceil(height * pixelsPerPoint);
        if (!(pixels <= 1e8))
            throw PictureError("the PNG picture would have " + std::to_string(static_cast<long long>(pixels)) +
                               " pixels, more than 100 million: give a smaller --width, --height or --dpi");
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width * pixelsPerPoint)),
                                                 static_cast<int>(std::ceil(height * pixelsPerPoint))));
        break;
    }
    }
    CheckStatus(cairo_surface_status(surface.get()), "create the picture");
    PlotFrame drawn;
    {
        Context cr(cairo_create(surface.get()));
        CheckStatus(cairo_status(cr.get()), "create the picture");
        // The image surface counts in pixels, the other two in points, so the scale lets Drawing
        // use the same numbers for all three.
        if (options.format == PictureFormat::Png)
            cairo_scale(cr.get(), pixelsPerPoint, pixelsPerPoint);
        Drawing drawing(estimate, options, cr.get());
        drawn = drawing.Draw();
    }
    // The context is gone by now and the image complete. The frame was measured in points and is
    // turned into pixels to match: at 300 dpi, 72 points become 300.
    if (options.format == PictureFormat::Png) {
        CheckStatus(cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &bytes), "write the PNG picture");
        drawn.left *= pixelsPerPoint;
        drawn.right *= pixelsPerPoint;
        drawn.top *= pixelsPerPoint;
        drawn.bottom *= pixelsPerPoint;
        drawn.lastTimeX *= pixelsPerPoint;
    }
    // SVG and PDF surfaces may hold back output until they are finished, so the bytes are complete
    // only after this call, and a failure while writing shows in the status checked next.
    cairo_surface_finish(surface.get());
    CheckStatus(cairo_surface_status(surface.get()), "write the picture");
    // Set once everything has succeeded; when an exception is thrown the caller's frame stays as
    // it was.
    if (frame != nullptr)
        *frame = drawn;
    return bytes;
}

} // namespace tilmar
