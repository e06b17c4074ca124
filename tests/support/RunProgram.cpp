/*
 * Runs a child process over three pipes and gathers its output, and holds the file and directory
 * helpers of the tests. RunProgram forks, wires the pipe ends to the child's standard streams,
 * feeds and reads them in a poll loop until both outputs end, and only then waits for the exit
 * status. System call failures in the parent's set-up become exceptions through Check.
 */
#include "tests/support/RunProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads errno, so nothing that may change it can come between the failing call and this one.
void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

} // namespace

ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input,
                         bool mergeStreams)
{
    int inPipe[2], outPipe[2], errPipe[2];
    Check(pipe(inPipe) == 0 && pipe(outPipe) == 0 && pipe(errPipe) == 0, "pipe");
    // Without this, writing to a child that has closed its input would kill the test process; now
    // write fails with EPIPE instead. The setting outlasts the call.
    signal(SIGPIPE, SIG_IGN);

    // The pointers refer to the strings in args, and execv needs the null pointer at the end.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    Check(pid >= 0, "fork");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        // When merged, the error pipe has no writer left once both sides close their ends, so
        // errFd ends at once and result.err stays empty.
        dup2(mergeStreams ? outPipe[1] : errPipe[1], 2);
        // A child that kept inPipe[1] open would never see the end of its own input.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent's copies of the write ends must go, or the reads below would never report end of
    // file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    ProgramResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    char buffer[65536];
    // Ends when both outputs are closed, whether or not all the input was taken.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (inFd >= 0)
            fds[count++] = {inFd, POLLOUT, 0};
        if (outFd >= 0)
            fds[count++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[count++] = {errFd, POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR)
                continue;
            Check(false, "poll");
        }
        for (int i = 0; i < count; ++i) {
            // poll also reports hang-ups and errors, which were not asked for; the read or write
            // below then shows the end.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                ssize_t n = write(inFd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // A failed write drops the rest of the input and is not an error of the run.
                if (n < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
            } else {
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                std::string& target = fds[i].fd == outFd ? result.out : result.err;
                if (n > 0) {
                    target.append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    (fds[i].fd == outFd ? outFd : errFd) = -1;
                }
            }
        }
    }
    // The child may close its outputs with input left over; closing here gives it end of file
    // before the wait.
    if (inFd >= 0)
        close(inFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

ProgramResult RunTilmar(std::vector<std::string> args, const std::string& input, bool mergeStreams)
{
    args.insert(args.begin(), TILMAR_BINARY);
    return RunProgram(args, input, mergeStreams);
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> FileNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, so sorting makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tilmar-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    Check(mkdtemp(name.data()) != nullptr, "mkdtemp");
    fPath = name.data();
}

TempDir::~TempDir()
{
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
}
