/*
 * Sends progress text to standard error, composing a whole line from a fragment and its ending.
 */
#include "text/Progress.h"

#include <iostream>

namespace tilmar {

void ProgressText(std::string_view text)
{
    std::cout.flush();
    // Passes the length explicitly, since a string_view need not end in a NUL.
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cerr.flush();
}

void ProgressEndLine()
{
    std::cout.flush();
    std::cerr.put('\n');
    std::cerr.flush();
}

void ProgressLine(std::string_view text)
{
    ProgressText(text);
    ProgressEndLine();
}

} // namespace tilmar
