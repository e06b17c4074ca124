#pragma once
// The estimate as a picture, drawn once with cairo onto an SVG, PNG or PDF
// surface: per cause a step curve from 0 to its group's last observed time,
// the rise of each atom (left, right] drawn as a shaded box from the value
// before it to the value after it, with no line inside, the bands as
// translucent regions, the total when asked, the axes, a legend naming the
// curves, the boxes and the bands in their colours, and a title. One colour
// per cause, one line style per group; with bands and groups, one panel per
// group.

#include "programs/results/Axis.h"
#include "programs/results/Estimate.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tilmar {

enum class PictureFormat { Svg, Png, Pdf };

// "svg", "png" or "pdf".
std::optional<PictureFormat> FormatNamed(std::string_view name);
// From the file name's extension, in any case.
std::optional<PictureFormat> FormatOfFile(std::string_view fileName);

struct PictureOptions {
    PictureFormat format = PictureFormat::Svg;
    std::string title;                          // none when empty
    std::string xLabel = "time";
    std::string yLabel = "cumulative incidence";
    std::vector<std::string> causeNames;        // empty: the estimate's labels
    double width = 8;                           // inches
    double height = 5;
    double dpi = 300;                           // pixels per inch of a PNG
    bool total = false;                         // draw each group's total
};

// Where the plot lies in the picture, in its pixels (PNG) or points (SVG,
// PDF): the plot area and the horizontal position of the last time (of the
// first panel, when each group has one).
struct PlotFrame {
    double left = 0, right = 0, top = 0, bottom = 0;
    double lastTimeX = 0;
};

// What cannot be drawn: a picture too small, a missing font, a failure of
// cairo. The message says what and how to do otherwise.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PictureError when the font the pictures are drawn in is missing.
void CheckFont();

// The picture's bytes. Throws PictureError.
std::string DrawPicture(const Estimate& estimate, const PictureOptions& options, PlotFrame* frame = nullptr);
// The picture of one fit of the library, as EstimateOfFit draws it.
std::string DrawPicture(const Fit& fit, const PictureOptions& options);

// The Okabe-Ito colour of cause `c` (0-based) as 0xRRGGBB.
unsigned CauseColour(size_t c);

} // namespace tilmar
