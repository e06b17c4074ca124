#pragma once
// The numbered tasks of one pass of the reading or the reduction, on
// threads. Each task is a fixed piece of the pass's data, the same for any
// number of threads, and the caller combines what the tasks made in task
// order, so a pass gives the same bytes on one thread as on many.

#include <functional>

namespace tilmar {

// The threads a setting asks for: `threads`, or the machine's cores for 0.
int ThreadsFor(int threads);

// Calls task(k) once for each k in [0, count) on up to `threads` threads, the
// calling thread one of them, and returns when every call has returned. A
// task must not throw.
void RunTasks(int threads, int count, const std::function<void(int)>& task);

} // namespace tilmar
