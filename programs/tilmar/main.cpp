#include "text/Progress.h"
#include "programs/tilmar/CommandLine.h"

#include <new>

int main(int argc, char** argv)
{
    try {
        return TilmarMain(argc, argv);
    } catch (const std::bad_alloc&) {
        ProgressLine("tilmar: out of memory");
        return 1;
    }
}
