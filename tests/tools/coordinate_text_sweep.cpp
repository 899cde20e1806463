// Checks the coordinate text of every float in [0, 1] (bit patterns 0 to
// 0x3F800000, about 1.07 billion values) against the model on all processors.
// Not part of the test suite: it takes minutes. Prints the number of values
// checked and every mismatch; exits 1 if there was one.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "coordinate_text_model.h"
#include "output/number_text.h"

int main()
{
    constexpr uint32_t LAST = 0x3F800000u;  // 1.0f
    constexpr uint32_t CHUNK = 1u << 20;
    std::atomic<uint32_t> nextChunk{0};
    std::atomic<uint64_t> checked{0};
    std::atomic<uint64_t> mismatches{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (;;) {
                const uint64_t first = static_cast<uint64_t>(nextChunk.fetch_add(1)) * CHUNK;
                if (first > LAST) {
                    return;
                }
                const uint64_t last = std::min<uint64_t>(first + CHUNK - 1, LAST);
                for (uint64_t bits = first; bits <= last; ++bits) {
                    const float value = std::bit_cast<float>(static_cast<uint32_t>(bits));
                    const std::string actual = quorvell::FormatCoordinate(value);
                    const std::string expected = quorvell::testing::ModelCoordinateText(value);
                    if (actual != expected && mismatches.fetch_add(1) < 20) {
                        std::printf("bits %08x: %s, model %s\n", static_cast<unsigned>(bits), actual.c_str(),
                                    expected.c_str());
                    }
                }
                checked.fetch_add(last - first + 1);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    std::printf("checked %llu floats in [0, 1] on %u threads: %llu mismatches\n",
                static_cast<unsigned long long>(checked.load()), threads,
                static_cast<unsigned long long>(mismatches.load()));
    return mismatches.load() == 0 ? 0 : 1;
}
