#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvell::kit {

// A bar on standard error for work that runs longer than about a second,
// drawn only when standard error is a terminal.
struct ProgressBar {
    bool enabled = false;
    bool shown = false;
    int percent = -1;  // the last one drawn
    std::chrono::steady_clock::time_point start;
    std::string label;
};

ProgressBar StartProgress(std::string_view label);

// Draws the bar at `fraction` (0 to 1) once a second has passed.
void ShowProgress(ProgressBar& bar, double fraction);

// Clears the bar's line, if it was drawn.
void EndProgress(ProgressBar& bar);

}  // namespace quorvell::kit
