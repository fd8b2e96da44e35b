// Runs a fuzz target once over every file of the folders (or files) given on
// the command line, for builds without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target linked with this main; the name and C linkage are the ones libFuzzer
// calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
// Answers 1 only for a file that cannot be opened. The target's own result is ignored: a bad input
// shows itself by ending the process.
int RunFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Printed before the target runs, so after a crash the last line names the input that caused
    // it.
    std::fprintf(stderr, "%s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    int failures = 0;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg = argv[i];
        std::error_code ec;
        // With ec given, a missing path answers false instead of throwing; it then goes to
        // RunFile, which reports it and counts a failure.
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            // Directory order is unspecified; sorting makes each replay run in the same order.
            std::sort(files.begin(), files.end());
            for (const auto& file : files) failures += RunFile(file), ++runs;
        } else {
            failures += RunFile(arg);
            ++runs;
        }
    }
    std::fprintf(stderr, "%d inputs run\n", runs);
    // No inputs at all is a failure too, so an empty folder cannot pass for a good run.
    return failures == 0 && runs > 0 ? 0 : 1;
}
