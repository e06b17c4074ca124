/*
 * Checks the axes and the pictures drawn from estimates, both in this process with DrawPicture and
 * through the tilmar-results program. PNG pictures are decoded with cairo and searched for the
 * colours of the curves, at pixels worked out from the PlotFrame that DrawPicture fills in. SVG
 * and PDF pictures are handed to outside tools: xmllint, pdftotext and pdfinfo must be installed
 * for these tests to pass. Where a drawing of the program and one made here must agree, the PNG
 * bytes are compared.
 */
#include "programs/results/Picture.h"
#include "programs/results/EstimateTable.h"
#include "programs/results/FitEnds.h"
#include "sample/TableReader.h"
#include "tilmar/Estimate.h"
#include "tests/programs/results/ResultsTestData.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

using namespace tilmar;

namespace {

const std::string kProgram = TILMAR_RESULTS_BINARY;
constexpr double kMax = std::numeric_limits<double>::max();

// Collects the tick labels from the lowest to the highest, so that front and back are the ends of
// the axis.
std::vector<std::string> Labels(const Axis& axis)
{
    std::vector<std::string> labels;
    for (long long i = 0; i < axis.TickCount(); ++i)
        labels.push_back(axis.TickLabel(i));
    return labels;
}

// Owns a decoded picture. The struct can be moved but not copied, since the surface has one owner
// that destroys it.
struct Image {
    // The deleter is a plain function pointer, so it has to be given at construction; a later
    // reset keeps it.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{nullptr, cairo_surface_destroy};
    int width = 0, height = 0;
    // Gives red, green and blue as 0xRRGGBB. The coordinates are not checked and must lie inside
    // the picture.
    unsigned Pixel(int x, int y) const
    {
        // Rows are found by the stride, which may be larger than 4 times the width because cairo
        // can pad them.
        const unsigned char* row = cairo_image_surface_get_data(surface.get()) +
                                   static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface.get());
        uint32_t argb;
        // Copies the four bytes into an integer, which avoids reading them through a pointer of
        // another type. Cairo keeps a pixel as a 32-bit number in the machine's byte order, so the
        // mask below removes the top byte, alpha, on either kind of machine.
        std::memcpy(&argb, row + 4 * x, 4);
        return argb & 0xFFFFFF;
    }
};

Image DecodePng(const std::string& png)
{
    // The bytes still to be read. It is passed to cairo as the closure and must live until the
    // call returns, which it does as a local variable; the callback moves the position on.
    struct Source {
        const std::string* bytes;
        size_t at;
    } source{&png, 0};
    Image image;
    image.surface.reset(cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int length) {
            Source& s = *static_cast<Source*>(closure);
            // Cairo asks for exact amounts, so a request past the end means that the PNG is cut
            // short. The error ends up in the status of the surface, which is checked below.
            if (s.at + length > s.bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, s.bytes->data() + s.at, length);
            s.at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &source));
    EXPECT_EQ(cairo_surface_status(image.surface.get()), CAIRO_STATUS_SUCCESS);
    // Cairo asks for a flush before the pixels of a surface are read directly.
    cairo_surface_flush(image.surface.get());
    image.width = cairo_image_surface_get_width(image.surface.get());
    image.height = cairo_image_surface_get_height(image.surface.get());
    return image;
}

// Whether the pixel is the colour, up to what anti-aliasing blends in.
bool Near(unsigned pixel, unsigned colour)
{
    // Adds up the differences of the three channels. Against black, 0x0A0A0A is 30 away and counts
    // as near, 0x0E0E0E is 42 away and does not.
    int distance = 0;
    for (int shift : {0, 8, 16})
        distance += std::abs(static_cast<int>(pixel >> shift & 255) - static_cast<int>(colour >> shift & 255));
    return distance < 40;
}

