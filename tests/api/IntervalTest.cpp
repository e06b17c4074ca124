// The subsampling interval on the arcsine-square-root scale, against the
// same interval worked out by hand: with sin a = sqrt(F), cos a = sqrt(1 - F)
// and r = h / (2 sqrt(F (1 - F))), its ends are sin(a -+ r)^2, that is
// (sqrt(F) cos r -+ sqrt(1 - F) sin r)^2, for a -+ r within [0, pi/2].

#include "api/Interval.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ArcsineScale, EndsAreTheSymmetricIntervalCarriedToTheScaleAndBack)
{
    struct Case {
        double estimate, half;
    };
    for (const Case c : {Case{0.09, 0.06}, Case{0.5, 0.1}, Case{0.0375, 0.02}, Case{0.9, 0.05}, Case{0.3, 1e-4}}) {
        const double F = c.estimate;
        const double r = c.half / (2.0 * std::sqrt(F * (1.0 - F)));
        const double down = std::sqrt(F) * std::cos(r) - std::sqrt(1.0 - F) * std::sin(r);
        const double up = std::sqrt(F) * std::cos(r) + std::sqrt(1.0 - F) * std::sin(r);
        const tilmar::Interval interval = tilmar::ArcsineInterval(F, c.half);
        EXPECT_NEAR(down * down, interval.lower, 1e-14) << F;
        EXPECT_NEAR(up * up, interval.upper, 1e-14) << F;
        // As wide as F -+ h to first order; further up than down below 1/2,
        // the other way above, even at 1/2.
        EXPECT_NEAR(2.0 * c.half, interval.upper - interval.lower, 0.04 * c.half) << F;
        const double above = interval.upper - F, below = F - interval.lower;
        if (F < 0.5)
            EXPECT_GT(above, below) << F;
        else if (F > 0.5)
            EXPECT_LT(above, below) << F;
        else
            EXPECT_NEAR(above, below, 1e-15);
    }
    // By hand: F = 0.09, h = 0.06.
    const tilmar::Interval hand = tilmar::ArcsineInterval(0.09, 0.06);
    EXPECT_NEAR(0.0394166, hand.lower, 1e-7);
    EXPECT_NEAR(0.158539, hand.upper, 1e-6);
}

TEST(ArcsineScale, EndsStayInsideZeroOneAndTheBoundariesKeepTheRawInterval)
{
    // Reaching past 0 or 1 on the scale stops there.
    EXPECT_EQ(0.0, tilmar::ArcsineInterval(0.01, 0.5).lower);
    EXPECT_EQ(1.0, tilmar::ArcsineInterval(0.99, 0.5).upper);
    EXPECT_LE(tilmar::ArcsineInterval(0.01, 0.5).upper, 1.0);
    // No slope at 0 and 1, and no spread: F -+ h, exactly.
    for (const double F : {0.0, 1.0, 0.3}) {
        const double h = F == 0.3 ? 0.0 : 0.05;
        const tilmar::Interval interval = tilmar::ArcsineInterval(F, h);
        EXPECT_EQ(F - h, interval.lower);
        EXPECT_EQ(F + h, interval.upper);
    }
}
