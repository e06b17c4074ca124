/*
 * Carries an interval to the arcsine-square-root scale by the delta method and brings its ends
 * back by a squared sine.
 */
#include "api/ArcsineScale.h"

#include <algorithm>
#include <cmath>

namespace tilmar {

Interval ArcsineInterval(double estimate, double half)
{
    // The negated test sends a NaN estimate this way too.
    if (!(estimate > 0.0 && estimate < 1.0) || half == 0.0)
        return {estimate - half, estimate + half};
    const double root = std::sqrt(estimate);
    const double centre = std::asin(root);
    const double reach = half / (2.0 * root * std::sqrt(1.0 - estimate));
    const double quarterTurn = std::asin(1.0);
    auto back = [quarterTurn](double angle) {
        const double s = std::sin(std::clamp(angle, 0.0, quarterTurn));
        return s * s;
    };
    return {back(centre - reach), back(centre + reach)};
}

} // namespace tilmar
