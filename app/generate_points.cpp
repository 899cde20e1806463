/*
 * Carries out one run: allocate the list, generate into it, write it, and return the status.
 * GeneratePoints only supplies the tick count as seed; GeneratePointsFromSeed rejects impossible
 * arguments and picks the sample type for the dimension. GenerateAndWrite then does the work for
 * that type, and writes no point until the whole list exists.
 */
#include "app/generate_points.h"

#include <span>

#include "app/run_end.h"
#include "app/tick_count.h"
#include "common/array_memory.h"
#include "output/line_text.h"
#include "output/point_list_writer.h"
#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

template <typename Sample>
int32_t GenerateAndWrite(OutputChannel& channel, uint32_t seed, int32_t dimension, int32_t count,
                         OutputFormat format)
{
    // The list is taken whole before generation, and the index grows with it;
    // either failing ends the run before anything is written.
    const std::size_t size = count > 0 ? static_cast<std::size_t>(count) : 0;
    const MemoryArray<Sample> list = AllocateArray<Sample>(size);
    // The null test comes first, so Generate never sees a span over a missing array.
    if (list == nullptr || Generate(seed, std::span<Sample>(list.get(), size)) != Status::Ok) {
        LineText message;
        Append(message, "Not enough memory for ");
        AppendInteger(message, count);
        Append(message, " points.");
        return FailWith(channel, message.View());
    }

    if (format == OutputFormat::CppCode) {
        WriteArrayHeader(channel, dimension);
    }
    // Stops at the first line after which the channel is no longer open, so a long list is not
    // formatted for a reader that has gone.
    for (std::size_t i = 0; i < size && channel.state == ChannelState::Open; ++i) {
        WritePointLine(channel, format, list[i]);
    }
    if (format == OutputFormat::CppCode) {
        WriteArrayFooter(channel, count);
    }

    return EndRun(channel, 0);
}

}  // namespace

int32_t GeneratePoints(OutputChannel& channel, int32_t dimension, int32_t count, OutputFormat format)
{
    return GeneratePointsFromSeed(channel, ReadTickCount(), dimension, count, format);
}

int32_t GeneratePointsFromSeed(OutputChannel& channel, uint32_t seed, int32_t dimension, int32_t count,
                               OutputFormat format)
{
    // Such a count would search forever; the command line rejects it first.
    if (count > MaxCount(dimension)) {
        // Returns without a message, as does an unsupported dimension below.
        return -1;
    }
    switch (dimension) {
    case 1:
        return GenerateAndWrite<float>(channel, seed, dimension, count, format);
    case 2:
        return GenerateAndWrite<Point2>(channel, seed, dimension, count, format);
    case 3:
        return GenerateAndWrite<Point3>(channel, seed, dimension, count, format);
    default:
        return -1;
    }
}

}  // namespace quorvell
