#include "model/CCRICsolver.h"
#include "model/TablesReport.h"

#include "text/OutputLayout.h"
#include "text/TextFormat.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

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

void WriteGridTables(std::ostream& out, int K, const double* time, int timeSize,
                     const std::function<const int*(int)>& distIndexOf)
{
    WriteLine(out, std::string(kCauseCount) + std::to_string(K));
    WriteLine(out, kGrid);
    // The grid and the index maps have a line per grid time: each is made in
    // place in one buffer, its field right-aligned in kGridWidth, the padding
    // written in front of the number (AppendPadded's layout).
    std::string field;
    char line[64];
    auto padded = [&line](const char* text, size_t length) {
        const size_t pad = length < static_cast<size_t>(kGridWidth) ? kGridWidth - length : 0;
        std::memset(line, ' ', pad);
        std::memcpy(line + pad, text, length);
        return std::string_view(line, pad + length);
    };
    for (int j = 0; j < timeSize; ++j) {
        field.clear();
        AppendDouble(field, time[j]);
        if (field.size() + kGridWidth > sizeof line) {
            std::string wide;
            AppendPadded(wide, field, kGridWidth);
            WriteLine(out, wide);
            continue;
        }
        WriteLine(out, padded(field.data(), field.size()));
    }
    for (int k = 0; k < K; ++k) {
        WriteLine(out, IndexMapTitle(k + 1));
        const int* index = distIndexOf(k);
        for (int j = 0; j < timeSize; ++j) {
            char digits[16];
            const int shown = index[j] + 1;
            const char* end = std::to_chars(digits, digits + sizeof digits, shown).ptr;
            WriteLine(out, padded(digits, static_cast<size_t>(end - digits)));
        }
    }
}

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
