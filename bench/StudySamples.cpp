#include "bench/StudySamples.h"

#include <algorithm>
#include <cmath>

double IncidenceLaw::Incidence(int k, double t) const
{
    const double s = shift.empty() ? 0.0 : shift[static_cast<size_t>(k)];
    if (t <= s)
        return 0.0;
    return probability[static_cast<size_t>(k)] * (1.0 - std::exp(-rate[static_cast<size_t>(k)] * (t - s)));
}

double IncidenceLaw::QuantileTime(int k, double q) const
{
    const double s = shift.empty() ? 0.0 : shift[static_cast<size_t>(k)];
    return s - std::log(1.0 - q) / rate[static_cast<size_t>(k)];
}

IncidenceLaw StudyLaw(int causes)
{
    if (causes == 2)
        return {{0.4, 0.3}, {1.0, 0.5}, {}};
    return {{0.3, 0.25, 0.15}, {1.0, 0.5, 2.0}, {}};
}

const char* InspectionName(Inspection inspection)
{
    return inspection == Inspection::CurrentStatus ? "current-status" : "mixed-case";
}

void AppendSample(tilmar::Observations& data, const IncidenceLaw& law, Inspection inspection, int n,
                  CStudyRandom& random, int group)
{
    data.causeCount = law.Causes();
    double times[4];
    for (int i = 0; i < n; ++i) {
        double u = random.Uniform();
        int cause = 0;
        for (int k = 0; k < law.Causes() && cause == 0; ++k) {
            if (u < law.probability[static_cast<size_t>(k)])
                cause = k + 1;
            else
                u -= law.probability[static_cast<size_t>(k)];
        }
        double event = INFINITY;
        if (cause > 0) {
            const size_t k = static_cast<size_t>(cause - 1);
            event = (law.shift.empty() ? 0.0 : law.shift[k]) - std::log1p(-random.Uniform()) / law.rate[k];
        }
        int count = 1;
        if (inspection == Inspection::MixedCase)
            count = 1 + static_cast<int>(random.Uniform() * 4.0);
        for (int j = 0; j < count; ++j)
            times[j] = 5.0 * random.Uniform();
        for (int j = 1; j < count; ++j)
            for (int m = j; m > 0 && times[m] < times[m - 1]; --m)
                std::swap(times[m], times[m - 1]);
        double left = NAN, right = NAN;
        int observed = 0;
        if (event <= times[0]) {
            right = times[0];
            observed = cause;
        } else if (event > times[count - 1]) {
            left = times[count - 1];
        } else {
            for (int j = 1; j < count; ++j) {
                if (event <= times[j]) {
                    left = times[j - 1];
                    right = times[j];
                    break;
                }
            }
            observed = cause;
        }
        data.left.push_back(left);
        data.right.push_back(right);
        data.cause.push_back(observed);
        if (group >= 0)
            data.group.push_back(group);
    }
}
