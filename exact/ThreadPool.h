#pragma once
// Threads that run the numbered chunks of one pass of a solve: each chunk is
// a fixed range of the pass's data, the same for any number of threads, and
// whatever a chunk computes is combined by the caller in chunk order, so a
// pass gives the same bytes on one thread as on many.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tilmar {

class ThreadPool {
public:
    // `threads` in all, the calling thread one of them (0: the machine's
    // cores); 1 or less runs every chunk on the calling thread.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int Threads() const { return static_cast<int>(fWorkers.size()) + 1; }

    // Calls chunk(k) once for each k in [0, count) and returns when all are
    // done. `chunk` must not throw.
    void Run(int count, const std::function<void(int)>& chunk);

private:
    void Work();

    std::vector<std::thread> fWorkers;
    std::mutex fLock;
    std::condition_variable fStart;
    std::condition_variable fFinished;
    const std::function<void(int)>* fChunk = nullptr;
    int fCount = 0;
    int fNext = 0;
    int fDone = 0;
    unsigned long fRound = 0;
    bool fStop = false;
};

// The pool of a pass, or none: runs chunk(k) for k in [0, count) on `pool`
// when there is one and more than one chunk, else in order on this thread.
void RunChunks(ThreadPool* pool, int count, const std::function<void(int)>& chunk);

// The number of chunks of `size` entries that cover `count` entries.
inline int ChunkCount(std::size_t count, std::size_t size)
{
    return static_cast<int>((count + size - 1) / size);
}

} // namespace tilmar
