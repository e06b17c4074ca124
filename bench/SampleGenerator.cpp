#include "bench/SampleGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Uniform on [0, 1) from the top 53 bits of the engine's output, so that the
// draws depend on the engine alone, not on a library's distributions.
class Uniform {
public:
    explicit Uniform(std::uint64_t seed) : fEngine(seed) {}
    double operator()() { return static_cast<double>(fEngine() >> 11) * 0x1.0p-53; }
    double Between(double low, double high) { return low + (high - low) * (*this)(); }
    int Whole(int low, int high) { return low + static_cast<int>((*this)() * (high - low + 1)); }

private:
    std::mt19937_64 fEngine;
};

// Cause c fails with cumulative incidence probability * (1 - exp(-(t / scale)^shape)).
struct CauseLaw {
    double probability;
    double scale;
    double shape;
};

void AppendTime(std::string& out, double time, TimeKind kind)
{
    char text[32];
    const int length = kind == TimeKind::Whole ? std::snprintf(text, sizeof text, "%d", static_cast<int>(time))
                       : kind == TimeKind::Decimals ? std::snprintf(text, sizeof text, "%.6f", time)
                                                    : std::snprintf(text, sizeof text, "%.12g", time);
    out.append(text, static_cast<size_t>(length));
}

} // namespace

namespace {

std::string OverlapSample(int records, int causes, std::uint64_t seed)
{
    Uniform random(seed);
    std::string text = std::to_string(records) + " " + std::to_string(causes) + "\n";
    text.reserve(static_cast<size_t>(records) * 26);
    for (int i = 0; i < records; ++i) {
        // Both ends to six decimals, the right at least 10^-6 past the left.
        const double width = random.Between(1e-6, 20.0);
        const double left = std::round(random.Between(0.0, 100.0 - width) * 1e6) / 1e6;
        const double right = std::max(left + 1e-6, std::round((left + width) * 1e6) / 1e6);
        AppendTime(text, left, TimeKind::Decimals);
        text += ' ';
        AppendTime(text, right, TimeKind::Decimals);
        text += " 0 ";
        text += std::to_string(random.Whole(1, causes));
        text += '\n';
    }
    return text;
}

} // namespace

std::string GenerateSample(int records, int causes, TimeKind kind, std::uint64_t seed)
{
    if (kind == TimeKind::Overlap) {
        return OverlapSample(records, causes, seed);
    }
    // The causes share a total incidence of 0.65, the first the largest part.
    std::vector<CauseLaw> laws;
    for (int c = 0; c < causes; ++c) {
        const double share = 0.65 * (causes - c) / (causes * (causes + 1) / 2.0);
        laws.push_back({share, 20.0 + 10.0 * c, 1.0 + 0.5 * (c % 3)});
    }

    Uniform random(seed);
    std::string text = std::to_string(records) + " " + std::to_string(causes) + "\n";
    text.reserve(static_cast<size_t>(records) * (kind == TimeKind::Whole ? 12 : 30));
    double visits[4];
    for (int i = 0; i < records; ++i) {
        int cause = 0;
        double time = 0;
        double u = random();
        for (int c = 0; c < causes; ++c) {
            if (u < laws[c].probability) {
                cause = c + 1;
                time = laws[c].scale * std::pow(-std::log(1.0 - random()), 1.0 / laws[c].shape);
                break;
            }
            u -= laws[c].probability;
        }
        const int count = random.Whole(1, 4);
        for (int v = 0; v < count; ++v) {
            const double gap = kind == TimeKind::Whole
                                   ? (v == 0 ? random.Whole(1, 12) : random.Whole(3, 15))
                                   : (v == 0 ? random.Between(0.5, 12.5) : random.Between(3, 15));
            visits[v] = (v == 0 ? 0.0 : visits[v - 1]) + gap;
        }
        // The record is what the inspections show: event-free at the last
        // one, an event by the first one, or an event between two of them.
        if (cause == 0 || time > visits[count - 1]) {
            AppendTime(text, visits[count - 1], kind);
            text += " 0 0 -1\n";
            continue;
        }
        int right = 0;
        while (time > visits[right])
            ++right;
        if (right == 0) {
            text += "0 ";
            AppendTime(text, visits[0], kind);
            text += " -1 ";
        } else {
            AppendTime(text, visits[right - 1], kind);
            text += ' ';
            AppendTime(text, visits[right], kind);
            text += " 0 ";
        }
        text += std::to_string(cause);
        text += '\n';
    }
    return text;
}
