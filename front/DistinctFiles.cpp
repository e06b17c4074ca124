/*
 * Reduces each name of a run to the file it stands for, then looks for two that are one. FileClash
 * finds all identities first, then compares each output with the inputs and with the outputs
 * before it; the first match becomes the message. The identities come from the file system at the
 * time of the call, so the answer holds for the files as they are then.
 */
#include "front/DistinctFiles.h"

#include "text/TextFormat.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tilmar {

namespace {

// What a name stands for: an existing regular file by its device and inode,
// a name that does not exist yet by its resolved path. Devices, pipes and
// folders are nobody's data: they never clash.
struct Identity {
    enum Kind { None, File, Path } kind = None;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    bool operator==(const Identity& other) const
    {
        // None equals nothing, not even itself, so two outputs to one device do not clash.
        if (kind != other.kind || kind == None)
            return false;
        return kind == File ? device == other.device && inode == other.inode : path == other.path;
    }
};

Identity IdentityOf(const std::string& name, bool input)
{
    Identity identity;
    struct stat info;
    // For - as an input the open descriptor is examined, which finds a file the shell redirected;
    // as an output - counts as not existing and ends up as None.
    const bool exists = name == "-" ? input && fstat(STDIN_FILENO, &info) == 0 : stat(name.c_str(), &info) == 0;
    if (exists) {
        if (S_ISREG(info.st_mode)) {
            identity.kind = Identity::File;
            identity.device = info.st_dev;
            identity.inode = info.st_ino;
        }
        return identity;
    }
    // An input that does not exist has no data to lose, so it stays None.
    if (input || name == "-")
        return identity;
    // A new file: its folder resolved, and its own name.
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char resolved[PATH_MAX];
    // Without a folder that resolves there is no path to compare, and the name matches nothing.
    if (realpath(folder.c_str(), resolved) == nullptr)
        return identity;
    identity.kind = Identity::Path;
    // For new.csv and ./new.csv the folder is . both times, so both give one path.
    identity.path = std::string(resolved) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
    return identity;
}

std::string Shown(const RunFile& file, bool input)
{
    if (file.name == "-")
        return input ? "standard input" : "standard output";
    return ShowBytes(file.name, 200);
}

} // namespace

std::string FileClash(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs)
{
    std::vector<Identity> in, out;
    for (const RunFile& file : inputs)
        in.push_back(IdentityOf(file.name, true));
    for (const RunFile& file : outputs)
        out.push_back(IdentityOf(file.name, false));
    for (size_t o = 0; o < outputs.size(); ++o) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (!(out[o] == in[i]))
                continue;
            const std::string input =
                inputs[i].name == "-" ? "standard input" : inputs[i].option + " " + Shown(inputs[i], true);
            return outputs[o].option + " " + Shown(outputs[o], false) + " names the same file as " + input +
                   ": the output would replace the data it is made from; give it another name";
        }
        // Looking at earlier outputs is enough: each pair is met once, and no output meets itself.
        for (size_t p = 0; p < o; ++p) {
            if (!(out[o] == out[p]))
                continue;
            if (outputs[o].name == outputs[p].name)
                return outputs[p].option + " and " + outputs[o].option + " name the same file, " +
                       Shown(outputs[o], false) + "; give each its own";
            return outputs[p].option + " " + Shown(outputs[p], false) + " and " + outputs[o].option + " " +
                   Shown(outputs[o], false) + " name the same file; give each its own";
        }
    }
    return "";
}

} // namespace tilmar
