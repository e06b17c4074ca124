#pragma once
// The pieces of the JSON that the programs write: strings with their
// escapes, and numbers in the shortest form that reads back to the same
// double (JSON has no infinity or NaN: those are written as null).

#include <string>
#include <string_view>

namespace tilmar {

void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonNumber(std::string& out, double value);

} // namespace tilmar
