/*
 * Turns the arrays into one generated C++ source plus an include file for each array, compiles it
 * in a temporary folder and runs the result. Each check in the generated main returns its own
 * number, so the exit code alone tells which one failed. Compile errors and failed checks both
 * come back as text.
 */
#include "array_compile_check.h"

#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "process_runner.h"

namespace quorvell::testing {

std::string CompileAndRunArrays(const std::vector<GeneratedArray>& arrays)
{
    // mkdtemp replaces the X's in place, so this must be a writable array; the returned pointer
    // points into it.
    char directoryTemplate[] = "/tmp/quorvell-compile-XXXXXX";
    const char* directory = mkdtemp(directoryTemplate);
    if (directory == nullptr) {
        return "cannot make a temporary folder";
    }
    const std::string base = directory;

    // The includer defines the vector types.
    std::string program =
        "struct VEC2 { float x, y; VEC2(float a, float b) : x(a), y(b) {} };\n"
        "struct VEC3 { float x, y, z; VEC3(float a, float b, float c) : x(a), y(b), z(c) {} };\n";
    std::string checks;
    // Numbers start at 1 because 0 means success: if the first array has a condition it takes 1
    // and 2, and the next array starts at 3.
    int check = 0;
    for (const GeneratedArray& array : arrays) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the compiler reads it.
        std::ofstream(base + "/" + array.name + ".inc") << array.text;
        program += "namespace " + array.name + " {\n#include \"" + array.name + ".inc\"\n}\n";
        const std::string rows =
            "sizeof " + array.name + "::PoissonDisc / sizeof " + array.name + "::PoissonDisc[0]";
        checks += "    if (" + rows + " != " + array.name + "::POISSON_DISC_COUNT || " + array.name +
                  "::POISSON_DISC_COUNT != " + std::to_string(array.count) + ") return " + std::to_string(++check) +
                  ";\n";
        // The block confines the using directive, so a condition can name its array unqualified
        // without clashing with the other arrays' same names.
        if (!array.condition.empty()) {
            checks += "    { using namespace " + array.name + "; if (!(" + array.condition + ")) return " +
                      std::to_string(++check) + "; }\n";
        }
    }
    program += "int main()\n{\n" + checks + "    return 0;\n}\n";
    std::ofstream(base + "/main.cpp") << program;

    std::string failure;
    const ProcessResult compiled = RunProcess(
        {QUORVELL_CXX_COMPILER, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-o", base + "/check", base + "/main.cpp"});
    if (compiled.exitCode != 0) {
        failure = "the arrays do not compile:\n" + compiled.err;
    } else {
        const ProcessResult ran = RunProcess({base + "/check"});
        if (ran.exitCode != 0) {
            failure = "check " + std::to_string(ran.exitCode) + " of the compiled program failed";
        }
    }
    // Both outcomes fall through to here rather than returning early, so the folder is removed
    // after a failure too.
    std::system(("rm -rf '" + base + "'").c_str());
    return failure;
}

}  // namespace quorvell::testing