// What `command` writes for the picture `input`, saved in `dir`, as its
// last argument but `after`. Fails when it ends otherwise than with 0.
std::string Tool(const std::string& command, const std::string& input, const std::string& dir,
                 const std::string& after = "")
{
    WriteFile(dir + "/picture", input);
    // The command goes through a shell so that it can bring its own options. The path is not
    // quoted, so dir must not hold blanks or characters special to the shell.
    const ProgramResult result = RunProgram({"/bin/sh", "-c", command + " " + dir + "/picture" + after});
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    return result.out;
}

} // namespace

TEST(Axis, TicksOfOrdinaryRanges)
{
    // The axis is widened to whole steps: 0 to 51 with steps of 10 ends at 60, and -3 to 7 with
    // steps of 2 runs from -4 to 8. A range of no width is widened as well, 2 to 2 becoming 1 to
    // 3, so there is always something to divide by.
    EXPECT_EQ(Labels(Axis(0, 51)), (std::vector<std::string>{"0", "10", "20", "30", "40", "50", "60"}));
    EXPECT_EQ(Labels(Axis(0, 0.53)), (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6"}));
    EXPECT_EQ(Labels(Axis(-3, 7)), (std::vector<std::string>{"-4", "-2", "0", "2", "4", "6", "8"}));
    EXPECT_EQ(Labels(Axis(2, 2)), (std::vector<std::string>{"1", "1.5", "2", "2.5", "3"}));
    EXPECT_EQ(Labels(Axis(0, 0)), (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
    EXPECT_EQ(Labels(Axis(1e-5, 3e-5)).front(), "1e-05");
    EXPECT_EQ(Axis(0, 51).Position(0), 0);
    // Positions are fractions of the widened axis, not of the data: 30 of 60 is 0.5, while 30 of
    // 51 would be about 0.59.
    EXPECT_EQ(Axis(0, 51).Position(30), 0.5);
}

// Every finite range, from subnormal to the whole range of doubles, gives
// finite positions inside the axis and labels that are numbers.
TEST(Axis, ExtremeRangesStayFinite)
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The width of -kMax to kMax is twice the largest double and overflows when subtracted
    // directly. The label 2e+308 is itself above the largest double, about 1.8e+308, so it cannot
    // come from printing a double. At the other end, the whole range from 0 to 5e-324 is one step
    // of the subnormal numbers.
    const struct {
        double low, high;
        const char* first;
        const char* last;
    } cases[] = {
        {-1e308, 1e308, "-1e+308", "1e+308"},
        {0, kMax, "0", "2e+308"},
        {-kMax, 0, "-2e+308", "0"},
        {-kMax, kMax, "-2e+308", "2e+308"},
        {0, tiny, "0", "5e-324"},
        {1e-323, 2e-323, "8e-324", "2e-323"},
        {kMax, kMax, "1.2e+308", "2.4e+308"},
        {1, std::nextafter(1.0, 2.0), "0.9999999999999998", "1.0000000000000002"},
        {80020051, 80020051.000040010043, "8.002005099999e+07", "8.002005100004e+07"},
    };
    for (const auto& c : cases) {
        const Axis axis(c.low, c.high);
        const std::vector<std::string> labels = Labels(axis);
        // Asserted first, since front and back below need a label to refer to.
        ASSERT_GE(labels.size(), 2u);
        EXPECT_LE(labels.size(), 12u);
        EXPECT_EQ(labels.front(), c.first) << c.low << " " << c.high;
        EXPECT_EQ(labels.back(), c.last) << c.low << " " << c.high;
        for (double value : {c.low, c.high}) {
            const double at = axis.Position(value);
            // NaN fails the finite test, and a value outside the axis fails the bounds, so a point
            // of the data can never be placed off the plot.
            EXPECT_TRUE(std::isfinite(at) && at >= 0 && at <= 1) << value << " at " << at;
        }
    }
}

// The sample's one observation spans a range that overflowed or vanished
// when divided: tilmar solves it, and the picture is finite throughout.
TEST(Picture, ExtremeTimeRangesFromTilmarDrawFinitePictures)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    // The widths include 2e308, which is above the largest double, and 5e-324, the smallest
    // positive one.
    const char* const records[] = {"-1e308 1e308 0 1", "0 1.7976931348623157e308 0 1",
                                   "-1.7976931348623157e308 0 0 1", "0 5e-324 0 1", "1e-323 2e-323 0 1"};
    for (const char* record : records) {
        WriteFile(dir + "/s.txt", std::string("1 1\n") + record + "\n");
        const ProgramResult solve = RunProgram({TILMAR_BINARY, "-i", dir + "/s.txt", "-o", dir + "/o.txt"});
        ASSERT_EQ(solve.status, 0) << record << ": " << solve.err;
        const ProgramResult draw = RunProgram({kProgram, "--svg", dir + "/p.svg", dir + "/o.txt"});
        EXPECT_EQ(draw.status, 0) << record << ": " << draw.err;
        const std::string svg = ReadFile(dir + "/p.svg");
        // Searches the whole file for the spellings that a number gets when it is not finite. This
        // works as long as the SVG has no other text with these letters in it.
        EXPECT_EQ(svg.find("nan"), std::string::npos) << record;
        EXPECT_EQ(svg.find("inf"), std::string::npos) << record;
        // Tool fails the test when xmllint finds that the file is not well-formed XML; its output
        // is not needed.
        Tool("xmllint --noout", svg, dir);
    }
}

TEST(Picture, PngShowsEachCurveInItsColourAndNothingAfterTheLastTime)
{
    // Cause a at 0.5 from 2 on; cause b at 0.25 from 3, rising across (4, 6.5]
    // to 0.375, where the estimate ends; the axis goes on to 7.
    const std::string text = "cause,left,right,mass,cif\na,1,2,0.5,0.5\nb,3,3,0.25,0.25\nb,4,6.5,0.125,0.375\n";
    const Estimate estimate = ReadEstimateTable(text, "t.csv");
    PictureOptions options;
    options.format = PictureFormat::Png;
    options.dpi = 100;
    options.total = true;
    PlotFrame frame;
    const Image image = DecodePng(DrawPicture(estimate, options, &frame));
    // The size comes from the default of 8 by 5 inches: at 100 dots per inch that is 800 by 500
    // pixels.
    EXPECT_EQ(image.width, 800);
    EXPECT_EQ(image.height, 500);
    // Turns a time into a pixel column. The 7 is the end of the axis that starts at 0, so it has
    // to change with the data; time 3.5 lies halfway between left and right.
    const auto x = [&](double time) { return frame.left + (frame.right - frame.left) * time / 7; };
    // Pixel rows count downwards, so a higher value gives a smaller y; the value axis runs from 0
    // to 1.
    const auto y = [&](double value) { return frame.bottom - (frame.bottom - frame.top) * value; };
    // Looks for the colour in a window of 9 by 5 pixels round the point, so the rounding to whole
    // pixels and the width of the line do not matter.
    const auto seen = [&](double time, double value, unsigned colour) {
        for (int dx = -4; dx <= 4; ++dx)
            for (int dy = -2; dy <= 2; ++dy)
                if (Near(image.Pixel(static_cast<int>(x(time)) + dx, static_cast<int>(y(value)) + dy), colour))
                    return true;
        return false;
    };
    EXPECT_TRUE(seen(3.5, 0.5, CauseColour(0)));
    // Cause a has no atom after 2, but its curve is still drawn at 6, up to the last time of the
    // estimate.
    EXPECT_TRUE(seen(6, 0.5, CauseColour(0)));
    EXPECT_TRUE(seen(3.5, 0.25, CauseColour(1)));
    // At 3.5 cause b is still at 0.25. It reaches 0.375 at 6.5, so its colour at this height would
    // mean that the rise was drawn too early.
    EXPECT_FALSE(seen(3.5, 0.375, CauseColour(1)));
    // The total at 3.5 is 0.5 + 0.25 = 0.75, drawn in black.
    EXPECT_TRUE(seen(3.5, 0.75, 0x000000)) << "the total";
    EXPECT_NEAR(frame.lastTimeX, x(6.5), 0.01);
    int after = 0;
    // Starts two columns past the last time to leave room for the softened end of the lines, and
    // goes a little beyond the right edge of the frame. The loop stops three rows above the
    // bottom, so what is drawn along that edge is not counted.
    for (int px = static_cast<int>(std::ceil(frame.lastTimeX)) + 2; px < static_cast<int>(frame.right) + 6; ++px)
        for (int py = static_cast<int>(frame.top); py < static_cast<int>(frame.bottom) - 3; ++py)
            for (unsigned colour : {CauseColour(0), CauseColour(1), 0x000000u})
                after += Near(image.Pixel(px, py), colour);
    EXPECT_EQ(after, 0) << "drawn right of the last time";
}

// The data reach 9, the last atom ends at 3: with tilmar-exact's summary the
// program's curve goes on to 9, where an in-process drawing of the same puts
// the last time.
TEST(Picture, CurveEndsAtTheLastObservedTimeOfTheSummary)
{
    const TempDir temp;
    const std::string dir = temp.Path();
    // The last event is known by time 4, while the row that starts at 9 carries no cause. It adds
    // nothing to the atoms but moves the last observed time to 9.
    WriteFile(dir + "/d.csv", "left,right,cause\n1,2,1\nNA,3,1\n2,4,1\n9,NA,NA\n0,NA,NA\n");
    const ProgramResult fit = RunProgram({TILMAR_EXACT_BINARY, "-q", dir + "/d.csv", "-o", dir + "/e.csv", "--summary",
                                          dir + "/s.json"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    // Finds the rightmost column with the colour of the first cause, or -1 if there is none.
    // Columns from 4 past the right edge of the frame on are left out, so the same colour used
    // farther right does not count.
    const auto last = [&](const std::string& png, const PlotFrame& frame) {
        const Image image = DecodePng(png);
        int column = -1;
        for (int px = 0; px < image.width; ++px)
            for (int py = static_cast<int>(frame.top); py < static_cast<int>(frame.bottom) - 3; ++py)
                if (Near(image.Pixel(px, py), CauseColour(0)) && px < static_cast<int>(frame.right) + 4)
                    column = px;
        return column;
    };
    Estimate estimate = ReadEstimateTable(ReadFile(dir + "/e.csv"), "e.csv");
    PictureOptions options;
    options.format = PictureFormat::Png;
    // Changes the estimate in place and therefore has to come before DrawPicture; the table alone
    // would end the curve at 3.
    ApplyFitEnds(estimate, ReadFitEnds(ReadFile(dir + "/s.json"), "s.json"), "s.json");
    EXPECT_EQ(LastTime(estimate), 9);
    PlotFrame frame;
    const std::string expected = DrawPicture(estimate, options, &frame);
    const ProgramResult draw =
        RunProgram({kProgram, "--plot", dir + "/p.png", "--summary", dir + "/s.json", dir + "/e.csv"});
    ASSERT_EQ(draw.status, 0) << draw.err;
    const std::string drawn = ReadFile(dir + "/p.png");
    // Because the bytes are the same, the frame filled in by the drawing made here also holds for
    // the program's picture and can be used in the next check.
    EXPECT_EQ(drawn, expected);
    EXPECT_NEAR(last(drawn, frame), frame.lastTimeX, 3);
    // A summary of other data is refused, naming it.
    WriteFile(dir + "/t.json", "{\"fits\": [\n  {\"group\": null, \"grid\": 1, \"last_time\": 2}\n]}\n");
    const ProgramResult other =
        RunProgram({kProgram, "--plot", dir + "/r.png", "--summary", dir + "/t.json", dir + "/e.csv"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "tilmar-results: " + dir + "/t.json: the summary's last time 2 is before the estimate's atom "
                                                   "ending at 3: give the summary written with this table\n");
    // The summary is refused before a picture file is made, so a failed run leaves nothing at that
    // path.
    EXPECT_FALSE(std::ifstream(dir + "/r.png").good());
}

// A fit of the library draws as tilmar-results draws its estimate table
// with the summary: the same picture, byte for byte (a PNG: an SVG numbers
// its surfaces by the process' count).
TEST(Picture, AFitDrawsAsItsEstimateTable)
{
    const TempDir temp;
    const std::string dir = temp.Path();
    // The same text goes to tilmar-exact as a file and to the library as a stream, so a difference
    // between the pictures cannot come from the data.
    const std::string data = "left,right,cause\n1,2,1\nNA,3,2\n2,4,1\n9,NA,NA\n0,NA,NA\n3,3,2\n";
    WriteFile(dir + "/d.csv", data);
    const ProgramResult fit = RunProgram({TILMAR_EXACT_BINARY, "-q", dir + "/d.csv", "-o", dir + "/e.csv", "--summary",
                                          dir + "/s.json"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    const ProgramResult draw =
        RunProgram({kProgram, "--plot", dir + "/p.png", "--summary", dir + "/s.json", dir + "/e.csv"});
    ASSERT_EQ(draw.status, 0) << draw.err;
    std::istringstream in(data);
    PictureOptions options;
    options.format = PictureFormat::Png;
    // The program gets no option for the total, yet with these two causes its picture has to match
    // one with the total switched on. In the test with one cause above, the match is with this
    // option left as it is.
    options.total = true;
    EXPECT_EQ(DrawPicture(tilmar::EstimateIncidence(tilmar::ReadTable(in, {})), options), ReadFile(dir + "/p.png"));
}

TEST(Picture, PdfAndSvgOpenInTheirReaders)
{
    const TempDir temp;
    const std::string& dir = temp.Path();
    const std::string text = ReadFile(RESULTS_TEST_DATA "/estimate-table.csv");
    const Estimate estimate = ReadEstimateTable(text, "t.csv");
    PictureOptions options;
    options.format = PictureFormat::Pdf;
    // Holds & and <, which have a meaning in XML. The options are used again for the SVG below,
    // which would not be well-formed if the title were put into it as it stands.
    options.title = "Relapse & death <after> transplant";
    options.xLabel = "years since transplant";
    options.total = true;
    const std::string pdf = DrawPicture(estimate, options);
    // The lone dash makes pdftotext write the text to standard output, where Tool picks it up,
    // instead of to a file.
    const std::string shown = Tool("pdftotext", pdf, dir, " -");
    for (const char* expected : {"Relapse & death <after> transplant", "years since transplant", "relapse",
                                 "death, other causes", "total", "pointwise band", "cumulative incidence"})
        EXPECT_NE(shown.find(expected), std::string::npos) << expected;
    // The default of 8 by 5 inches at 72 points to the inch gives 576 by 360.
    EXPECT_NE(Tool("pdfinfo", pdf, dir).find("576 x 360 pts"), std::string::npos);

    options.format = PictureFormat::Svg;
    options.width = 6;
    options.height = 4;
    const std::string svg = DrawPicture(estimate, options);
    Tool("xmllint --noout", svg, dir);
    // 6 by 4 inches at 72 points to the inch are 432 by 288.
    EXPECT_NE(svg.find("width=\"432pt\" height=\"288pt\""), std::string::npos);
}

TEST(Picture, TooSmallOrTooLargeIsRefused)
{
    const std::string text = ReadFile(RESULTS_TEST_DATA "/estimate-table.csv");
    const Estimate estimate = ReadEstimateTable(text, "t.csv");
    PictureOptions options;
    // One inch is too narrow for a picture; the height is left at its default, so the width alone
    // is the reason for the refusal.
    options.width = 1;
    EXPECT_THROW(DrawPicture(estimate, options), PictureError);
    options.width = 100;
    options.height = 100;
    // 100 inches at 2400 dots per inch would be 240000 pixels each way, far more than the 32767
    // that a cairo image surface allows.
    options.dpi = 2400;
    options.format = PictureFormat::Png;
    EXPECT_THROW(DrawPicture(estimate, options), PictureError);
}
