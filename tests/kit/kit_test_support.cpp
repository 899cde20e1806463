/*
 * Runs the command-line programs as child processes for tests and handles the files they work on.
 * The run helpers pass argument lists on to the process runner, one of them with an environment
 * that fixes the clock. Scratch files live in a folder that lasts as long as the object owning it.
 * Seeds are worked out backwards from the wanted draws, so a test can choose how a random run
 * begins.
 */
#include "kit/kit_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace quorvell::testing {

ProcessResult RunKit(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    std::vector<std::string> argv{QUORVELL_KIT_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, options);
}

ProcessResult RunQuorvellAt(uint32_t tickCount, const std::vector<std::string>& arguments)
{
    ProcessOptions options;
    options.environment = {std::string("LD_PRELOAD=") + QUORVELL_FIXED_CLOCK,
                           "QUORVELL_FIXED_BOOTTIME_MS=" + std::to_string(tickCount)};
    return RunQuorvell(arguments, options);
}

std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // An empty entry in PATH is skipped, since joining it to the name would give a path at the
        // root.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

TemporaryFolder::TemporaryFolder()
{
    char pattern[] = "/tmp/quorvell-kit-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made != nullptr ? made : "/tmp";
}

TemporaryFolder::~TemporaryFolder()
{
    // When mkdtemp fails, path is the shared /tmp itself, which must not be deleted.
    if (path != "/tmp") {
        RunProcess({"/bin/rm", "-rf", path});
    }
}

std::string WriteTextFile(const TemporaryFolder& folder, const std::string& name, const std::string& text)
{
    const std::string path = folder.path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string ReadTextFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

uint32_t SeedWithFirstDraws(const std::vector<int>& draws)
{
    uint32_t best = UINT32_MAX;
    for (uint32_t low = 0; low < (1u << 16); ++low) {
        // A draw is bits 16 to 30 of a state, so draws[0] fixes those bits and the 65536 low
        // halves are tried; draws must not be empty. Bit 31 stays 0, since it never reaches a
        // draw.
        uint32_t state = (static_cast<uint32_t>(draws[0]) << 16) | low;
        const uint32_t first = state;
        bool matches = true;
        for (std::size_t i = 1; i < draws.size() && matches; ++i) {
            state = state * 214013u + 2531011u;
            matches = static_cast<int>((state >> 16) & 0x7FFFu) == draws[i];
        }
        if (matches) {
            // Undo one step: multiply by the inverse of 214013 modulo 2^32
            // (Newton's iteration, each step doubling the correct low bits).
            uint32_t inverse = 214013u;
            for (int i = 0; i < 5; ++i) {
                inverse *= 2u - 214013u * inverse;
            }
            // Clearing bit 31 keeps the seed below 2^31 without changing its draws. If no low half
            // matches, best stays UINT32_MAX.
            best = std::min(best, ((first - 2531011u) * inverse) & 0x7FFFFFFFu);
        }
    }
    return best;
}

std::vector<uint32_t> SeedsWithZeroAndOne()
{
    return {SeedWithFirstDraws({0, 32767}), SeedWithFirstDraws({32767, 0})};
}

}  // namespace quorvell::testing
