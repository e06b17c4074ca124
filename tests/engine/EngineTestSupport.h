#pragma once
// Helpers for the engine tests: giving a solver its shape, and a small model
// with a known solution.

#include "engine/CICMSolver.h"
#include "tests/support/CerrCapture.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tilmar::icm {

using Values = std::vector<std::vector<double>>;

inline void SetShape(CICMSolver& solver, const Values& shape)
{
    solver.fDistCount = static_cast<int>(shape.size());
    solver.fDistSize = std::make_unique<int[]>(shape.size());
    for (size_t k = 0; k < shape.size(); ++k)
        solver.fDistSize[k] = static_cast<int>(shape[k].size());
}

inline void CopyInto(const Values& values, Dist dist)
{
    for (size_t k = 0; k < values.size(); ++k) {
        for (size_t j = 0; j < values[k].size(); ++j)
            dist[k][j] = values[k][j];
    }
}

inline Values CopyOut(const CICMSolver& solver, ConstDist dist)
{
    Values values(static_cast<size_t>(solver.fDistCount));
    for (int k = 0; k < solver.fDistCount; ++k)
        values[k].assign(dist[k], dist[k] + solver.fDistSize[k]);
    return values;
}

// Phi(x) = sum over causes and positions of 1/2 w (x - y)^2. Its minimum over
// the non-negative non-decreasing arrays is, per cause, the weighted isotonic
// regression of y with negative values raised to 0. Counts the calls of the
// model operations and keeps the point of the last Gradient call.
class WeightedLeastSquares : public CICMSolver {
public:
    WeightedLeastSquares(Values weights, Values targets, Values start)
        : fWeights(std::move(weights)), fTargets(std::move(targets)), fStart(std::move(start))
    {
        SetShape(*this, fStart);
        fNeedLagrangian = true;
        fSampleSize = 0;
    }

    double Phi(ConstDist dist) const override
    {
        ++fPhiCalls;
        double sum = 0;
        for (size_t k = 0; k < fWeights.size(); ++k) {
            for (size_t j = 0; j < fWeights[k].size(); ++j) {
                const double r = dist[k][j] - fTargets[k][j];
                sum += 0.5 * fWeights[k][j] * r * r;
            }
        }
        return sum;
    }
    void Gradient(ConstDist dist, Dist grad) const override
    {
        ++fGradientCalls;
        for (size_t k = 0; k < fWeights.size(); ++k) {
            for (size_t j = 0; j < fWeights[k].size(); ++j)
                grad[k][j] = fWeights[k][j] * (dist[k][j] - fTargets[k][j]);
        }
        fLastGradientPoint = CopyOut(*this, dist);
    }
    void HessianDiagonal(ConstDist, Dist hdiag) const override
    {
        ++fHessianCalls;
        CopyInto(fWeights, hdiag);
    }
    void StartDistribution(Dist dist) const override { CopyInto(fStart, dist); }

    // The minimiser, by pool-adjacent-violators per cause.
    Values Solution() const
    {
        Values solution;
        for (size_t k = 0; k < fWeights.size(); ++k) {
            struct Block {
                double weight, mean;
                size_t size;
            };
            std::vector<Block> blocks;
            for (size_t j = 0; j < fWeights[k].size(); ++j) {
                blocks.push_back({fWeights[k][j], fTargets[k][j], 1});
                while (blocks.size() > 1 && blocks[blocks.size() - 2].mean >= blocks.back().mean) {
                    const Block last = blocks.back();
                    blocks.pop_back();
                    Block& into = blocks.back();
                    into.mean = (into.weight * into.mean + last.weight * last.mean)
                                / (into.weight + last.weight);
                    into.weight += last.weight;
                    into.size += last.size;
                }
            }
            solution.emplace_back();
            for (const Block& block : blocks)
                solution.back().insert(solution.back().end(), block.size,
                                       block.mean > 0 ? block.mean : 0.0);
        }
        return solution;
    }

    Values fWeights, fTargets, fStart;
    mutable int fPhiCalls = 0;
    mutable int fGradientCalls = 0;
    mutable int fHessianCalls = 0;
    mutable Values fLastGradientPoint;
};

// A model whose gradient is the same value everywhere: the sign of the
// directional derivative is the sign of that value times the direction's sum.
class ConstantGradient : public CICMSolver {
public:
    explicit ConstantGradient(const Values& shape, double value = 0) : fValue(value)
    {
        SetShape(*this, shape);
        fNeedLagrangian = true;
        fSampleSize = 0;
    }

    double Phi(ConstDist) const override { return 0; }
    void Gradient(ConstDist, Dist grad) const override
    {
        ++fGradientCalls;
        for (int k = 0; k < fDistCount; ++k) {
            for (int j = 0; j < fDistSize[k]; ++j)
                grad[k][j] = fValue;
        }
    }
    void HessianDiagonal(ConstDist, Dist) const override {}
    void StartDistribution(Dist) const override {}

    double fValue;
    mutable int fGradientCalls = 0;
};

} // namespace tilmar::icm
