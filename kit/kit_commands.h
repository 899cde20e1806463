#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/point_reader.h"
#include "kit/shape_choice.h"
#include "kit/table_languages.h"

namespace quorvell::kit {

// Exit statuses of quorvell-kit.
inline constexpr int STATUS_OK = 0;
inline constexpr int STATUS_BAD_INPUT = 1;  // also a failed write or no memory
inline constexpr int STATUS_BAD_USAGE = 2;

struct TableOptions {
    int dimension = 2;
    int32_t count = 0;
    std::optional<uint32_t> seed;   // none: a random seed from the operating system
    std::optional<uint32_t> frame;  // instead of a seed: FrameSeed(frame)
    TableLanguage language = TableLanguage::Text;
    TableRange range = TableRange::Unit;
    ShapeChoice shape;
    std::optional<std::string> name;
    Progression progression = Progression::Classic;
};

// The list a subcommand reads: a file or "-", and how to read it.
struct ListInput {
    std::string input = "-";
    ReadOptions read;
};

struct ReportOptions {
    ListInput list;
    ShapeChoice shape;  // none: the shape the list names (a table's comment), else the cube
    std::optional<std::string> svgPath;
    // The coverage is measured for the rows with n up to this; none: up to
    // DefaultCoverageUpTo(dimension). 0 measures no row, SIZE_MAX every row.
    std::optional<std::size_t> coverageUpTo;
};

struct SeedOptions {
    ListInput list;
    ShapeChoice shape;  // none: every shape that the list's dimension and values allow
};

struct FormatOptions {
    ListInput list;
    TableLanguage language = TableLanguage::Text;
    std::optional<std::string> name;
};

// The subcommands, after their arguments were parsed; each returns the exit status.
int RunTable(const TableOptions& options);
int RunReport(const ReportOptions& options);
int RunSeed(const SeedOptions& options);
int RunFormat(const FormatOptions& options);

}  // namespace quorvell::kit
