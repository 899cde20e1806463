/*
 * Gathers lines in memory, passes them to an output channel in large pieces, and reports errors on
 * standard error. Lines go in through AddLine, which flushes once 65536 bytes have piled up.
 * FinishLines has to come last, because a shorter remainder may still be waiting and is not
 * written when the writer goes away.
 */
#include "kit/text_output.h"

#include <cstring>

#include <unistd.h>

namespace quorvell::kit {
namespace {

constexpr std::size_t FLUSH_SIZE = 1 << 16;

}  // namespace

LineWriter StandardOutputWriter()
{
    return LineWriter{StandardOutputChannel(), {}};
}

void AddLine(LineWriter& writer, std::string_view line)
{
    if (writer.channel.state != ChannelState::Open) {
        return;
    }
    writer.pending += line;
    writer.pending += '\n';
    if (writer.pending.size() >= FLUSH_SIZE) {
        FlushLines(writer);
    }
}

void FlushLines(LineWriter& writer)
{
    // On an empty buffer size() - 1 would wrap round, and WriteLine would still add a newline.
    if (writer.pending.empty()) {
        return;
    }
    // WriteLine adds the last newline itself.
    WriteLine(writer.channel, std::string_view(writer.pending).substr(0, writer.pending.size() - 1));
    writer.pending.clear();
}

int FinishLines(LineWriter& writer, std::string_view destination)
{
    FlushLines(writer);
    if (writer.channel.state != ChannelState::Failed) {
        return 0;
    }
    std::string message = "cannot write to ";
    message += destination;
    message += ": ";
    message += std::strerror(writer.channel.error);
    if (writer.channel.leftAsItIs) {
        message += "; the file goes on past this run's last byte and was left as it is";
    }
    ReportError(message);
    return 1;
}

void ReportError(std::string_view message)
{
    std::string line = "quorvell-kit: ";
    line += message;
    WriteStandardError(line);
}

// The message gets a channel of its own, so a failed standard output does not silence it.
void WriteStandardError(std::string_view line)
{
    // Nothing more can be done if standard error fails as well.
    OutputChannel error{STDERR_FILENO, ChannelState::Open, 0};
    WriteLine(error, line);
}

}  // namespace quorvell::kit
