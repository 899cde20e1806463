#pragma once

#include <cstdint>
#include <string_view>

#include "output/output_channel.h"

namespace quorvell {

// Every run ends here once its output is done, whichever way it went: the
// usage text, an argument message, the count limit, no memory, or the list.
// When standard output failed, that is said on standard error and the run
// ends with -1; otherwise with `status` (a reader that left early is no
// failure). Allocates nothing, so that it holds when memory has run out.
inline int32_t EndRun(const OutputChannel& channel, int32_t status)
{
    if (channel.state == ChannelState::Failed) {
        ReportWriteFailure(channel);
        return -1;
    }
    return status;
}

// A run that fails with a one-line message.
inline int32_t FailWith(OutputChannel& channel, std::string_view message)
{
    WriteLine(channel, message);
    return EndRun(channel, -1);
}

}  // namespace quorvell
