// The point reader on arbitrary bytes, under every reading option: it never
// crashes, and what it gives is either one escaped line naming the problem
// or a list whose coordinates are finite, in the range, and as many as the
// dimension times the count. Then the other way round: the bytes as a list
// of floats written in every language of `table` read back to those floats.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "kit/point_reader.h"
#include "kit/table_languages.h"

namespace {

using quorvell::kit::TableLanguage;
using quorvell::kit::TableRange;

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "point_reader_fuzz: %s\n", what);
        std::abort();
    }
}

void CheckRead(const quorvell::kit::ReadResult& read, const quorvell::kit::ReadOptions& options)
{
    if (!read.error.empty()) {
        for (const char c : read.error) {
            const auto byte = static_cast<unsigned char>(c);
            Check(byte >= 0x20 && byte != 0x7F, "a message holds a control byte");
        }
        return;
    }
    const int d = read.list.dimension;
    Check(d >= 1 && d <= 3, "dimension out of 1 to 3");
    Check(!read.list.coordinates.empty() && read.list.coordinates.size() % static_cast<std::size_t>(d) == 0,
          "coordinates are not whole points");
    const bool either = options.eitherRange && !read.rangeDeclared;
    const double low = either || read.list.range == TableRange::Signed ? -1.0 : 0.0;
    // A shape's own coordinates are any finite values: the caller checks them
    // against the shape.
    const bool shaped = options.shapeCoordinates || (!read.shapeDeclared.empty() && read.shapeDeclared != "cube");
    for (const double value : read.list.coordinates) {
        Check(std::isfinite(value) && (shaped || (value >= low && value <= 1.0)), "a coordinate outside the range");
    }
    if (options.range) {
        Check(read.list.range == *options.range && read.rangeDeclared, "the range given was not taken");
    }
}

// The text a writer produces, through a file in memory.
std::string Written(TableLanguage language, int dimension, TableRange range, const std::vector<float>& values)
{
    static const int fd = memfd_create("point_reader_fuzz", 0);
    Check(fd >= 0 && ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "no memory file");
    quorvell::kit::TableRequest request;
    request.dimension = dimension;
    request.count = static_cast<int32_t>(values.size() / static_cast<std::size_t>(dimension));
    request.seed = 1;
    request.language = language;
    request.range = range;
    quorvell::kit::LineWriter writer{quorvell::OutputChannel{fd, quorvell::ChannelState::Open, 0}, {}};
    quorvell::kit::WriteTable(writer, request, values);
    quorvell::kit::FlushLines(writer);
    const off_t size = lseek(fd, 0, SEEK_CUR);
    std::string text(static_cast<std::size_t>(size), '\0');
    Check(pread(fd, text.data(), text.size(), 0) == size, "cannot read the memory file");
    return text;
}

void CheckRoundTrip(const uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return;
    }
    const int dimension = 1 + data[0] % 3;
    const TableRange range = data[1] % 2 == 0 ? TableRange::Unit : TableRange::Signed;
    std::vector<float> values;
    for (std::size_t i = 2; i + 1 < size && values.size() < 3 * 64; i += 2) {
        // Any float of the range: 16 bits of the fuzzer's choosing spread over it.
        const float u = static_cast<float>((data[i] << 8) | data[i + 1]) / 65535.0f;
        values.push_back(range == TableRange::Signed ? 2.0f * u - 1.0f : u);
    }
    values.resize(values.size() - values.size() % static_cast<std::size_t>(dimension));
    if (values.empty()) {
        return;
    }
    for (const TableLanguage language : quorvell::kit::TABLE_LANGUAGES) {
        // The command line's six-digit forms round; the others read back exactly.
        const bool rounded =
            language == TableLanguage::Text || language == TableLanguage::Csv || language == TableLanguage::Cpp;
        quorvell::kit::ReadOptions options;
        if (rounded) {
            options.range = range;
        }
        const quorvell::kit::ReadResult read = quorvell::kit::ReadPointListText(
            Written(language, dimension, range, values), options);
        Check(read.error.empty(), read.error.c_str());
        Check(read.list.dimension == dimension && read.list.coordinates.size() == values.size(),
              "another list read back");
        Check(read.list.range == range, "another range read back");
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double value = read.list.coordinates[i];
            Check(rounded ? std::fabs(value - values[i]) <= 5e-6 : static_cast<float>(value) == values[i],
                  "a coordinate read back changed");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int choice = 0; choice < 6; ++choice) {
        quorvell::kit::ReadOptions options;
        if (choice == 1) {
            options.range = TableRange::Unit;
        } else if (choice == 2) {
            options.range = TableRange::Signed;
        } else if (choice == 3) {
            options.eitherRange = true;
        } else if (choice == 4) {
            options.table = "PoissonDisc";
        } else if (choice == 5) {
            options.table = "A";
        }
        CheckRead(quorvell::kit::ReadPointListText(text, options), options);
    }
    CheckRoundTrip(data, size);
    return 0;
}
