#pragma once
// Shared pieces of the fuzz targets: the standard streams sent elsewhere for
// the length of one input, a working directory of the target's own, and a
// check that ends the process loudly, so that libFuzzer and the replay driver
// both report the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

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

// A directory of the target's own, made once for the process from the
// mkdtemp pattern the first instance names, and removed at exit. The program
// runs inside it; the caller's working directory is restored after every
// input, since libFuzzer names its corpus and artifacts relative to it.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* pattern) : fSaved(std::filesystem::current_path())
    {
        static const std::filesystem::path scratch = Make(pattern);
        std::filesystem::current_path(scratch);
    }
    ~ScratchDirectory() { std::filesystem::current_path(fSaved); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    static std::filesystem::path Make(const char* pattern)
    {
        std::string name = pattern;
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "mkdtemp");
        static std::filesystem::path made = name;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return made;
    }

    std::filesystem::path fSaved;
};

// A file's whole content.
inline std::string ReadWhole(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything in the working directory removed: each input starts from none
// of the files the last one wrote.
inline void EmptyWorkingDirectory()
{
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
}

// An input of the command-line targets: the arguments, one a line, then a
// NUL and the rest (the input file's text). The arguments follow `program`,
// each '/' made '_' so that no input names a path outside the working
// directory.
inline std::vector<std::string> FuzzArguments(const std::string& input, const std::string& program,
                                              std::string& rest)
{
    const size_t nul = input.find('\0');
    const std::string words = input.substr(0, nul);
    rest = nul == std::string::npos ? "" : input.substr(nul + 1);
    std::vector<std::string> args = {program};
    if (!words.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t end = words.find('\n', start);
            args.push_back(words.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    for (std::string& a : args)
        for (char& c : a)
            if (c == '/')
                c = '_';
    return args;
}
