/*
 * Runs a program in a forked child and gathers what it writes and how it ends. RunProcess makes
 * the channels before the fork; the child arranges its descriptors, signals, limits and
 * environment and then becomes the program, while the parent polls both streams until it is done
 * with them or the deadline passes, and only then reaps the child. Both quorvell helpers end in
 * RunProcess and differ in the arguments and environment they add.
 */
#include "process_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvell::testing {
namespace {

[[noreturn]] void RunChild(const std::vector<std::string>& argv, const ProcessOptions& options, int outWrite,
                           int errWrite)
{
    if (options.stdoutTarget == StdoutTarget::Pipe || options.stdoutTarget == StdoutTarget::TcpSocket) {
        // The pipe and socket ends are close-on-exec, but dup2 makes descriptor 1 without that
        // flag, so this copy outlives execv.
        dup2(outWrite, STDOUT_FILENO);
        if (options.nonBlockingStdout) {
            fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        }
    } else if (options.stdoutTarget == StdoutTarget::DevFull) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        close(full);
    } else if (options.stdoutTarget == StdoutTarget::File) {
        const int file = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | (options.appendToFile ? O_APPEND : 0), 0644);
        // Moves the offset to the end once, whereas O_APPEND moves it before every write; with
        // writeFromStart it stays at 0.
        if (!options.appendToFile && !options.writeFromStart) {
            lseek(file, 0, SEEK_END);
        }
        dup2(file, STDOUT_FILENO);
        close(file);
    } else {
        close(STDOUT_FILENO);
    }
    dup2(errWrite, STDERR_FILENO);
    if (!options.stdinPath.empty()) {
        const int input = open(options.stdinPath.c_str(), O_RDONLY | (options.nonBlockingStdin ? O_NONBLOCK : 0));
        dup2(input, STDIN_FILENO);
        close(input);
    }
    close(outWrite);
    close(errWrite);

    // A signal that the parent ignores would stay ignored across execv, so both are put back
    // before it.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.addressSpaceLimit != 0) {
        const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (options.fileSizeLimit != 0) {
        const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& entry : options.environment) {
        // putenv keeps the pointer and not a copy, so the strings must live until execv; a later
        // entry replaces an earlier one of the same name.
        putenv(const_cast<char*>(entry.c_str()));
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    execv(arguments[0], arguments.data());
    // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers copied
    // from the parent, which could otherwise be flushed twice.
    _exit(127);
}

// Both ends of a loopback TCP connection: [0] the reader's, [1] the writer's.
bool ConnectOverLoopback(int ends[2])
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the kernel chooses a free one; getsockname then writes it into the
    // address that connect uses.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool connected = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(listener, 1) == 0 &&
                     getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ends[0] = connected ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    // The listen backlog lets connect finish before accept4 is called, so one thread can make both
    // ends.
    connected = connected && ends[0] >= 0 &&
                connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ends[1] = connected ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (listener >= 0) {
        close(listener);
    }
    return connected && ends[1] >= 0;
}

// Closes the reading end of a socket so that the writer's next write fails
// with ECONNRESET: closing with data unread sends a reset, and a zero linger
// time makes sure of it even if nothing happens to be queued just then.
void CloseWithReset(int fd)
{
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

int CountNewlines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
{
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    const bool overTcp = options.stdoutTarget == StdoutTarget::TcpSocket;
    // An output pipe is made even for targets that do not use it; its read end then just reports
    // end of file once the child has closed its copy.
    if ((overTcp ? !ConnectOverLoopback(outPipe) : pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "<pipe failed>";
        return result;
    }
    // A small pipe makes a reader that stops early be felt at once.
    if (!overTcp) {
        fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
    }

    const pid_t pid = fork();
    if (pid == 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        RunChild(argv, options, outPipe[1], errPipe[1]);
    }
    // The parent must give up its write ends, or its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int outFd = outPipe[0];
    int errFd = errPipe[0];
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        // poll skips a negative descriptor and sets its revents to 0, so a finished stream drops
        // out by being -1.
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        int* ends[2] = {&outFd, &errFd};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (*ends[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(*ends[i], buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
            // The count is taken after a whole chunk is stored, so result.out may hold more lines
            // than asked for; a limit of 0 stops at the first read.
            const bool stopReading =
                i == 0 && options.closeAfterLines >= 0 && CountNewlines(result.out) >= options.closeAfterLines;
            if (got <= 0 || stopReading) {
                if (overTcp && i == 0) {
                    CloseWithReset(*ends[i]);
                } else {
                    close(*ends[i]);
                }
                *ends[i] = -1;
            } else if (i == 0 && options.readPauseMilliseconds > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(options.readPauseMilliseconds));
            }
        }
    }
    if (outFd >= 0) {
        close(outFd);
    }
    if (errFd >= 0) {
        close(errFd);
    }

    int status = 0;
    for (;;) {
        // Both streams can end before the process does, so it is polled for until the same
        // deadline instead of waited for without limit.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        // A run that timed out while reading has still had one waitpid by now, so a child already
        // dead keeps its own status. SIGKILL cannot be caught, so the blocking waitpid after it
        // returns.
        if (result.timedOut || std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult RunQuorvell(const std::vector<std::string>& arguments, const ProcessOptions& options)
{
    std::vector<std::string> argv{QUORVELL_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, options);
}

ProcessResult RunQuorvellWithCappedSanitizerHeap(const std::vector<std::string>& arguments, ProcessOptions options)
{
    // Added last, this entry replaces an ASAN_OPTIONS already in the environment. With
    // allocator_may_return_null a refused malloc returns null instead of ending the program.
    options.environment.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=4096");
    ProcessResult result = RunQuorvell(arguments, options);
    // "==pid==WARNING: AddressSanitizer failed to allocate ..."
    result.err = std::regex_replace(
        result.err, std::regex("==[0-9]+==WARNING: AddressSanitizer failed to allocate [^\\n]*\\n"), "");
    return result;
}

}  // namespace quorvell::testing
