#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/output_format.h"

namespace quorvell::testing {

// A point read back from the program's text.
struct ParsedPoint {
    double coordinate[3] = {};
};

// Reads one coordinate's number text: digits, an optional point and fraction,
// an optional exponent "e-ddd"; in the code form also ".0" for 0 and 1, and
// the suffix "f". Returns false for any other text.
inline bool ReadCoordinate(const std::string& text, bool code, double& value)
{
    std::string number = text;
    if (code) {
        if (number.empty() || number.back() != 'f') {
            return false;
        }
        number.pop_back();
        if (number.find_first_of(".e") == std::string::npos) {
            return false;  // "0f" or "1f" would not compile
        }
    }
    if (number.empty() || number.find_first_not_of("0123456789.e-") != std::string::npos) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size() && value >= 0.0 && value <= 1.0;
}

// Splits `line` at each occurrence of `separator`.
inline std::vector<std::string> Split(const std::string& line, const std::string& separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, start)) {
        pieces.push_back(line.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(line.substr(start));
    return pieces;
}

// Parses a whole generated list in one format: exactly `count` points of the
// dimension, every coordinate in [0, 1], and for the code format the header
// and the footer naming the count. Returns an empty text when all is well,
// otherwise what is wrong.
inline std::string ParsePointList(const std::string& text, int dimension, OutputFormat format, int count,
                                  std::vector<ParsedPoint>& points)
{
    points.clear();
    if (!text.empty() && text.back() != '\n') {
        return "the last line does not end in a newline";
    }
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    const bool code = format == OutputFormat::CppCode;
    std::size_t first = 0;
    std::size_t end = lines.size();
    if (code) {
        const char* headers[] = {"", "float PoissonDisc[] = {", "VEC2 PoissonDisc[] = {", "VEC3 PoissonDisc[] = {"};
        if (lines.size() < 3 || lines.front() != headers[dimension] || lines[lines.size() - 2] != "};" ||
            lines.back() != "const int POISSON_DISC_COUNT = " + std::to_string(count) + ";") {
            return "header or footer wrong";
        }
        first = 1;
        end = lines.size() - 2;
    }
    if (end - first != static_cast<std::size_t>(count)) {
        return "wrong number of point lines: " + std::to_string(end - first);
    }
    for (std::size_t i = first; i < end; ++i) {
        std::string body = lines[i];
        std::string separator = format == OutputFormat::CommaSeparated ? "," : " ";
        if (code) {
            const std::string open = dimension == 1 ? "\t" : (dimension == 2 ? "\tVEC2(" : "\tVEC3(");
            const std::string close = dimension == 1 ? "," : "),";
            if (body.rfind(open, 0) != 0 || body.size() < open.size() + close.size() ||
                body.compare(body.size() - close.size(), close.size(), close) != 0) {
                return "malformed code line: " + body;
            }
            body = body.substr(open.size(), body.size() - open.size() - close.size());
            separator = ", ";
        }
        const std::vector<std::string> pieces = Split(body, separator);
        if (pieces.size() != static_cast<std::size_t>(dimension)) {
            return "wrong number of coordinates: " + lines[i];
        }
        ParsedPoint point;
        for (int axis = 0; axis < dimension; ++axis) {
            if (!ReadCoordinate(pieces[static_cast<std::size_t>(axis)], code, point.coordinate[axis])) {
                return "bad coordinate in: " + lines[i];
            }
        }
        points.push_back(point);
    }
    return "";
}

}  // namespace quorvell::testing
