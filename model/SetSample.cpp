/*
 * Turns raw records into the tables that the likelihood, gradient and Hessian diagonal read. The
 * shared reduction yields the grid and the weighted classes, which are copied into the model's own
 * arrays. From these follow whether the total is free and which grid times support each cause, and
 * last the grid indices are translated into positions in each cause's value array. Each stage
 * reads what the previous one stored, so their order matters.
 */
#include "model/CCRICsolver.h"

#include "text/Progress.h"
#include "sample/Reduction.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tilmar::icm {

namespace {

// The narration of the reduction's steps.
const char* StepLine(tilmar::ReductionStep step)
{
    using tilmar::ReductionStep;
    switch (step) {
    case ReductionStep::CountEndpoints:
        return "Determining timeSize";
    case ReductionStep::FillTimes:
        return "Filling time array";
    case ReductionStep::SortTimes:
        return "Sorting time array";
    case ReductionStep::CountGrid:
        return "Determining fTimeSize";
    case ReductionStep::FillGrid:
        return "Filling fTime array";
    case ReductionStep::IndexRecords:
        return "Filling processedSample array";
    case ReductionStep::SortClasses:
        return "Sorting processedSample array";
    case ReductionStep::CountClasses:
        return "Determining fNiSize, fNkiSize, fNkijSize";
    case ReductionStep::AllocateClasses:
        return "Allocating fNi, fNki, fNkij arrays";
    case ReductionStep::FillClasses:
        return "Filling fNi, fNki, fNkij arrays";
    }
    // Reached only for a value that is none of the steps above.
    return "";
}

// The model counts records in ints; a class of the reduction holds at most
// N < 2^31 of them.
int Count(double count)
{
    // The reduction carries counts as doubles because it also serves weighted data; the cast would
    // drop a fraction.
    return static_cast<int>(count);
}

} // namespace

