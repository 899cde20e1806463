#pragma once

namespace quorvell::testing {

// The usage text, written for any number of arguments but three.
inline const char* const USAGE_TEXT =
    "Skadnia:\n"
    "  Quorvell <d> <c> <f>\n"
    "\n"
    "  d  Ile wymiarow: 1, 2, 3\n"
    "  c  Ile punktow wygenerowac przyrostowo\n"
    "  f  Format: space-separated, comma-separated, cpp-code\n";

}  // namespace quorvell::testing
