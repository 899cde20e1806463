#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvell::testing {

enum class StdoutTarget {
    Pipe,     // captured
    DevFull,  // every write fails with ENOSPC
    Closed,   // descriptor 1 is not open
};

struct ProcessOptions {
    StdoutTarget stdoutTarget = StdoutTarget::Pipe;
    // With a pipe: close its read end after this many lines (-1: read to the end).
    int closeAfterLines = -1;
    // Address-space limit in bytes (0: none).
    uint64_t addressSpaceLimit = 0;
    // A file read as standard input (empty: the parent's standard input).
    std::string stdinPath;
    // "NAME=value" entries added to the child's environment.
    std::vector<std::string> environment;
    int timeoutSeconds = 300;
};

struct ProcessResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // the status when the process exited
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool timedOut = false;
};

// Runs a program (argv[0] is its path) with the SIGPIPE action reset to the
// default and core dumps off, and waits for it at most the timeout.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Runs the quorvell executable with the given arguments.
ProcessResult RunQuorvell(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

}  // namespace quorvell::testing
