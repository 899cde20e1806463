#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process_runner.h"

namespace quorvell::testing {

// Runs the quorvell-kit executable with the given arguments.
ProcessResult RunKit(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

// Runs `quorvell` with its tick count fixed at `tickCount` (the preloaded clock).
ProcessResult RunQuorvellAt(uint32_t tickCount, const std::vector<std::string>& arguments);

// The full path of a program found on PATH, or empty.
std::string FindTool(const std::string& name);

// A fresh folder, removed with everything in it at the end of its scope.
struct TemporaryFolder {
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string path;
};

// Writes `text` to the file `name` in the folder; returns its path.
std::string WriteTextFile(const TemporaryFolder& folder, const std::string& name, const std::string& text);
std::string ReadTextFile(const std::string& path);

// The smallest seed below 2^31 whose run begins with these draws (each 0 to
// 32767), found by stepping the random source back from its first state.
uint32_t SeedWithFirstDraws(const std::vector<int>& draws);

// Seeds whose sets begin with the coordinates 0 and 1 (the point (0, 1, ...))
// and 1 and 0: between them, every set of every count holds a 0 and a 1.
std::vector<uint32_t> SeedsWithZeroAndOne();

}  // namespace quorvell::testing
