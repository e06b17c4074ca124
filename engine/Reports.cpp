#include "engine/CICMSolver.h"
#include "text/TextFormat.h"

#include <string>

namespace {

// " " and the value right-aligned in 13: one cell of the per-iteration tables.
void AppendCell(std::string& line, double value)
{
    line += ' ';
    AppendPadded(line, FormatDouble(value), 13);
}

std::string BlockHeader(int iteration, const char* block, int cause)
{
    return "iteration(" + std::to_string(iteration) + ")." + block + "(" + std::to_string(cause)
           + ")::";
}

} // namespace

void CICMSolver::ReportGCM(int iteration, int cause, const double* G, const double* V, int n,
                           const int* hullList) const
{
    std::ostream& out = *fOutput;
    WriteLine(out, BlockHeader(iteration, "GCM", cause));
    std::string line = Pad("G", 14);
    AppendPadded(line, "V", 14);
    AppendPadded(line, "inHull", 8);
    WriteLine(out, line);

    // The vertices are listed in increasing order, so one walk along the list
    // tells which points are on the hull.
    int h = 0;
    for (int j = 0; j <= n; ++j) {
        while (hullList[h] >= 0 && hullList[h] < j)
            ++h;
        line.clear();
        AppendCell(line, G[j]);
        AppendCell(line, V[j]);
        line += ' ';
        AppendPadded(line, hullList[h] == j ? "1" : "0", 7);
        WriteLine(out, line);
    }
}

void CICMSolver::ReportDists(int iteration, int cause, int n, const double* dist,
                             const double* target, const double* next, const double* grad,
                             const double* hdiag) const
{
    std::ostream& out = *fOutput;
    WriteLine(out, BlockHeader(iteration, "dists", cause));
    std::string line;
    for (const char* title : {"start", "new", "optimal", "grad", "hdiag"})
        AppendPadded(line, title, 14);
    WriteLine(out, line);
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
    WriteLine(out, "conv::");
    std::string line = Pad("phi", 8);
    AppendPadded(line, "alpha", 12);
    AppendPadded(line, "stepSize", 12);
    WriteLine(out, line);
    for (int r = 0; r < rows; ++r) {
        line.clear();
        AppendPadded(line, FormatDouble(phiHistory[r]), 8);
        line += ' ';
        AppendPadded(line, FormatDouble(alphaHistory[r]), 11);
        line += ' ';
        AppendPadded(line, FormatDouble(stepSizeHistory[r]), 11);
        WriteLine(out, line);
    }
}
