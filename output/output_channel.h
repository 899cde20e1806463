#pragma once

#include <string_view>

namespace quorvell {

enum class ChannelState {
    Open,        // every line so far was written whole
    ReaderGone,  // the reader closed its end (a broken pipe, a reset connection): not an error
    Failed,      // a write failed for any other reason; `error` holds errno
};

// A destination for lines of text: a file descriptor and what became of the
// writes to it. Once a channel is no longer open, later lines are dropped.
struct OutputChannel {
    int fd = 1;
    ChannelState state = ChannelState::Open;
    int error = 0;
    // After a failed write to a regular file that goes on past the last byte
    // written (opened without truncating, over earlier text): the bytes past
    // that point are not this run's, so the file was left as it is.
    bool leftAsItIs = false;
};

OutputChannel StandardOutputChannel();

// Writes `text` and one "\n" to the channel and hands them to the operating
// system at once (nothing is buffered); a non-blocking descriptor that is full
// is waited on. Does nothing when the channel is not open; a failed write
// closes it, and when the channel is a regular file, the part of the line
// that was written is cut off again (for `text` of several lines, the part
// after its last whole line), unless the file goes on past it. Never
// allocates.
void WriteLine(OutputChannel& channel, std::string_view text);

// When the channel failed, writes one line on standard error naming the
// cause, and saying so when the file was left as it is. Never allocates.
void ReportWriteFailure(const OutputChannel& channel);

}  // namespace quorvell
