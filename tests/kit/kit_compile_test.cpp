// Every table compiles: GLSL and HLSL with glslangValidator (Khronos'
// reference front end; HLSL through its HLSL front end), WGSL with the WGSL
// front end of the npm package wgsl_reflect (which also evaluates the
// constant, so its floats are compared bit for bit) and with Chromium's WGSL
// compiler through headless WebGPU, C++ and Metal with g++
// and clang++ (Metal through a small header that gives its vector types to
// C++), JSON with JavaScript's JSON.parse. For each language, dimension and
// range, counts 1 and 64, with seeds whose sets hold a 0 and a 1.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

#include "kit/generated_set.h"
#include "kit/kit_test_support.h"

namespace quorvell::testing {
namespace {

struct Table {
    std::string id;  // unique, a C++ identifier
    int dimension = 0;
    int count = 0;
    bool signedRange = false;
    std::string name;       // the array's name
    std::string countName;  // its count constant
    std::string text;
    std::vector<float> values;
};

// The tables of one language: 3 dimensions x 2 ranges x counts 1 and 64 x
// 2 seeds; the second seed's tables carry the name Taps.
std::vector<Table> MakeTables(const std::string& language)
{
    std::vector<Table> tables;
    const std::vector<uint32_t> seeds = SeedsWithZeroAndOne();
    for (int dimension = 1; dimension <= 3; ++dimension) {
        for (const bool signedRange : {false, true}) {
            for (const int count : {1, 64}) {
                for (std::size_t s = 0; s < seeds.size(); ++s) {
                    Table table;
                    table.dimension = dimension;
                    table.count = count;
                    table.signedRange = signedRange;
                    table.id = std::string(signedRange ? "s" : "u") + std::to_string(dimension);
                    table.id += '_';
                    table.id += std::to_string(count);
                    table.id += '_';
                    table.id += std::to_string(s);
                    std::vector<std::string> arguments = {"table",  std::to_string(dimension), std::to_string(count),
                                                          "--seed", std::to_string(seeds[s]),  "--lang",
                                                          language, "--range", signedRange ? "signed" : "unit"};
                    table.name = s == 1 ? "Taps" : "PoissonDisc";
                    table.countName = s == 1 ? "TAPS_COUNT" : "POISSON_DISC_COUNT";
                    if (s == 1 && language != "json") {
                        arguments.insert(arguments.end(), {"--name", "Taps"});
                    }
                    const ProcessResult run = RunKit(arguments);
                    EXPECT_EQ(run.exitCode, 0) << run.err;
                    table.text = run.out;
                    const kit::GeneratedSet set =
                        kit::GenerateSet(seeds[s], dimension, static_cast<std::size_t>(count));
                    table.values.assign(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
                    if (signedRange) {
                        for (float& value : table.values) {
                            value = 2.0f * value - 1.0f;
                        }
                    }
                    tables.push_back(table);
                }
            }
        }
    }
    return tables;
}

const char* Swizzle(int dimension)
{
    return dimension == 1 ? "x" : (dimension == 2 ? "xy" : "xyz");
}

std::string Joined(const ProcessResult& run)
{
    return run.out + run.err;
}

TEST(KitCompile, GlslWithGlslang)
{
    const std::string glslang = FindTool("glslangValidator");
    if (glslang.empty()) {
        GTEST_SKIP() << "glslangValidator not found (Debian: glslang-tools)";
    }
    TemporaryFolder folder;
    for (const Table& table : MakeTables("glsl")) {
        const std::string count = std::to_string(table.count);
        const std::string shader =
            "#version 450\n" + table.text +
            // A negative array size fails to compile unless the constant and
            // the array's length both equal the count.
            "float checkCount[(" + table.name + ".length() == " + table.countName + " && " + table.countName +
            " == " + count + ") ? 1 : -1];\n"
            "layout(location = 0) out vec4 color;\n"
            "void main()\n{\n    vec4 sum = vec4(0.0);\n"
            "    for (int i = 0; i < " + table.countName + "; ++i) {\n        sum." + Swizzle(table.dimension) +
            " += " + table.name + "[i];\n    }\n    color = sum;\n}\n";
        const std::string path = WriteTextFile(folder, table.id + ".frag", shader);
        const ProcessResult run = RunProcess({glslang, path});
        EXPECT_EQ(run.exitCode, 0) << table.id << "\n" << shader << Joined(run);
    }
}

TEST(KitCompile, HlslWithGlslangHlslFrontEnd)
{
    const std::string glslang = FindTool("glslangValidator");
    if (glslang.empty()) {
        GTEST_SKIP() << "glslangValidator not found (Debian: glslang-tools)";
    }
    TemporaryFolder folder;
    for (const Table& table : MakeTables("hlsl")) {
        const std::string shader =
            table.text + "static const float checkCount[(" + table.countName + " == " + std::to_string(table.count) +
            ") ? 1 : -1] = {0.0};\n"
            "float4 main() : SV_Target\n{\n    float4 sum = checkCount[0];\n"
            "    for (int i = 0; i < " + table.countName + "; ++i) {\n        sum." + Swizzle(table.dimension) +
            " += " + table.name + "[i];\n    }\n    return sum;\n}\n";
        const std::string path = WriteTextFile(folder, table.id + ".hlsl", shader);
        const ProcessResult run = RunProcess({glslang, "-D", "-V", "-e", "main", "-S", "frag", "-o", path + ".spv", path});
        EXPECT_EQ(run.exitCode, 0) << table.id << "\n" << shader << Joined(run);
    }
}

std::string FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

TEST(KitCompile, WgslWithWgslReflect)
{
    const std::string node = FindTool("node");
    const std::string module = std::string(QUORVELL_WGSL_CHECK_DIR) + "/node_modules/wgsl_reflect/package.json";
    struct stat status;
    if (node.empty() || stat(module.c_str(), &status) != 0) {
        GTEST_SKIP() << "node or wgsl_reflect not found (Debian: nodejs npm; then npm ci --prefix tests/kit/wgsl)";
    }
    TemporaryFolder folder;
    std::vector<std::string> command = {node, std::string(QUORVELL_WGSL_CHECK_DIR) + "/check_wgsl.mjs"};
    for (const Table& table : MakeTables("wgsl")) {
        const char* types[] = {"f32", "vec2f", "vec3f"};
        std::string expected = "{\"name\": \"" + table.name + "\", \"countName\": \"" + table.countName +
                               "\", \"count\": " + std::to_string(table.count) + ", \"type\": \"" +
                               types[table.dimension - 1] + "\", \"bits\": [";
        for (std::size_t i = 0; i < table.values.size(); ++i) {
            expected += i > 0 ? ", \"" : "\"";
            expected += FloatBits(table.values[i]);
            expected += '"';
        }
        expected += "]}";
        command.push_back(WriteTextFile(folder, table.id + ".wgsl", table.text));
        command.push_back(WriteTextFile(folder, table.id + ".json", expected));
    }
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exitCode, 0) << Joined(run);
    EXPECT_EQ(run.out, "");
}

// Chromium's own WGSL compiler, through WebGPU in headless Chromium, where the
// machine gives an adapter (a software one will do). A constant index past the
// end and a failed const_assert are compile errors: the count constant must
// equal the array's length.
TEST(KitCompile, WgslWithChromiumWebGpu)
{
    const std::string node = FindTool("node");
    const std::string chromium = FindTool("chromium");
    if (node.empty() || chromium.empty()) {
        GTEST_SKIP() << "node or chromium not found (Debian: nodejs chromium)";
    }
    TemporaryFolder folder;
    std::vector<std::string> command = {node, std::string(QUORVELL_WGSL_CHECK_DIR) + "/check_wgsl_webgpu.mjs",
                                        chromium, folder.path + "/profile",
                                        WriteTextFile(folder, "page.html", "<!DOCTYPE html><title>WGSL</title>\n")};
    const char* vectors[] = {"vec4f(@last, 0.0, 0.0, 1.0)", "vec4f(@last, 0.0, 1.0)", "vec4f(@last, 1.0)"};
    for (const Table& table : MakeTables("wgsl")) {
        std::string value = vectors[table.dimension - 1];
        value.replace(value.find("@last"), 5, table.name + "[" + table.countName + " - 1]");
        const std::string shader = table.text + "const_assert " + table.countName + " == " +
                                   std::to_string(table.count) +
                                   ";\n@fragment fn main() -> @location(0) vec4f {\n    return " + value + ";\n}\n";
        command.push_back(WriteTextFile(folder, table.id + ".wgsl", shader));
    }
    ProcessOptions slow;
    slow.timeoutSeconds = 120;
    const ProcessResult run = RunProcess(command, slow);
    if (run.exitCode == 77) {
        GTEST_SKIP() << "headless Chromium gives no WebGPU adapter here; wgsl_reflect alone parsed the tables";
    }
    EXPECT_EQ(run.exitCode, 0) << Joined(run);
    EXPECT_EQ(run.out, "");
}

TEST(KitCompile, JsonWithJsonParse)
{
    const std::string node = FindTool("node");
    if (node.empty()) {
        GTEST_SKIP() << "node not found (Debian: nodejs)";
    }
    TemporaryFolder folder;
    std::vector<std::string> command = {node, std::string(QUORVELL_WGSL_CHECK_DIR) + "/../check_json.mjs"};
    for (const Table& table : MakeTables("json")) {
        command.push_back(WriteTextFile(folder, table.id + ".json", table.text));
        command.push_back(std::to_string(table.dimension));
        command.push_back(std::to_string(table.count));
    }
    const ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exitCode, 0) << Joined(run);
}

// C++ and Metal tables, each in a namespace of one translation unit, with a
// static check of the count; compiled (warnings as errors) by every C++
// compiler found.
TEST(KitCompile, CppAndMetalWithGccAndClang)
{
    std::vector<std::string> compilers;
    for (const std::string name : {"g++", "clang++"}) {
        const std::string path = FindTool(name);
        if (!path.empty()) {
            compilers.push_back(path);
        }
    }
    if (compilers.empty()) {
        GTEST_SKIP() << "neither g++ nor clang++ found";
    }
    TemporaryFolder folder;
    std::string program =
        "struct VEC2 { float x, y; VEC2(float a, float b) : x(a), y(b) {} };\n"
        "struct VEC3 { float x, y, z; VEC3(float a, float b, float c) : x(a), y(b), z(c) {} };\n"
        "namespace metal {\n"
        "struct float2 { float x, y; constexpr float2(float a, float b) : x(a), y(b) {} };\n"
        "struct float3 { float x, y, z; constexpr float3(float a, float b, float c) : x(a), y(b), z(c) {} };\n"
        "}\n";
    for (const std::string language : {"cpp", "metal"}) {
        for (const Table& table : MakeTables(language)) {
            const std::string file = language + "_" + table.id + ".inc";
            WriteTextFile(folder, file, table.text);
            const std::string space = language + "_" + table.id;
            program += "namespace " + space + " {\n";
            if (language == "metal") {
                program += "using namespace metal;\n#define constant constexpr\n#include \"" + file +
                           "\"\n#undef constant\n";
            } else {
                program += "#include \"" + file + "\"\n";
            }
            program += "static_assert(sizeof " + table.name + " / sizeof " + table.name + "[0] == " +
                       table.countName + " && " + table.countName + " == " + std::to_string(table.count) +
                       ", \"count\");\n}\n";
        }
    }
    program += "int main() { return 0; }\n";
    const std::string source = WriteTextFile(folder, "tables.cpp", program);
    for (const std::string& compiler : compilers) {
        const ProcessResult run =
            RunProcess({compiler, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-c", "-o", folder.path + "/tables.o", source});
        EXPECT_EQ(run.exitCode, 0) << compiler << "\n" << Joined(run);
    }
}

}  // namespace
}  // namespace quorvell::testing
