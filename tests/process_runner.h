#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvell::testing {

enum class StdoutTarget {
    Pipe,       // captured
    DevFull,    // every write fails with ENOSPC
    Closed,     // descriptor 1 is not open
    File,       // the regular file `stdoutPath`, see there
    TcpSocket,  // one end of a loopback TCP connection, captured at the other
};

struct ProcessOptions {
    StdoutTarget stdoutTarget = StdoutTarget::Pipe;
    // With a pipe or a socket: close the reading end after this many lines
    // (-1: read to the end). A socket is closed with a reset, as a reader
    // that leaves with data unread does.
    int closeAfterLines = -1;
    // With a pipe: the write end is non-blocking, as some parents leave it.
    bool nonBlockingStdout = false;
    // With a pipe or a socket: the reader pauses this long after each read.
    int readPauseMilliseconds = 0;
    // With a file: opened for appending, or else for writing at its end
    // (at offset 0 when it is empty); never truncated.
    std::string stdoutPath;
    bool appendToFile = false;
    // With a file not appended to: written from its start, over what it holds
    // (the shell's `1<>`), instead of at its end.
    bool writeFromStart = false;
    // RLIMIT_FSIZE in bytes (0: none); SIGXFSZ is left at its default.
    uint64_t fileSizeLimit = 0;
    // Address-space limit in bytes (0: none).
    uint64_t addressSpaceLimit = 0;
    // A file read as standard input (empty: the parent's standard input).
    std::string stdinPath;
    // The file (a FIFO, say) is opened non-blocking, as some parents leave
    // standard input.
    bool nonBlockingStdin = false;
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

// Runs the quorvell executable built with AddressSanitizer, where an
// address-space limit cannot be used (the sanitizer reserves a large address
// space of its own): its heap is capped at 4 GiB instead, so that a huge list
// cannot be had, and the sanitizer's own warning of the refused allocation is
// removed from standard error.
ProcessResult RunQuorvellWithCappedSanitizerHeap(const std::vector<std::string>& arguments, ProcessOptions options);

}  // namespace quorvell::testing
