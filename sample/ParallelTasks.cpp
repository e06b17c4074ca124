/*
 * Threads and the caller draw task numbers from one shared counter until none remain.
 */
#include "sample/ParallelTasks.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace tilmar {

int ThreadsFor(int threads)
{
    if (threads > 0)
        return threads;
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void RunTasks(int threads, int count, const std::function<void(int)>& task)
{
    // The caller works too: 8 threads and 3 tasks give 2 helpers.
    const int helpers = std::min(ThreadsFor(threads), count) - 1;
    if (helpers <= 0) {
        for (int k = 0; k < count; ++k)
            task(k);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&] {
        for (int k = next++; k < count; k = next++)
            task(k);
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(helpers));
    for (int t = 0; t < helpers; ++t)
        workers.emplace_back(work);
    work();
    // The workers use next and task by reference, so they must end before this returns.
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace tilmar
