#include "front/OutputFile.h"

#include "text/TextFormat.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tilmar {

namespace {

std::string Reason(int error)
{
    return error != 0 ? std::strerror(error) : "reason unknown";
}

// The folder part of `path`, with its slash: "" for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The descriptor that names such as /dev/stdout, /dev/fd/N and
// /proc/self/fd/N stand for, or -1.
int InheritedDescriptor(const std::string& name)
{
    if (name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) != 0 || name.size() == length || name.size() > length + 9)
            continue;
        int descriptor = 0;
        for (size_t i = length; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return -1;
            descriptor = descriptor * 10 + (name[i] - '0');
        }
        return descriptor;
    }
    return -1;
}

mode_t CreationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporaries being written, for the handler of SIGINT, SIGTERM and
// SIGHUP, which removes them before the program ends as the signal would
// end it. A slot is filled before it is marked used, and the handler does
// nothing but unlinkat and raise, which are safe in a handler.
struct TemporarySlot {
    volatile sig_atomic_t used;
    int folder;
    char name[NAME_MAX + 1];
};
constexpr int kTemporarySlots = 16;
TemporarySlot gTemporaries[kTemporarySlots];

void RemoveTemporariesAndEnd(int signal)
{
    for (TemporarySlot& slot : gTemporaries)
        if (slot.used)
            unlinkat(slot.folder, slot.name, 0);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void InstallSignalHandlers()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal the caller ignores (nohup's SIGHUP) stays ignored.
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
}

int RegisterTemporary(int folder, const std::string& name)
{
    for (int i = 0; i < kTemporarySlots; ++i) {
        TemporarySlot& slot = gTemporaries[i];
        if (slot.used || name.size() > NAME_MAX)
            continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.used = 1;
        return i;
    }
    return -1;
}

} // namespace

void IgnoreFileSizeSignal()
{
    // Beyond the file size limit a write then fails with EFBIG, which the
    // writers report, instead of the program ending without a word.
    std::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::OutputFile(std::string name) : fName(std::move(name)) {}

OutputFile::~OutputFile()
{
    Abandon();
}

std::string OutputFile::Shown() const
{
    return fName == "-" ? "standard output" : ShowBytes(fName, 200);
}

bool OutputFile::Fail(const std::string& what, int error)
{
    fFailed = true;
    fError = Shown() + ": " + what + ": " + Reason(error);
    Abandon();
    return false;
}

void OutputFile::Abandon()
{
    if (fOwnsDescriptor && fDescriptor >= 0)
        close(fDescriptor);
    fDescriptor = -1;
    fOwnsDescriptor = false;
    if (fSlot >= 0)
        gTemporaries[fSlot].used = 0;
    fSlot = -1;
    if (!fTemporary.empty())
        unlinkat(fFolder, fTemporary.c_str(), 0);
    fTemporary.clear();
    if (fFolder >= 0)
        close(fFolder);
    fFolder = -1;
}

bool OutputFile::Open()
{
    if (fFailed)
        return false;
    if (fName == "-") {
        fDescriptor = STDOUT_FILENO;
        return true;
    }
    // A name of a descriptor this process already has open (/dev/stdout,
    // /dev/fd/2, /proc/self/fd/3) is written through that descriptor: it may
    // be a file the shell opened for appending, which must neither be
    // replaced nor written from its start.
    const int inherited = InheritedDescriptor(fName);
    if (inherited >= 0) {
        fDescriptor = dup(inherited);
        if (fDescriptor < 0)
            return Fail("cannot open for writing", errno);
        fOwnsDescriptor = true;
        return true;
    }
    struct stat info;
    const bool exists = stat(fName.c_str(), &info) == 0;
    if (!exists && errno != ENOENT)
        return Fail("cannot open for writing", errno);
    if (exists && S_ISDIR(info.st_mode))
        return Fail("cannot open for writing", EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        fDescriptor = open(fName.c_str(), O_WRONLY | O_CLOEXEC);
        if (fDescriptor < 0)
            return Fail("cannot open for writing", errno);
        fOwnsDescriptor = true;
        return true;
    }
    // A link to a regular file stays a link: the file it names is replaced.
    fTarget = fName;
    if (exists) {
        char resolved[PATH_MAX];
        if (realpath(fName.c_str(), resolved) == nullptr)
            return Fail("cannot open for writing", errno);
        fTarget = resolved;
    }
    // The temporary is named after the target, so that one a SIGKILL left
    // behind tells whose it is; it is made, renamed and removed through the
    // folder's descriptor, which follows the folder when it is renamed.
    const std::string folder = FolderOf(fTarget);
    fFolder = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fFolder < 0)
        return Fail("cannot create a file beside it", errno);
    const std::string base = fTarget.substr(folder.size());
    const std::string suffix = ".tilmar-unfinished-XXXXXX";
    std::string pattern = folder + (base.size() + suffix.size() <= NAME_MAX ? base : "") + suffix;
    InstallSignalHandlers();
    // The signals wait while the temporary is made and not yet known to
    // their handler, which would otherwise leave it behind.
    sigset_t signals, before;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    fDescriptor = mkostemp(pattern.data(), O_CLOEXEC);
    const int made = errno;
    if (fDescriptor >= 0) {
        fOwnsDescriptor = true;
        fTemporary = pattern.substr(folder.size());
        fSlot = RegisterTemporary(fFolder, fTemporary);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fDescriptor < 0)
        return Fail("cannot create a file beside it", made);
    if (fchmod(fDescriptor, exists ? info.st_mode & 07777 : CreationMode()) != 0)
        return Fail("cannot set the file's mode", errno);
    return true;
}

