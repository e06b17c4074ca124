#include "programs/results/Axis.h"

#include <algorithm>
#include <cmath>

namespace tilmar {

namespace {

std::string DecimalText(long long n, int exponent)
{
    if (n == 0)
        return "0";
    const std::string sign = n < 0 ? "-" : "";
    std::string digits = std::to_string(n < 0 ? 0ULL - static_cast<unsigned long long>(n)
                                              : static_cast<unsigned long long>(n));
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    const int size = static_cast<int>(digits.size());
    const int lead = size - 1 + exponent;  // the power of ten of the first digit
    if (lead >= -4 && lead < 7) {
        if (exponent >= 0)
            return sign + digits + std::string(static_cast<size_t>(exponent), '0');
        const int point = size + exponent;
        if (point > 0)
            return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
        return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    }
    std::string text = sign + digits.substr(0, 1);
    if (size > 1)
        text.append(".").append(digits, 1);
    text.append(lead < 0 ? "e-" : "e+");
    if (std::abs(lead) < 10)
        text += '0';
    text += std::to_string(std::abs(lead));
    return text;
}

long long WholeTicks(double count)
{
    if (!(std::abs(count) < 1e18))
        throw std::range_error("cannot place the ticks of an axis: " + std::to_string(count) + " ticks");
    return static_cast<long long>(count);
}

} // namespace

Axis::Axis(double low, double high)
{
    const double largest = std::max(std::abs(low), std::abs(high));
    fScale = largest > 0 ? std::ilogb(largest) : 0;
    double scaledLow = std::ldexp(low, -fScale);
    double scaledHigh = std::ldexp(high, -fScale);
    if (!(scaledHigh > scaledLow)) {
        // One value: a unit either side of it (its scale makes it 1 to 2).
        scaledLow = scaledLow == 0 ? 0 : scaledLow - 0.5;
        scaledHigh = scaledHigh == 0 ? 1 : scaledHigh + 0.5;
    }
    const double raw = (scaledHigh - scaledLow) / 5;
    const double power = std::log10(raw) + fScale * std::log10(2.0);
    fExponent = static_cast<int>(std::floor(power));
    const double fraction = std::pow(10.0, power - fExponent);
    fMantissa = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    if (fMantissa == 10) {
        fMantissa = 1;
        ++fExponent;
    }
    // The step exactly where the power of ten and the scaled step are
    // ordinary doubles; else through the small difference of the exponents.
    const double decimal = std::pow(10.0, fExponent);
    fStep = std::ldexp(static_cast<double>(fMantissa) * decimal, -fScale);
    if (!std::isnormal(decimal) || !std::isnormal(fStep))
        fStep = static_cast<double>(fMantissa) * std::pow(10.0, fExponent - fScale * std::log10(2.0));
    fFirst = WholeTicks(std::floor(scaledLow / fStep + 1e-9));
    fCount = WholeTicks(std::ceil(scaledHigh / fStep - 1e-9)) - fFirst + 1;
    fCount = std::max(fCount, 2LL);
    // Far from zero the quotients above are a little off: the ends are made
    // to hold both values in the products that place them.
    while (static_cast<double>(fFirst) * fStep > scaledLow) {
        --fFirst;
        ++fCount;
    }
    while (static_cast<double>(fFirst + fCount - 1) * fStep < scaledHigh)
        ++fCount;
    fLow = static_cast<double>(fFirst) * fStep;
    fHigh = static_cast<double>(fFirst + fCount - 1) * fStep;
}

double Axis::Position(double value) const
{
    // Between the ends as placed, not over (count - 1) steps: far from zero
    // the ends are each rounded by more than the steps between them.
    return (std::ldexp(value, -fScale) - fLow) / (fHigh - fLow);
}

double Axis::TickPosition(long long i) const
{
    return static_cast<double>(i) / static_cast<double>(fCount - 1);
}

std::string Axis::TickLabel(long long i) const
{
    return DecimalText((fFirst + i) * fMantissa, fExponent);
}

} // namespace tilmar
