#pragma once
// Shared pieces of the fuzz targets: the standard streams sent elsewhere for
// the length of one input, and a check that ends the process loudly, so that
// libFuzzer and the replay driver both report the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// A stream buffer that takes everything and keeps nothing.
class DiscardBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Points `stream` at `buffer` until the end of the scope, and clears the
// stream's state on the way in and out, so one input cannot leave a failed
// std::cout or an exhausted std::cin for the next.
class StreamRedirect {
public:
    StreamRedirect(std::ios& stream, std::streambuf* buffer)
        : fStream(stream), fSaved(stream.rdbuf(buffer))
    {
        fStream.clear();
    }
    ~StreamRedirect()
    {
        fStream.rdbuf(fSaved);
        fStream.clear();
    }
    StreamRedirect(const StreamRedirect&) = delete;
    StreamRedirect& operator=(const StreamRedirect&) = delete;

private:
    std::ios& fStream;
    std::streambuf* fSaved;
};

[[noreturn]] inline void FuzzFailure(const std::string& what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                                                             \
    do {                                                                                        \
        if (!(condition))                                                                       \
            FuzzFailure(std::string(#condition) + ": " + (what));                              \
    } while (false)
