#pragma once

#include <string>
#include <vector>

namespace quorvell::testing {

// One array definition as the program writes it in the code format.
struct GeneratedArray {
    std::string name;       // a C++ identifier, unique among the arrays
    std::string text;       // the whole output of the run
    int count = 0;          // the requested count
    std::string condition;  // an extra C++ condition on the array, or empty
};

// Compiles the arrays, each in a namespace of its name, into one program with
// the real compiler (warnings as errors) and runs it. The program checks, for
// each array, that POISSON_DISC_COUNT equals both the number of rows and the
// requested count, and the extra condition. Returns an empty text when it
// compiled and every check held, otherwise what went wrong.
std::string CompileAndRunArrays(const std::vector<GeneratedArray>& arrays);

}  // namespace quorvell::testing
