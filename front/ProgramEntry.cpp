/*
 * Runs a program's entry function with SIGXFSZ already ignored, so that its first write past the
 * file size limit fails with an error.
 */
#include "front/ProgramEntry.h"

#include "front/OutputFile.h"
#include "text/Progress.h"

#include <new>
#include <string>

namespace tilmar {

int GuardedMain(const char* program, int (*entry)(int, char**), int argc, char** argv)
{
    IgnoreFileSizeSignal();
    try {
        return entry(argc, argv);
    } catch (const std::bad_alloc&) {
        ProgressLine(std::string(program) + ": out of memory");
        return 1;
    }
}

} // namespace tilmar
