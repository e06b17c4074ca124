#include "text/Progress.h"
#include "programs/results/ResultsCommandLine.h"

#include <new>

int main(int argc, char** argv)
{
    try {
        return ResultsMain(argc, argv);
    } catch (const std::bad_alloc&) {
        ProgressLine("tilmar-results: out of memory");
        return 1;
    }
}
