// Feeds every file of the given corpus directories (or the given files) to a
// fuzz target's LLVMFuzzerTestOneInput, once each, in name order. Built with
// the ordinary compiler, with or without the sanitizers, it replays the
// corpora in the test suite so that an input that once broke the program is
// run again on every change. A failed check aborts, naming the input first.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(argv[i]);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }

    // Read first: a target may change the working directory.
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 1;
        }
        inputs.emplace_back(file.string(), std::string(std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>()));
    }
    for (const auto& [name, content] : inputs) {
        std::printf("%s\n", name.c_str());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
