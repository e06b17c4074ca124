#pragma once
// The estimate as a picture: a self-contained SVG document with the step plot
// of each cause's cumulative incidence function and of their sum.

#include "programs/results/OutputParser.h"

#include <string>
#include <string_view>

// Draws every cause's step function (right-continuous, a jump at each support
// time), their total, the axes with tick labels and a legend "cause 1" ..
// "cause K", "total". An empty `title` draws no title.
std::string DrawEstimate(const TilmarOutput& out, std::string_view title);

// `text` as XML character data or attribute value: &, <, >, " and ' become
// entity references; bytes that are not valid UTF-8, and characters that XML
// does not allow, become U+FFFD; tabs and line ends become blanks.
std::string XmlEscape(std::string_view text);
