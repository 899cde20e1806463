#pragma once

#include <cstdint>

namespace quorvell {

// How the point list is printed; chosen by the third command-line argument.
enum class OutputFormat : int32_t {
    SpaceSeparated = 0,
    CommaSeparated = 1,
    CppCode = 2,
};

}  // namespace quorvell
