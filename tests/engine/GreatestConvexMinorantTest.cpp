/*
 * Checks GreatestConvexMinorant on small point sets (G[i], V[i]): the indices of the hull's
 * vertices, ended by -1, and the hull's slope to the left of each point after the first.
 */
#include "engine/CICMSolver.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tilmar;
using namespace tilmar::icm;

TEST(GreatestConvexMinorant, VerticesAndSlopes)
{
    // In the case with a point above the hull, (1, 1) lies over the line from (0, 0) to (2, 1), so
    // index 1 is no vertex and both steps get slope 0.5.
    const struct {
        const char* name;
        std::vector<double> G, V;
        std::vector<int> hull;
        std::vector<double> slopes;
    } cases[] = {
        {"no points after P0", {0}, {0}, {0, -1}, {}},
        {"one point", {0, 4}, {0, 3}, {0, 1, -1}, {0.75}},
        {"collinear points are not vertices", {0, 1, 3, 4}, {0, 2, 6, 8}, {0, 3, -1}, {2, 2, 2}},
        {"a point above the hull", {0, 1, 2, 3}, {0, 1, 1, 3}, {0, 2, 3, -1}, {0.5, 0.5, 2}},
        {"a run's lowest point dropped later", {0, 1, 1, 1, 2}, {0, 5, 3, 3, 4}, {0, 4, -1},
         {2, 2, 2, 2}},
        {"points after the last vertex", {0, 1, 2, 2, 2}, {0, 1, 3, 2, 2}, {0, 3, -1},
         {1, 1, 1, 1}},
        {"decreasing slopes pool to one", {0, 1, 2, 3}, {0, 3, 5, 6}, {0, 3, -1}, {2, 2, 2}},
        {"increasing slopes keep every point", {0, 1, 2, 3}, {0, -1, -1, 1}, {0, 1, 2, 3, -1},
         {-1, 0, 2}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.G.size()) - 1;
        // n + 2 entries hold up to n + 1 vertices and the closing -1.
        std::vector<int> hull(static_cast<size_t>(n) + 2, 99);
        std::vector<double> slopes(static_cast<size_t>(n) + 1, -7.0); // one guard past the end
        CICMSolver::GreatestConvexMinorant(c.G.data(), c.V.data(), n, hull.data(), slopes.data());
        // Entries past the closing -1 are not compared.
        hull.resize(c.hull.size());
        EXPECT_EQ(hull, c.hull) << c.name;
        EXPECT_EQ(slopes.back(), -7.0) << c.name;
        slopes.pop_back();
        EXPECT_EQ(slopes, c.slopes) << c.name;
    }
}
