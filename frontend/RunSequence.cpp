#include "frontend/RunSequence.h"

// The solver is not wired in yet: the sample has been read and checked and
// the output opened; the file stream and the sample are released here.
int RunSequence(const RunSettings&, std::unique_ptr<std::ofstream>, std::vector<SampleRecord>, int,
                int)
{
    return 0;
}
