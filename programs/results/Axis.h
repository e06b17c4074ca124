#pragma once
// The axes of tilmar-results' pictures.

#include <stdexcept>
#include <string>

namespace tilmar {

// The ticks of an axis over [low, high], at whole multiples of 1, 2 or 5 times
// a power of ten, widened to a whole tick at both ends. Every finite range
// works, from subnormal ranges to the whole range of doubles: positions are
// worked out on the values scaled by a power of two, and the labels are
// written from the tick's decimal digits, never from a value that could
// overflow. Throws std::range_error when the ticks cannot be counted.
class Axis {
public:
    Axis(double low, double high);
    // Where `value` lies between the ends: 0 at the low end, 1 at the high.
    double Position(double value) const;
    long long TickCount() const { return fCount; }
    double TickPosition(long long i) const;
    std::string TickLabel(long long i) const;

private:
    int fScale = 0;           // values are scaled by 2^-fScale
    double fStep = 1;         // the tick step, scaled
    long long fMantissa = 1;  // the step is fMantissa * 10^fExponent
    int fExponent = 0;
    long long fFirst = 0;     // ticks at (fFirst + i) * step
    long long fCount = 2;
    double fLow = 0, fHigh = 1; // the ends, scaled
};

} // namespace tilmar
