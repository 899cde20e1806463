#include "output/output_channel.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

namespace quorvell {
namespace {

// Writes every byte, resuming after partial writes and interruptions.
// Returns 0 on success, otherwise the errno of the failed write.
int WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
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
    char small[256];
    std::string large;
    const char* line = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\n';
    } else {
        large.assign(text);
        large.push_back('\n');
        line = large.data();
    }
    const int error = WriteAll(channel.fd, line, text.size() + 1);
    if (error == EPIPE) {
        channel.state = ChannelState::ReaderGone;
    } else if (error != 0) {
        channel.state = ChannelState::Failed;
        channel.error = error;
    }
}

void ReportWriteFailure(const OutputChannel& channel)
{
    if (channel.state != ChannelState::Failed) {
        return;
    }
    std::string message = "quorvell: cannot write to standard output: ";
    message += std::strerror(channel.error);
    message += '\n';
    // Nothing more can be done if standard error fails as well.
    (void)WriteAll(STDERR_FILENO, message.data(), message.size());
}

}  // namespace quorvell
