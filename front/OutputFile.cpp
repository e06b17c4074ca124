#include "front/OutputFile.h"

#include "text/TextFormat.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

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
    if (!fTemporary.empty())
        unlink(fTemporary.c_str());
    fTemporary.clear();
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
    std::string pattern = FolderOf(fTarget) + ".tilmar-output-XXXXXX";
    fDescriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (fDescriptor < 0)
        return Fail("cannot create a file beside it", errno);
    fOwnsDescriptor = true;
    fTemporary = pattern;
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
    if (rename(fTemporary.c_str(), fTarget.c_str()) != 0)
        return Fail("cannot put the written file in place", errno);
    fTemporary.clear();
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