bool OutputFile::Write(std::string_view bytes)
{
    if (fFailed || fDescriptor < 0)
        return fFailed ? false : Fail("write before open", EBADF);
    while (!bytes.empty()) {
        const ssize_t written = write(fDescriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Fail("the output could not be written in full", written < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool OutputFile::Commit()
{
    if (fFailed || fDescriptor < 0)
        return fFailed ? false : Fail("commit before open", EBADF);
    if (fTemporary.empty()) {
        // A device or a stream: what write() took is gone; a regular file
        // behind standard output still reports a full disk here.
        if (fsync(fDescriptor) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
            return Fail("the output could not be written in full", errno);
        if (fOwnsDescriptor && close(fDescriptor) != 0) {
            fOwnsDescriptor = false;
            return Fail("the output could not be written in full", errno);
        }
        fOwnsDescriptor = false;
        fDescriptor = -1;
        return true;
    }
    if (fsync(fDescriptor) != 0)
        return Fail("the output could not be written in full", errno);
    const int closed = close(fDescriptor);
    fOwnsDescriptor = false;
    fDescriptor = -1;
    if (closed != 0)
        return Fail("the output could not be written in full", errno);
    if (renameat(fFolder, fTemporary.c_str(), fFolder, fTarget.substr(FolderOf(fTarget).size()).c_str()) != 0)
        return Fail("cannot put the written file in place", errno);
    fTemporary.clear();
    Abandon();
    return true;
}

OutputFileStream::Block::Block(OutputFile& file) : fFile(file), fBlock(1 << 20)
{
    setp(fBlock.data(), fBlock.data() + fBlock.size());
}

bool OutputFileStream::Block::Drain()
{
    const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(fBlock.data(), fBlock.data() + fBlock.size());
    return pending.empty() || fFile.Write(pending);
}

OutputFileStream::Block::int_type OutputFileStream::Block::overflow(int_type c)
{
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

OutputFileStream::OutputFileStream(OutputFile& file) : std::ostream(nullptr), fBlock(file)
{
    rdbuf(&fBlock);
    exceptions(std::ios::badbit);
}

bool OutputFileStream::Finish()
{
    return !bad() && fBlock.Drain();
}

} // namespace tilmar
