#pragma once
// The estimate as the program lists it: per cause the header
// "     solution{k}:" and the cause's values right-aligned in 14, one a line,
// the first on the header's line. A cause with no values leaves its header
// without line end.

#include "engine/CICMSolver.h"

#include <iosfwd>

namespace tilmar::icm {

void WriteSolutionListing(std::ostream& out, int distCount, const int* distSize, ConstDist dist);

} // namespace tilmar::icm
