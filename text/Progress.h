#pragma once
// Progress lines on standard error. Standard output is flushed before every
// write, so that on a shared console both streams appear in program order;
// every line ends with a newline and a flush.

#include <string_view>

namespace tilmar {

// A whole line.
void ProgressLine(std::string_view text);
// A fragment of the current line, without line end.
void ProgressText(std::string_view text);
// Ends the current line.
void ProgressEndLine();

} // namespace tilmar
