/*
 * Generates a point set and writes it as text to an output channel. The seed comes from the caller
 * or from the tick count, the dimension selects the sample type, and the whole list is built
 * before the first line goes out. Results are 0 for success and -1 for failure; an excessive count
 * or unsupported dimension gives -1 without a message.
 */
#include "sampling/generate_points.h"

#include "output/number_text.h"
#include "output/point_list_writer.h"
#include "sampling/point_list.h"
#include "sampling/sampler.h"
#include "sampling/tick_count.h"

namespace quorvell {
namespace {

template <typename Sample>
int32_t GenerateAndWrite(OutputChannel& channel, RandomSource& random, int32_t dimension, int32_t count,
                         OutputFormat format)
{
    // The list is taken whole before generation, and the index grows with it;
    // either failing ends the run before anything is written.
    PointList<Sample> list;
    // The order matters: generation starts only once the list's memory is reserved.
    if (!ReservePointList(list, count) || !GenerateSamples(random, list, count)) {
        WriteLine(channel, "Not enough memory for " + FormatCount(count) + " points.");
        return -1;
    }

    if (format == OutputFormat::CppCode) {
        WriteArrayHeader(channel, dimension);
    }
    // Stops at the first line after which the channel is no longer open.
    for (int32_t i = 0; i < list.size && channel.state == ChannelState::Open; ++i) {
        WritePointLine(channel, format, list.samples[i]);
    }
    if (format == OutputFormat::CppCode) {
        WriteArrayFooter(channel, count);
    }

    // Only the Failed state counts as an error; a loop ended by any other state still returns 0.
    if (channel.state == ChannelState::Failed) {
        ReportWriteFailure(channel);
        return -1;
    }
    return 0;
}

}  // namespace

int32_t GeneratePoints(OutputChannel& channel, int32_t dimension, int32_t count, OutputFormat format)
{
    return GeneratePointsFromSeed(channel, ReadTickCount(), dimension, count, format);
}

int32_t GeneratePointsFromSeed(OutputChannel& channel, uint32_t seed, int32_t dimension, int32_t count,
                               OutputFormat format)
{
    RandomSource random;
    random.Seed(seed);
    // Such a count would search forever; the command line rejects it first.
    if (count > MaxDistinctSamples(dimension)) {
        return -1;
    }
    switch (dimension) {
    case 1:
        return GenerateAndWrite<float>(channel, random, dimension, count, format);
    case 2:
        return GenerateAndWrite<Point2>(channel, random, dimension, count, format);
    case 3:
        return GenerateAndWrite<Point3>(channel, random, dimension, count, format);
    default:
        return -1;
    }
}

}  // namespace quorvell
