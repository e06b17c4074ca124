/*
 * Hands out the chunk numbers of one job at a time to worker threads that live as long as the
 * pool. Run publishes the function and its count, then the caller and the workers draw numbers
 * from fNext, each running its chunk with fLock released. Run returns once fDone reaches fCount,
 * so the caller's function object outlives its use here.
 */
#include "exact/ThreadPool.h"

#include <algorithm>

namespace tilmar {

ThreadPool::ThreadPool(int threads)
{
    if (threads <= 0) {
        threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    }
    // The caller of Run works too, so 4 threads need 3 workers, and 1 needs none.
    fWorkers.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        fWorkers.emplace_back([this] { Work(); });
    }
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fStop = true;
    }
    fStart.notify_all();
    for (std::thread& worker : fWorkers) {
        worker.join();
    }
}

void ThreadPool::Run(int count, const std::function<void(int)>& chunk)
{
    if (fWorkers.empty() || count <= 1) {
        for (int k = 0; k < count; ++k) {
            chunk(k);
        }
        return;
    }
    std::unique_lock<std::mutex> guard(fLock);
    fChunk = &chunk;
    fCount = count;
    fNext = 0;
    fDone = 0;
    ++fRound;
    fStart.notify_all();
    // The calling thread takes chunks too.
    while (fNext < fCount) {
        const int k = fNext++;
        guard.unlock();
        chunk(k);
        guard.lock();
        ++fDone;
    }
    // The numbers can run out while workers are still inside their chunks.
    fFinished.wait(guard, [this] { return fDone == fCount; });
    fChunk = nullptr;
}

void ThreadPool::Work()
{
    unsigned long seen = 0;
    std::unique_lock<std::mutex> guard(fLock);
    for (;;) {
        // The round keeps a worker out of a job it has already left; the null test, out of one
        // that finished before it woke.
        fStart.wait(guard, [&] { return fStop || (fRound != seen && fChunk != nullptr); });
        if (fStop) {
            return;
        }
        seen = fRound;
        while (fChunk != nullptr && fNext < fCount) {
            const int k = fNext++;
            const std::function<void(int)>& chunk = *fChunk;
            guard.unlock();
            chunk(k);
            guard.lock();
            if (++fDone == fCount) {
                fFinished.notify_one();
            }
        }
    }
}

void RunChunks(ThreadPool* pool, int count, const std::function<void(int)>& chunk)
{
    if (pool != nullptr) {
        pool->Run(count, chunk);
        return;
    }
    for (int k = 0; k < count; ++k) {
        chunk(k);
    }
}

} // namespace tilmar
