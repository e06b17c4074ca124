#include "text/Progress.h"
#include "programs/exact/ExactCommandLine.h"

#include <new>

int main(int argc, char** argv)
{
    try {
        return ExactMain(argc, argv);
    } catch (const std::bad_alloc&) {
        ProgressLine("tilmar-exact: out of memory");
        return 1;
    }
}
