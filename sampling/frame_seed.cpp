// Seeds for frames: a bijection of the 31 bits of a seed that matter, mixed
// so that neighbouring frames share no structure. The random source's first
// draw is bits 16 to 30 of seed * 214013 + 2531011, so seeds k and k + 1
// start about 3 steps apart (214013 / 2^16); their sets begin alike. Each step
// below is a bijection modulo 2^31 (adding a constant, an odd multiplier, an
// exclusive-or with the value shifted right), so the whole map is one, and
// every output bit depends on every input bit.
#include "quorvell/quorvell.h"

namespace quorvell {
namespace {

constexpr uint32_t LOW_31_BITS = 0x7FFFFFFFu;

}  // namespace

uint32_t FrameSeed(uint32_t frame) noexcept
{
    uint32_t x = (frame + 0x2545F491u) & LOW_31_BITS;
    x ^= x >> 16;
    x = (x * 0x7FEB352Du) & LOW_31_BITS;
    x ^= x >> 15;
    x = (x * 0x846CA68Bu) & LOW_31_BITS;
    x ^= x >> 16;
    return x;
}

}  // namespace quorvell
