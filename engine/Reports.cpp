/*
 * Writes the full-output tables of a solve to fOutput as padded text columns. In an iteration that
 * takes a step, ReportGCM runs for each cause, then ReportDists for each cause; ReportConvergence
 * follows once, after the last iteration. The methods only read the arrays they are given and
 * reuse one string for their rows.
 */
#include "engine/CICMSolver.h"
#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <string>

namespace tilmar::icm {

namespace {

using namespace OutputLayout;

// A blank and the value: one cell of the per-iteration tables.
void AppendCell(std::string& line, double value)
{
    line += ' ';
    AppendPadded(line, FormatDouble(value), kCellWidth);
}

} // namespace

void CICMSolver::ReportGCM(int iteration, int cause, const double* G, const double* V, int n,
                           const int* hullList) const
{
    std::ostream& out = *fOutput;
    WriteLine(out, IterationTitle(iteration, "GCM", cause));
    WriteLine(out, GcmHeading());
    std::string line;

    // The vertices are listed in increasing order, so one walk along the list
    // tells which points are on the hull.
    int h = 0;
    for (int j = 0; j <= n; ++j) {
        // The closing -1 stops the walk and equals no j, so points past the last vertex get 0.
        // With the list 0, 3, -1 and n = 4, the flags are 1, 0, 0, 1, 0.
        while (hullList[h] >= 0 && hullList[h] < j)
            ++h;
        line.clear();
        AppendCell(line, G[j]);
        AppendCell(line, V[j]);
        line += ' ';
        AppendPadded(line, hullList[h] == j ? "1" : "0", kFlagField);
        WriteLine(out, line);
    }
}

void CICMSolver::ReportDists(int iteration, int cause, int n, const double* dist,
                             const double* target, const double* next, const double* grad,
                             const double* hdiag) const
{
    std::ostream& out = *fOutput;
    WriteLine(out, IterationTitle(iteration, "dists", cause));
    WriteLine(out, DistsHeading());
    std::string line;
    for (int j = 0; j < n; ++j) {
        line.clear();
        for (const double* column : {dist, target, next, grad, hdiag})
            AppendCell(line, column[j]);
        WriteLine(out, line);
    }
}

void CICMSolver::ReportConvergence(int rows, const double* phiHistory, const double* alphaHistory,
                                   const double* stepSizeHistory) const
{
    std::ostream& out = *fOutput;
    WriteLine(out, kConvergence);
    WriteLine(out, ConvergenceHeading());
    std::string line;
    // Row r is iteration r. All three histories need at least `rows` entries, which is why Solve
    // pushes a zero alpha and step size for the iteration that converged.
    for (int r = 0; r < rows; ++r) {
        line.clear();
        AppendPadded(line, FormatDouble(phiHistory[r]), kPhiWidth);
        line += ' ';
        AppendPadded(line, FormatDouble(alphaHistory[r]), kRateField);
        line += ' ';
        AppendPadded(line, FormatDouble(stepSizeHistory[r]), kRateField);
        WriteLine(out, line);
    }
}

} // namespace tilmar::icm
