// Every table compiles: GLSL and HLSL with glslangValidator (Khronos'
// reference front end; HLSL through its HLSL front end), WGSL with the WGSL
// front end of the npm package wgsl_reflect (which also evaluates the
// constant, so its floats are compared bit for bit) and with Chromium's WGSL
// compiler through headless WebGPU, C++ and Metal with g++
// and clang++ (Metal through a small header that gives its vector types to
// C++), JSON with JavaScript's JSON.parse. For each language, dimension and
// range, counts 1 and 64, with seeds whose sets hold a 0 and a 1; and every
// other shape in each of its dimensions and ranges (negative numbers, numbers
// above 1 in a box).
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
    struct ShapeCase {
        std::string name;
        std::string extent;  // for the box
        int dimension = 0;
    };
    const std::vector<ShapeCase> shapes = {
        {"box", "2x0.5", 2},          {"box", "4x1x1.5", 3}, {"disc", "", 2},     {"ball", "", 3},
        {"sphere", "", 3},            {"hemisphere", "", 3}, {"cosine-hemisphere", "", 3},
        {"periodic", "", 1},          {"periodic", "", 2},   {"periodic", "", 3},
    };
    for (const ShapeCase& shape : shapes) {
        const std::optional<ShapeKind> kind = ParseShapeName(shape.name);
        EXPECT_TRUE(kind.has_value()) << shape.name;
        const bool centred = kind != ShapeKind::Box && kind != ShapeKind::Periodic;
        for (const bool signedRange : {false, true}) {
            if (signedRange && centred) {
                continue;  // the shape lies in [-1, 1] already
            }
            for (const int count : {1, 64}) {
                Table table;
                table.dimension = shape.dimension;
                table.count = count;
                table.signedRange = signedRange;
                const std::string word = shape.name.substr(0, shape.name.find('-'));
                table.id = word + std::to_string(shape.dimension) + (signedRange ? "_s_" : "_u_") +
                           std::to_string(count);
                table.name = "PoissonDisc";
                table.countName = "POISSON_DISC_COUNT";
                std::vector<std::string> arguments = {"table",  std::to_string(shape.dimension), std::to_string(count),
                                                      "--seed", "7", "--lang", language, "--shape", shape.name,
                                                      "--range", signedRange ? "signed" : "unit"};
                GenerateOptions options;
                options.shape.kind = *kind;
                if (!shape.extent.empty()) {
                    arguments.insert(arguments.end(), {"--extent", shape.extent});
                    const float extents[2][3] = {{2.0f, 0.5f, 1.0f}, {4.0f, 1.0f, 1.5f}};
                    for (int axis = 0; axis < 3; ++axis) {
                        options.shape.extent[axis] = extents[shape.dimension - 2][axis];
                    }
                }
                const ProcessResult run = RunKit(arguments);
                EXPECT_EQ(run.exitCode, 0) << run.err;
                table.text = run.out;
                const kit::GeneratedSet set =
                    kit::GenerateSet(7, shape.dimension, static_cast<std::size_t>(count), options);
                table.values.assign(kit::Coordinates(set).begin(), kit::Coordinates(set).end());
                if (signedRange) {
                    for (std::size_t i = 0; i < table.values.size(); ++i) {
                        const float edge = options.shape.extent[i % static_cast<std::size_t>(shape.dimension)];
                        table.values[i] = 2.0f * table.values[i] - (*kind == ShapeKind::Box ? edge : 1.0f);
                    }
                }
                tables.push_back(table);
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

// `glsl` tables in GLSL 4.50 and, the 64-point ones, in GLSL ES 3.00 (WebGL 2).
TEST(KitCompile, GlslWithGlslang)
{
    const std::string glslang = FindTool("glslangValidator");
    if (glslang.empty()) {
        GTEST_SKIP() << "glslangValidator not found (Debian: glslang-tools)";
    }
    TemporaryFolder folder;
    for (const Table& table : MakeTables("glsl")) {
        for (const std::string version : {"450", "300 es"}) {
            if (version == "300 es" && table.count == 1) {
                continue;
            }
            const std::string count = std::to_string(table.count);
            const std::string shader =
                "#version " + version + "\n" + (version == "450" ? "" : "precision highp float;\n") + table.text +
                // A negative array size fails to compile unless the constant and
                // the array's length both equal the count.
                "float checkCount[(" + table.name + ".length() == " + table.countName + " && " + table.countName +
                " == " + count + ") ? 1 : -1];\n"
                "layout(location = 0) out vec4 color;\n"
                "void main()\n{\n    vec4 sum = vec4(0.0);\n"
                "    for (int i = 0; i < " + table.countName + "; ++i) {\n        sum." + Swizzle(table.dimension) +
                " += " + table.name + "[i];\n    }\n    color = sum;\n}\n";
            const std::string path =
                WriteTextFile(folder, table.id + (version == "450" ? "" : "_es") + ".frag", shader);
            const ProcessResult run = RunProcess({glslang, path});
            EXPECT_EQ(run.exitCode, 0) << table.id << " " << version << "\n" << shader << Joined(run);
        }
    }
}

// `glsl100` tables in GLSL ES 1.00 (WebGL 1): a fragment shader (which states
// its float precision) and, the 64-point ones, a vertex shader, each filling
// the table and summing it in a loop bounded by the count constant.
TEST(KitCompile, Glsl100WithGlslang)
{
    const std::string glslang = FindTool("glslangValidator");
    if (glslang.empty()) {
        GTEST_SKIP() << "glslangValidator not found (Debian: glslang-tools)";
    }
    TemporaryFolder folder;
    for (const Table& table : MakeTables("glsl100")) {
        for (const std::string stage : {"frag", "vert"}) {
            if (stage == "vert" && table.count == 1) {
                continue;
            }
            const std::string shader =
                std::string("#version 100\n") + (stage == "frag" ? "precision highp float;\n" : "") + table.text +
                "void main()\n{\n    Fill" + table.name + "();\n    vec4 sum = vec4(0.0);\n"
                "    for (int i = 0; i < " + table.countName + "; ++i) {\n        sum." + Swizzle(table.dimension) +
                " += " + table.name + "[i];\n    }\n    " + (stage == "frag" ? "gl_FragColor" : "gl_Position") +
                " = sum;\n}\n";
            const std::string path = WriteTextFile(folder, table.id + "." + stage, shader);
            const ProcessResult run = RunProcess({glslang, path});
            EXPECT_EQ(run.exitCode, 0) << table.id << " " << stage << "\n" << shader << Joined(run);
        }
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
        // The count is an abstract integer: loops with a u32 and with an i32
        // index both compare with it.
        const std::string zero = table.dimension == 1 ? "0.0" : std::string(table.dimension == 2 ? "vec2f" : "vec3f") + "()";
        const std::string shader =
            table.text + "const_assert " + table.countName + " == " + std::to_string(table.count) +
            ";\n@fragment fn main() -> @location(0) vec4f {\n    var sum = " + zero +
            ";\n    for (var i: u32 = 0u; i < " + table.countName + "; i++) {\n        sum += " + table.name +
            "[i];\n    }\n    for (var j: i32 = 0; j < " + table.countName + "; j++) {\n        sum -= " +
            table.name + "[j];\n    }\n    return " + value + " + vec4f(sum" + (table.dimension == 3 ? ".x" : "") +
            (table.dimension == 2 ? ".x" : "") + ");\n}\n";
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


std::string HexFloat(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%af", static_cast<double>(value));
    return text;
}

// `cpp17` headers, each included by two translation units that are linked into
// one program: the inline variables have one definition and one address, the
// count is a constant expression, and every number is the generated float bit
// for bit (compared with its exact hexadecimal form). Built by g++ and
// clang++, warnings as errors, and run.
TEST(KitCompile, CppHeaderFromTwoTranslationUnits)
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
    std::string includes;
    std::string first = "#include <cstring>\n";
    std::string checks;
    std::string addresses;
    std::string compare;
    int index = 0;
    for (const Table& table : MakeTables("cpp17")) {
        const std::string header = "table_" + table.id + ".h";
        WriteTextFile(folder, header, table.text);
        const std::string space = "t_" + table.id;
        includes += "namespace " + space + " {\n#include \"" + header + "\"\n}\n";
        const std::string flat = "reinterpret_cast<const float*>(&" + space + "::" + table.name + ")";
        first += "static_assert(sizeof " + space + "::" + table.name + " == " +
                 std::to_string(table.values.size()) + " * sizeof(float) && " + space + "::" + table.countName +
                 " == " + std::to_string(table.count) + ", \"count\");\n";
        first += "static const float expected_" + table.id + "[] = {";
        for (const float value : table.values) {
            first += HexFloat(value) + ", ";
        }
        first += "};\n";
        checks += "    ok = ok && std::memcmp(" + flat + ", expected_" + table.id + ", sizeof expected_" + table.id +
                  ") == 0;\n";
        addresses += "    case " + std::to_string(index) + ": return &t_" + table.id + "::" + table.name + ";\n";
        compare += "    ok = ok && AddressInFirst(" + std::to_string(index) + ") == &t_" + table.id + "::" + table.name +
                   ";\n";
        ++index;
    }
    const std::string firstUnit = WriteTextFile(
        folder, "first.cpp",
        includes + first + "bool ValuesAreExact()\n{\n    bool ok = true;\n" + checks +
            "    return ok;\n}\nconst void* AddressInFirst(int table)\n{\n    switch (table) {\n" + addresses +
            "    default: return nullptr;\n    }\n}\n");
    const std::string secondUnit = WriteTextFile(
        folder, "second.cpp",
        includes + "bool ValuesAreExact();\nconst void* AddressInFirst(int table);\nint main()\n{\n"
                   "    bool ok = ValuesAreExact();\n" + compare + "    return ok ? 0 : 1;\n}\n");
    for (const std::string& compiler : compilers) {
        const std::string program = folder.path + "/program";
        const ProcessResult build = RunProcess({compiler, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-o", program,
                                                firstUnit, secondUnit});
        ASSERT_EQ(build.exitCode, 0) << compiler << "\n" << Joined(build);
        const ProcessResult run = RunProcess({program});
        EXPECT_EQ(run.exitCode, 0) << compiler << ": a value or an address differs";
    }
}


// `text` with every $N replaced by `name`.
std::string Named(std::string text, const std::string& name)
{
    for (std::size_t at = text.find("$N"); at != std::string::npos; at = text.find("$N", at + name.size())) {
        text.replace(at, 2, name);
    }
    return text;
}

// Names that a language reserves: the kit refuses each, and the language's
// compiler does refuse a table of that name (the same table named Taps
// compiles), so that the refusals are the compilers' own. The samples are the
// words that a first version let through, `main`, and, where compilers limit
// names, one of 1025 characters; the first of each list go through the
// compiler, all through the kit.
TEST(KitCompile, ReservedNamesAreRefusedAsTheirCompilersRefuseThem)
{
    const std::string glslang = FindTool("glslangValidator");
    const std::string gcc = FindTool("g++");
    const std::string node = FindTool("node");
    const std::string chromium = FindTool("chromium");
    const std::string longName = "T" + std::string(1024, 'a');
    struct Language {
        std::string keyword;
        std::vector<std::string> words;
        std::size_t compiled = 0;  // the first words also go through the compiler (it takes a while)
        std::string file;          // the shader's file name
        std::string prefix;   // before the table
        std::string suffix;   // after it; $N is the name
    };
    const std::vector<Language> languages = {
        {"glsl",
         {"mat4", "sampler2D", "input", "precision", "sample", "attribute", "class", "main", longName, "output",
          "layout", "buffer", "shared", "flat", "smooth", "varying", "namespace"},
         9,
         "shader.frag", "#version 450\n",
         "layout(location = 0) out vec4 color;\nvoid main()\n{\n    color = vec4($N[0], 0.0, 1.0);\n}\n"},
        {"glsl100", {"varying", "main", "mat4", "sampler2D", "precision", "attribute"}, 2, "shader.frag",
         "#version 100\nprecision highp float;\n",
         "void main()\n{\n    Fill$N();\n    gl_FragColor = vec4($N[0], 0.0, 1.0);\n}\n"},
        {"hlsl",
         {"matrix", "string", "point", "uint2", "groupshared", "main", longName, "vector", "line", "half2", "cbuffer"},
         7,
         "shader.hlsl", "", "float4 main() : SV_Target\n{\n    return float4($N[0], 0.0, 1.0);\n}\n"},
        {"cpp17",
         {"class", "new", "auto", "char", "long", "private", "register", "typedef", "and", "or", "not", "NULL",
          "size_t", "main"},
         14, "header.cpp", "#include <cstddef>\n", "int main() { return $N[0][0] > 0.0f ? 0 : 1; }\n"},
        {"wgsl", {"loop", "alias", "override", "enable", "continuing", "diagnostic", "requires", "Self", "main"}, 9,
         "shader.wgsl", "", "@fragment fn main() -> @location(0) vec4f {\n    return vec4f($N[0], 0.0, 1.0);\n}\n"},
    };
    TemporaryFolder folder;
    const std::string page = WriteTextFile(folder, "page.html", "<!DOCTYPE html><title>WGSL</title>\n");
    for (const Language& language : languages) {
        const ProcessResult taps = RunKit({"table", "2", "4", "--seed", "1", "--lang", language.keyword, "--name", "Taps"});
        ASSERT_EQ(taps.exitCode, 0) << taps.err;
        std::vector<std::string> shaders;
        for (const std::string& word : language.words) {
            const std::string shown = word.size() > 20 ? word.substr(0, 20) + "..." : word;
            const ProcessResult refused =
                RunKit({"table", "2", "4", "--seed", "1", "--lang", language.keyword, "--name", word});
            EXPECT_EQ(refused.exitCode, 2) << language.keyword << " " << shown;
            if (shaders.size() == language.compiled) {
                continue;
            }
            // The table as it would be with that name: every "Taps" replaced.
            std::string table = taps.out;
            for (std::size_t at = table.find("Taps"); at != std::string::npos; at = table.find("Taps", at + word.size())) {
                table.replace(at, 4, word);
            }
            shaders.push_back(language.prefix + table + Named(language.suffix, word));
        }
        // The control: the table named Taps.
        shaders.push_back(language.prefix + taps.out + Named(language.suffix, "Taps"));

        std::vector<std::string> paths;
        for (std::size_t i = 0; i < shaders.size(); ++i) {
            paths.push_back(
                WriteTextFile(folder, std::to_string(i) + "_" + language.keyword + "_" + language.file, shaders[i]));
        }
        // Whether each shader compiles; empty when the compiler is missing.
        std::vector<bool> compiles;
        if (language.keyword == "wgsl") {
            if (node.empty() || chromium.empty()) {
                continue;
            }
            // One browser for all: it names each shader that does not compile.
            std::vector<std::string> command = {node, std::string(QUORVELL_WGSL_CHECK_DIR) + "/check_wgsl_webgpu.mjs",
                                                chromium, folder.path + "/profile", page};
            command.insert(command.end(), paths.begin(), paths.end());
            ProcessOptions slow;
            slow.timeoutSeconds = 120;
            const ProcessResult run = RunProcess(command, slow);
            if (run.exitCode == 77) {
                continue;  // no WebGPU adapter here
            }
            for (const std::string& path : paths) {
                compiles.push_back(run.out.find(path + ":") == std::string::npos);
            }
        } else {
            const std::string& tool = language.keyword == "cpp17" ? gcc : glslang;
            if (tool.empty()) {
                continue;
            }
            for (const std::string& path : paths) {
                std::vector<std::string> command = {tool, path};
                if (language.keyword == "hlsl") {
                    command = {tool, "-D", "-V", "-e", "main", "-S", "frag", "-o", path + ".spv", path};
                } else if (language.keyword == "cpp17") {
                    command = {tool, "-std=c++17", "-fsyntax-only", path};
                }
                compiles.push_back(RunProcess(command).exitCode == 0);
            }
        }
        for (std::size_t i = 0; i < shaders.size(); ++i) {
            const bool isControl = i + 1 == shaders.size();
            if (isControl) {
                EXPECT_TRUE(compiles[i]) << language.keyword << " Taps\n" << shaders[i];
            } else {
                EXPECT_FALSE(compiles[i]) << language.keyword << " " << language.words[i].substr(0, 20)
                                          << " compiles\n" << shaders[i].substr(0, 2000);
            }
        }
    }
}

}  // namespace
}  // namespace quorvell::testing
