#include <string>

#include "kit/kit_commands.h"
#include "kit/point_reader.h"
#include "kit/progress_bar.h"
#include "kit/seed_search.h"
#include "kit/text_output.h"

namespace quorvell::kit {
namespace {

// The ranges a list may have been made in: the one given or declared; else
// [-1, 1] when a coordinate is negative, and both otherwise (a short list
// over [-1, 1] may hold no negative coordinate).
std::vector<TableRange> RangesToTry(const ReadResult& read)
{
    if (read.rangeDeclared) {
        return {read.list.range};
    }
    for (const double value : read.list.coordinates) {
        if (value < 0.0) {
            return {TableRange::Signed};
        }
    }
    return {TableRange::Unit, TableRange::Signed};
}

std::string MatchesShown(const SeedSearch& search, bool bothRanges)
{
    std::string shown;
    for (const SeedMatch& match : search.first) {
        shown += shown.empty() ? "" : ", ";
        shown += std::to_string(match.seed);
        if (bothRanges && match.range == TableRange::Signed) {
            shown += " (--range signed)";
        }
    }
    if (search.count > search.first.size()) {
        shown += ", ...";
    }
    return shown;
}

}  // namespace

int RunSeed(const SeedOptions& options)
{
    ReadOptions readOptions = options.list.read;
    readOptions.eitherRange = true;
    const ReadResult read = ReadPointListFile(options.list.input, readOptions);
    if (!read.error.empty()) {
        ReportError(read.error);
        return STATUS_BAD_INPUT;
    }
    const std::vector<TableRange> ranges = RangesToTry(read);
    ProgressBar bar = StartProgress("checking");
    const SeedSearch search = FindSeeds(read.list, ranges, [&](double done) { ShowProgress(bar, done); });
    EndProgress(bar);
    if (search.outOfMemory) {
        ReportError("not enough memory to check the run of seed " + std::to_string(search.uncheckedSeed) +
                    " against the list");
        return STATUS_BAD_INPUT;
    }
    if (search.count == 0) {
        ReportError("no seed produces this list");
        return STATUS_BAD_INPUT;
    }
    if (search.count > 1) {
        ReportError(std::to_string(search.count) +
                    " seeds produce this list; it is too short to tell them apart: " +
                    MatchesShown(search, ranges.size() > 1));
        return STATUS_BAD_INPUT;
    }
    LineWriter writer = StandardOutputWriter();
    AddLine(writer, std::to_string(search.first.front().seed));
    return FinishLines(writer, "standard output");
}

}  // namespace quorvell::kit
