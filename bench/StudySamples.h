#pragma once
// Seeded samples for the bootstrap and permutation studies and for the
// resampling benchmark, drawn from stated true cumulative incidence
// functions. A subject fails of cause k with probability p_k at a time
// shift_k + Exp(rate_k), or of no cause with probability 1 - sum p_k, so
//
//   F_k(t) = p_k (1 - exp(-rate_k (t - shift_k))) for t > shift_k, else 0.
//
// Current status: one inspection time, uniform on (0, 5); the row says
// whether (and of which cause) the event had happened by then. Mixed case:
// 1 to 4 inspection times (equally likely), uniform on (0, 5); the row
// brackets the event between consecutive inspections, or before the first,
// or is event-free at the last. Exact: the event time itself, or right
// censoring at a time uniform on (0, 5) when that comes first. Grid: visits
// at the quarter years 0.25, 0.5, ..., 5, each attended with probability 0.2
// (at least one, at most the first 8). Month: mixed case with each visit at the end of its month (times in
// years, visits at whole multiples of 1/12). Mixture: each row exact, current
// status or mixed case with probability 1/3. Draws use the bits of
// std::mt19937_64 only.

#include "tilmar/Estimate.h"

#include <cstdint>
#include <random>
#include <vector>

struct IncidenceLaw {
    std::vector<double> probability; // p_k
    std::vector<double> rate;        // rate_k
    std::vector<double> shift;       // shift_k (empty: 0)

    int Causes() const { return static_cast<int>(probability.size()); }
    double Incidence(int k, double t) const; // F_k(t), k from 0
    // The time at which F_k reaches the fraction q of its limit p_k.
    double QuantileTime(int k, double q) const;
};

// K = 1: p = 0.6, rate 1. K = 2: p = (0.4, 0.3), rates (1, 0.5). K = 3: p = (0.3, 0.25, 0.15),
// rates (1, 0.5, 2).
IncidenceLaw StudyLaw(int causes);

enum class Inspection { CurrentStatus, MixedCase, Exact, Grid, Month, Mixture };

// "current-status", "mixed-case", "exact", "grid", "month", "mixture".
const char* InspectionName(Inspection inspection);
// The design of that name; false when there is none.
bool InspectionFromName(const char* name, Inspection& inspection);
// The grid step of a grid design (1/4 year, 1/12 year), 0 for the others.
double GridStep(Inspection inspection);

class StudyRandom {
public:
    explicit StudyRandom(std::uint64_t seed) : fBits(seed) {}
    double Uniform() { return static_cast<double>(fBits() >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 fBits;
};

// Appends `n` rows of `law` under `inspection` to `data` (group `group` when
// data.group is in use); sets data.causeCount.
void AppendSample(tilmar::Observations& data, const IncidenceLaw& law, Inspection inspection, int n,
                  StudyRandom& random, int group = -1);
