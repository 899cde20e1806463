// The whole program entry on arbitrary argument vectors. The first byte gives
// the number of arguments (0 to 5); the rest, split at zero bytes, gives their
// texts. Every run must return 0 or -1 and write only the usage text, one of
// the documented messages, or a well-formed list of the requested size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "app/command_line.h"
#include "point_list_check.h"
#include "program_texts.h"
#include "quorvell/quorvell.h"

namespace {

// Runs larger than this are skipped, to keep each execution fast.
constexpr int32_t LARGEST_COUNT = 64;


[[noreturn]] void Fail(const std::string& why, const std::string& out)
{
    std::fprintf(stderr, "%s\noutput:\n%s\n", why.c_str(), out.c_str());
    std::abort();
}

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    off_t offset = 0;
    for (ssize_t got = 0; (got = pread(fd, buffer, sizeof buffer, offset)) > 0; offset += got) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    using namespace quorvell;
    const int argumentCount = size == 0 ? 0 : data[0] % 6;
    std::vector<std::string> arguments(static_cast<std::size_t>(argumentCount));
    std::size_t piece = 0;
    for (std::size_t i = 1; i < size && argumentCount > 0; ++i) {
        if (data[i] == 0) {
            if (++piece == arguments.size()) {
                break;
            }
        } else {
            arguments[piece] += static_cast<char>(data[i]);
        }
    }

    // What the entry will find, to skip large runs and to know what to expect.
    std::optional<OutputFormat> format;
    int32_t dimension = 0;
    int32_t count = 0;
    if (argumentCount == 3) {
        format = ParseOutputFormat(arguments[2]);
        dimension = ParseInteger(arguments[0]);
        count = ParseInteger(arguments[1]);
        const bool generates = format && dimension >= 1 && dimension <= 3 && count >= 1 &&
                               count <= MaxCount(dimension);
        if (generates && count > LARGEST_COUNT) {
            return 0;
        }
    }

    std::vector<const char*> argv{"quorvell"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    const int fd = memfd_create("quorvell-fuzz", 0);
    OutputChannel channel{fd, ChannelState::Open, 0};
    const int32_t status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), channel);
    const std::string out = ReadAll(fd);
    close(fd);

    if (status == -1) {
        const std::vector<std::string> messages = {
            testing::USAGE_TEXT,
            "Invalid format.\n",
            "Invalid dimmension.\n",
            "Invalid point count.\n",
            "Invalid point count: at most 32768 points in dimension 1.\n",
            "Invalid point count: at most 942899200 points in dimension 2.\n",
        };
        for (const std::string& message : messages) {
            if (out == message) {
                return 0;
            }
        }
        Fail("status -1 with an undocumented output", out);
    }
    if (status != 0) {
        Fail("status " + std::to_string(status), out);
    }
    if (!format) {
        Fail("a list without a valid format", out);
    }
    std::vector<testing::ParsedPoint> points;
    const std::string wrong = testing::ParsePointList(out, dimension, *format, count, points);
    if (!wrong.empty()) {
        Fail(wrong, out);
    }
    return 0;
}
