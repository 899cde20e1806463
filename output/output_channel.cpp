#include "output/output_channel.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "output/line_text.h"

namespace quorvell {
namespace {

// What became of writing a run of bytes: 0 or the errno of the write that
// failed, and how many bytes reached the descriptor before it.
struct WriteResult {
    int error = 0;
    std::size_t written = 0;
};

// Waits until the descriptor takes bytes again. A parent may leave
// O_NONBLOCK set on the descriptor it hands over; a full pipe or socket then
// refuses writes with EAGAIN instead of blocking, and nothing is lost by
// waiting as a blocking write would. Returns 0, or the errno of the failure.
int AwaitWritable(int fd)
{
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // POLLERR and POLLHUP are left to the next write, which names the cause.
        return (entry.revents & POLLNVAL) != 0 ? EBADF : 0;
    }
}

// Writes the two pieces whole, in one write where the system takes them so,
// resuming after partial writes, interruptions and full non-blocking
// descriptors.
WriteResult WriteAll(int fd, std::string_view first, std::string_view second)
{
    WriteResult result;
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    iovec* next = pieces;
    int left = 2;
    for (;;) {
        while (left > 0 && next->iov_len == 0) {
            ++next;
            --left;
        }
        if (left == 0) {
            return result;
        }
        const ssize_t written = ::writev(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                result.error = AwaitWritable(fd);
                if (result.error != 0) {
                    return result;
                }
                continue;
            }
            result.error = errno;
            return result;
        }
        if (written == 0) {
            result.error = EIO;
            return result;
        }
        result.written += static_cast<std::size_t>(written);
        for (std::size_t done = static_cast<std::size_t>(written); done > 0;) {
            const std::size_t taken = done < next->iov_len ? done : next->iov_len;
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            done -= taken;
            if (next->iov_len == 0 && done > 0) {
                ++next;
                --left;
            }
        }
    }
}

// After a write was only partly done to a regular file (a full disk, a
// file-size limit), cuts the file back to the end of the last whole line of
// `text` that was written, so that the file ends with a whole line: a cut line
// could read as a point with a wrong coordinate. The write began `written`
// bytes before the file offset; this holds also for a file opened for
// appending, whose offset follows each write to the end.
//
// Only bytes of this run are cut. A file opened for writing without being
// truncated (the shell's `1<>`) may go on past the offset with earlier text
// that is not this run's to remove: such a file is left as it is, and false
// returned so that the report can say so.
bool RemovePartialLine(int fd, std::string_view text, std::size_t written)
{
    struct stat status{};
    if (written == 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return true;
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end < 0 || static_cast<std::size_t>(end) < written) {
        return true;
    }
    if (status.st_size > end) {
        return false;
    }
    // A write that fails never reaches the final newline after `text`, so
    // the written bytes are a prefix of `text`.
    const std::string_view done = text.substr(0, written < text.size() ? written : text.size());
    const std::size_t lastNewline = done.rfind('\n');
    const std::size_t kept = lastNewline == std::string_view::npos ? 0 : lastNewline + 1;
    // Nothing more can be done if this fails too; the write failure is reported.
    (void)::ftruncate(fd, end - static_cast<off_t>(written - kept));
    return true;
}

// EPIPE from a pipe or socket whose reader has gone, ECONNRESET from a TCP
// reader that closed with data unread: either way nobody is reading.
bool ReaderHasGone(int error)
{
    return error == EPIPE || error == ECONNRESET;
}

}  // namespace

OutputChannel StandardOutputChannel()
{
    return OutputChannel{STDOUT_FILENO, ChannelState::Open, 0};
}

void WriteLine(OutputChannel& channel, std::string_view text)
{
    if (channel.state != ChannelState::Open) {
        return;
    }
    // Text and newline go out in one write, so a line is never split by us.
    const WriteResult result = WriteAll(channel.fd, text, "\n");
    if (result.error == 0) {
        return;
    }
    if (ReaderHasGone(result.error)) {
        channel.state = ChannelState::ReaderGone;
        return;
    }
    channel.leftAsItIs = !RemovePartialLine(channel.fd, text, result.written);
    channel.state = ChannelState::Failed;
    channel.error = result.error;
}

void ReportWriteFailure(const OutputChannel& channel)
{
    if (channel.state != ChannelState::Failed) {
        return;
    }
    // The message is built in place and the description taken untranslated
    // (the program never sets a locale, so strerror would give the same text):
    // the report must get out when memory has run out as well.
    LineText message;
    Append(message, "quorvell: cannot write to standard output: ");
    const char* description = strerrordesc_np(channel.error);
    if (description != nullptr) {
        Append(message, description);
    } else {
        Append(message, "Unknown error ");
        AppendInteger(message, channel.error);
    }
    // Nothing more can be done if standard error fails as well.
    const std::string_view end =
        channel.leftAsItIs ? "; the file goes on past this run's last byte and was left as it is\n" : "\n";
    (void)WriteAll(STDERR_FILENO, message.View(), end);
}

}  // namespace quorvell
