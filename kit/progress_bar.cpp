/*
 * Keeps a percentage bar on one terminal line, rewritten in place after a carriage return, with
 * its state handed from StartProgress through repeated ShowProgress calls to EndProgress, which
 * erases it.
 */
#include "kit/progress_bar.h"

#include <algorithm>

#include <unistd.h>


namespace quorvell::kit {
namespace {

void WriteError(std::string_view text)
{
    // A bar that cannot be drawn is no failure of the run.
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}

}  // namespace

ProgressBar StartProgress(std::string_view label)
{
    ProgressBar bar;
    bar.enabled = ::isatty(STDERR_FILENO) == 1;
    bar.start = std::chrono::steady_clock::now();
    bar.label = label;
    return bar;
}

void ShowProgress(ProgressBar& bar, double fraction)
{
    if (!bar.enabled) {
        return;
    }
    // The wait holds only until the first drawing, so work that ends sooner leaves no trace.
    if (!bar.shown && std::chrono::steady_clock::now() - bar.start < std::chrono::seconds(1)) {
        return;
    }
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    // Frequent calls cost a write only when the whole percent changes.
    if (percent == bar.percent) {
        return;
    }
    bar.shown = true;
    bar.percent = percent;
    constexpr int WIDTH = 40;
    // Rounded down: 33 percent fills 33 * 40 / 100 = 13 cells and leaves 27 blank.
    const int filled = percent * WIDTH / 100;
    std::string line = "\r" + bar.label + " [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(WIDTH - filled), ' ');
    line += "] " + std::to_string(percent) + "%";
    WriteError(line);
}

void EndProgress(ProgressBar& bar)
{
    if (bar.shown) {
        WriteError("\r\033[K");
        bar.shown = false;
    }
}

}  // namespace quorvell::kit