void CCRICsolver::SetSample(const SampleRecord* sample, int N, int K)
{
    ProgressLine("CCRICsolver::SetSample(..) entered");
    fDistCount = K;

    // A negative N is taken as 0, since converting it to size_t would give a huge length. The
    // callback prints one line per step while the reduction runs.
    tilmar::ReducedSample reduced =
        tilmar::ReduceRecords(sample, static_cast<size_t>(N > 0 ? N : 0), K,
                              [](tilmar::ReductionStep step) { ProgressLine(StepLine(step)); });

    fTimeSize = static_cast<int>(reduced.time.size());
    fTime = std::make_unique<double[]>(reduced.time.size());
    std::copy(reduced.time.begin(), reduced.time.end(), fTime.get());
    const size_t causes = static_cast<size_t>(K);
    fNiSize = static_cast<int>(reduced.leftOnly.size());
    fNi = std::make_unique<PointCount[]>(reduced.leftOnly.size());
    for (int e = 0; e < fNiSize; ++e)
        fNi[e] = {reduced.leftOnly[e].timeIndex, Count(reduced.leftOnly[e].count)};
    fNkiSize = std::make_unique<int[]>(causes);
    fNkijSize = std::make_unique<int[]>(causes);
    fNki = std::make_unique<std::unique_ptr<PointCount[]>[]>(causes);
    fNkij = std::make_unique<std::unique_ptr<IntervalCount[]>[]>(causes);
    for (size_t k = 0; k < causes; ++k) {
        const auto& right = reduced.rightOnly[k];
        fNkiSize[k] = static_cast<int>(right.size());
        fNki[k] = std::make_unique<PointCount[]>(right.size());
        for (size_t e = 0; e < right.size(); ++e)
            fNki[k][e] = {right[e].timeIndex, Count(right[e].count)};
        const auto& interval = reduced.interval[k];
        fNkijSize[k] = static_cast<int>(interval.size());
        fNkij[k] = std::make_unique<IntervalCount[]>(interval.size());
        for (size_t e = 0; e < interval.size(); ++e)
            fNkij[k][e] = {interval[e].leftIndex, interval[e].rightIndex, Count(interval[e].count)};
    }

    // The total is left free unless some left-only observation lies at the
    // last grid time; with no left-only observation at all it is free too.
    fSampleSize = static_cast<double>(reduced.records);
    // The sample size counts only records with an endpoint, not N, and it also multiplies the
    // total in Phi. Scaling the tolerance by it keeps the accuracy relative to the amount of data.
    fTolerance = fSampleSize * fAccuracy;
    // Left-only classes ascend in time, so the last one has the latest time. With 5 grid times, a
    // last index of 3 leaves the total free (3 < 4), while 4 fixes it at 1. The test for an empty
    // list must come first, as it keeps the index from becoming -1.
    fNeedLagrangian = fNiSize == 0 || fNi[fNiSize - 1].timeIndex < fTimeSize - 1;
    ProgressLine(std::string("fNeedLagrangian: ") + (fNeedLagrangian ? "1" : "0"));

    // The support of a cause: every left-only time and the times of its own
    // classes; fDistIndex ranks it in ascending time.
    ProgressLine("Calculating fDistIndex, fDistSize");
    fDistIndex = std::make_unique<std::unique_ptr<int[]>[]>(causes);
    fDistSize = std::make_unique<int[]>(causes);
    // One buffer serves every cause in turn; its contents must fit the fTimeSize entries allocated
    // for the copy.
    std::vector<int> index;
    for (int k = 0; k < K; ++k) {
        fDistSize[k] = tilmar::CauseSupportIndex(reduced, k, index);
        fDistIndex[k] = std::make_unique<int[]>(static_cast<size_t>(fTimeSize));
        std::copy(index.begin(), index.end(), fDistIndex[k].get());
    }
    // Needs the class tables and fDistIndex complete, and must run before Phi or a derivative,
    // which read only the positions it stores.
    FindPositions();

    ProgressLine("Writing tables to fOutput");
    WriteTables();

    ProgressLine("Freeing local arrays");
    // Everything needed has been copied by now, so assigning an empty sample releases the
    // reduction's memory early.
    reduced = tilmar::ReducedSample();

    ProgressLine("CCRICsolver::SetSample(..) left");
}

void CCRICsolver::FindPositions()
{
    const size_t causes = static_cast<size_t>(fDistCount);
    fNkiTerm = std::make_unique<std::unique_ptr<PointTerm[]>[]>(causes);
    fNkijTerm = std::make_unique<std::unique_ptr<IntervalTerm[]>[]>(causes);
    for (int k = 0; k < fDistCount; ++k) {
        const int* index = fDistIndex[k].get();
        fNkiTerm[k] = std::make_unique<PointTerm[]>(static_cast<size_t>(fNkiSize[k]));
        for (int e = 0; e < fNkiSize[k]; ++e)
            fNkiTerm[k][e] = {index[fNki[k][e].timeIndex], fNki[k][e].count};
        fNkijTerm[k] = std::make_unique<IntervalTerm[]>(static_cast<size_t>(fNkijSize[k]));
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const IntervalCount& entry = fNkij[k][e];
            // Ranks ascend with time, so left < right on the grid stays left < right here, and the
            // difference of the two values is the mass between them.
            fNkijTerm[k][e] = {index[entry.leftIndex], index[entry.rightIndex], entry.count};
        }
    }
    // One flat array with a stride of K + 1. For two causes, entry e starts at 3e with its count,
    // followed by the positions for the first and second cause. The loops over left-only classes
    // step by the same stride, so a change of layout must reach them too.
    fNiTerm = std::make_unique<int[]>((causes + 1) * static_cast<size_t>(fNiSize));
    int* term = fNiTerm.get();
    for (int e = 0; e < fNiSize; ++e) {
        *term++ = fNi[e].count;
        for (int k = 0; k < fDistCount; ++k)
            *term++ = fDistIndex[k][fNi[e].timeIndex];
    }
}

} // namespace tilmar::icm
