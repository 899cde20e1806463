#include <string>

#include "kit/kit_commands.h"
#include "kit/point_reader.h"
#include "kit/progress_bar.h"
#include "kit/seed_search.h"
#include "kit/text_output.h"

namespace quorvell::kit {

int RunSeed(const SeedOptions& options)
{
    const ReadResult read = ReadPointListFile(options.input);
    if (!read.error.empty()) {
        ReportError(read.error);
        return STATUS_BAD_INPUT;
    }
    ProgressBar bar = StartProgress("checking");
    const std::optional<uint32_t> seed = FindSeed(read.list, [&](double done) { ShowProgress(bar, done); });
    EndProgress(bar);
    if (!seed) {
        ReportError("no seed produces this list");
        return STATUS_BAD_INPUT;
    }
    LineWriter writer = StandardOutputWriter();
    AddLine(writer, std::to_string(*seed));
    return FinishLines(writer, "standard output");
}

}  // namespace quorvell::kit
