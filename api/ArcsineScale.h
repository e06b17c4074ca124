#pragma once
// The subsampling interval's half-width read on the arcsine-square-root
// scale, where the spread of an estimated probability depends least on
// where it lies.

#include "tilmar/Bootstrap.h"

namespace tilmar {

// The interval g^-1(g(F) -+ half g'(F)), g(F) = asin(sqrt(F)): the symmetric
// interval F -+ half carried to that scale by the delta method and back. It
// is as wide as F -+ half to first order, and leans away from the nearer of
// 0 and 1 as a proportion's law does (for F < 1/2 its upper end lies further
// from F than its lower end); its ends stay within [0, 1]. At F = 0 or 1,
// where the scale has no slope, and for half = 0 it is F -+ half itself.
Interval ArcsineInterval(double estimate, double half);

} // namespace tilmar
