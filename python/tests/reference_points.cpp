// The C++ library's set for the Python tests to compare with:
// `quorvell_python_reference <dim> <count> <seed> [<progression> [<shape>
// [<extent>...]]]` writes the points' float32 coordinates, as the machine
// stores them, to standard output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include <quorvell/quorvell.h>

// Exits with 2 for missing arguments or an unknown name, 1 when generation or writing fails, and 0
// once all the bytes are out. Messages go to stderr, so stdout carries nothing but coordinates.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: quorvell_python_reference <dim> <count> <seed> [<progression> [<shape> [<extent>...]]]\n",
                   stderr);
        return 2;
    }
    const int dimension = std::atoi(argv[1]);
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    // Keeps the low 32 bits of the number: 4294967297 becomes seed 1.
    const auto seed = static_cast<uint32_t>(std::strtoull(argv[3], nullptr, 10));
    quorvell::GenerateOptions options;
    if (argc > 4) {
        const std::optional<quorvell::Progression> progression = quorvell::ParseProgressionName(argv[4]);
        if (!progression) {
            std::fprintf(stderr, "quorvell_python_reference: unknown progression %s\n", argv[4]);
            return 2;
        }
        options.progression = *progression;
    }
    if (argc > 5) {
        const std::optional<quorvell::ShapeKind> kind = quorvell::ParseShapeName(argv[5]);
        if (!kind) {
            std::fprintf(stderr, "quorvell_python_reference: unknown shape %s\n", argv[5]);
            return 2;
        }
        options.shape.kind = *kind;
        // Reads up to three extents from argv[6] on; axes without an argument keep the default
        // extent.
        for (int axis = 0; axis < 3 && 6 + axis < argc; ++axis) {
            options.shape.extent[axis] = std::strtof(argv[6 + axis], nullptr);
        }
    }
    // One flat buffer for all dimensions. The 1-D set is generated straight into it; the others
    // are generated as points and then unpacked.
    std::vector<float> coordinates(count * static_cast<std::size_t>(dimension));
    // Stays in place for a dimension other than 1, 2 or 3, which then ends in the error message
    // below.
    quorvell::Status status = quorvell::Status::InvalidArgument;
    switch (dimension) {
    case 1:
        status = quorvell::Generate(seed, std::span(coordinates), options);
        break;
    case 2: {
        std::vector<quorvell::Point2> points(count);
        status = quorvell::Generate(seed, std::span(points), options);
        // Interleaves the axes point by point: point 5 fills places 10 and 11.
        for (std::size_t i = 0; i < count; ++i) {
            coordinates[2 * i] = points[i].x;
            coordinates[2 * i + 1] = points[i].y;
        }
        break;
    }
    case 3: {
        std::vector<quorvell::Point3> points(count);
        status = quorvell::Generate(seed, std::span(points), options);
        for (std::size_t i = 0; i < count; ++i) {
            coordinates[3 * i] = points[i].x;
            coordinates[3 * i + 1] = points[i].y;
            coordinates[3 * i + 2] = points[i].z;
        }
        break;
    }
    default:
        break;
    }
    if (status != quorvell::Status::Ok) {
        std::fprintf(stderr, "quorvell_python_reference: %s\n", quorvell::StatusText(status));
        return 1;
    }
    // Writes raw floats without header or separator: 100 points in 3-D make 300 floats, 1200
    // bytes. The flush is checked too, because buffered data can still fail to be written after
    // fwrite has accepted it.
    const std::size_t written = std::fwrite(coordinates.data(), sizeof(float), coordinates.size(), stdout);
    return written == coordinates.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
