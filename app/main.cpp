#include <csignal>

#include "app/command_line.h"
#include "output/output_channel.h"

int main(int argc, char** argv)
{
    // A reader that closes the pipe early ends the output, not the process:
    // writes then fail with EPIPE, which the output channel treats as the end.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) would kill the process mid-line; ignored,
    // the write fails with EFBIG instead, the cut line is removed and the
    // failure reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);

    quorvell::OutputChannel standardOutput = quorvell::StandardOutputChannel();
    // The status -1 reaches the parent as 255, the low eight bits.
    return quorvell::RunCommandLine(argc, argv, standardOutput);
}
