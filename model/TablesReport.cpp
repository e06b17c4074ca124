#include "model/CCRICsolver.h"
#include "text/OutputTables.h"

#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <initializer_list>
#include <string>

namespace tilmar::icm {

namespace {

using namespace OutputLayout;

// Class tables: each row field a blank and the number, so that the headings
// stand over the right ends of the fields.
std::string Row(std::initializer_list<int> values)
{
    std::string line;
    for (int value : values) {
        line += ' ';
        AppendPadded(line, std::to_string(value), kClassField);
    }
    return line;
}

} // namespace

// The reduced sample: causes, time grid and index maps always; with full
// output also the Lagrange flag and the counted classes. Indices and causes
// are shown 1-based; a 0 in an index map marks a time outside the support.
void CCRICsolver::WriteTables() const
{
    std::ostream& out = *fOutput;
    WriteGridTables(out, fDistCount, fTime.get(), fTimeSize, [this](int k) { return fDistIndex[k].get(); });
    if (!fFullOutput)
        return;

    WriteLine(out, std::string(kLagrangian) + (fNeedLagrangian ? "1" : "0"));
    WriteLine(out, kNi);
    WriteLine(out, ClassHeading({"i", "n"}));
    for (int e = 0; e < fNiSize; ++e)
        WriteLine(out, Row({fNi[e].timeIndex + 1, fNi[e].count}));
    for (int k = 0; k < fDistCount; ++k) {
        WriteLine(out, NkiTitle(k + 1));
        WriteLine(out, ClassHeading({"i", "n"}));
        for (int e = 0; e < fNkiSize[k]; ++e)
            WriteLine(out, Row({fNki[k][e].timeIndex + 1, fNki[k][e].count}));
        WriteLine(out, NkijTitle(k + 1));
        WriteLine(out, ClassHeading({"i", "j", "n"}));
        for (int e = 0; e < fNkijSize[k]; ++e) {
            const IntervalCount& entry = fNkij[k][e];
            WriteLine(out, Row({entry.leftIndex + 1, entry.rightIndex + 1, entry.count}));
        }
    }
}

} // namespace tilmar::icm
