#pragma once

#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "output/output_channel.h"

namespace quorvell::testing {

// Runs `write` against a channel on an in-memory file and returns every byte
// that reached the file.
template <typename Write>
std::string CaptureOutput(Write&& write)
{
    const int fd = memfd_create("quorvell-output", 0);
    if (fd < 0) {
        return "<memfd_create failed>";
    }
    OutputChannel channel{fd, ChannelState::Open, 0};
    std::forward<Write>(write)(channel);
    std::string bytes;
    char buffer[65536];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    close(fd);
    return bytes;
}

}  // namespace quorvell::testing
