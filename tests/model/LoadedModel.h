#pragma once
// A CCRICsolver given a sample in-process: the model tables report and the
// progress lines that SetSample writes are kept as text.

#include "sample/SampleRecord.h"
#include "model/CCRICsolver.h"
#include "tests/support/CerrCapture.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tilmar::icm {

inline SampleRecord LeftOnly(double left, int cause = -1)
{
    return {left, 0, 0, cause};
}

inline SampleRecord RightOnly(double right, int cause)
{
    return {0, right, -1, cause};
}

inline SampleRecord Interval(double left, double right, int cause)
{
    return {left, right, 0, cause};
}

struct LoadedModel {
    LoadedModel(const std::vector<SampleRecord>& sample, int K, bool fullOutput = true)
    {
        solver.fFullOutput = fullOutput;
        solver.fOutput = &output;
        CerrCapture capture;
        solver.SetSample(sample.data(), static_cast<int>(sample.size()), K);
        progress = capture.Text();
    }

    std::ostringstream output;
    CCRICsolver solver;
    std::string progress;
};

} // namespace tilmar::icm
