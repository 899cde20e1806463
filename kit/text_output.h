#pragma once

#include <string>
#include <string_view>

#include "output/output_channel.h"

namespace quorvell::kit {

// Lines gathered into large writes: a table of a million points is a few
// hundred writes, not a million. The bytes are those of one WriteLine per
// line.
struct LineWriter {
    OutputChannel channel;
    std::string pending;  // whole lines, each ending in "\n"
};

LineWriter StandardOutputWriter();

void AddLine(LineWriter& writer, std::string_view line);

// Hands every gathered line to the channel.
void FlushLines(LineWriter& writer);

// Flushes, then turns the channel's state into the exit status: 0 when every
// line was written or the reader closed the pipe (a quiet end), 1 after a
// failed write, reported on standard error naming `destination`. A regular
// file that could not take every line (a full disk, a file-size limit) ends
// with the last whole line written.
int FinishLines(LineWriter& writer, std::string_view destination);

// One line on standard error: "quorvell-kit: <message>".
void ReportError(std::string_view message);

// One line on standard error as it is.
void WriteStandardError(std::string_view line);

}  // namespace quorvell::kit
