// The 64-bit packer against the plain path, a bit sink joined into the coded
// output and padded: random code streams with many 0xFF bytes, puts of up to
// 32 bits, pads at every bit position.
#include "entropy/bit_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "entropy/bit_sink.h"
#include "reference/plain_scan.h"
#include "support/random.h"

namespace zr {
namespace {

using Puts = std::vector<std::pair<uint32_t, int>>;  // code, size 0..32

std::vector<uint8_t> plain_bytes(const Puts& puts) {
    BitSink sink;
    for (const auto& [code, size] : puts) {
        // The sink takes at most 16 bits at a time.
        reserve_bytes(sink, 8);
        if (size > 16) put_bits(sink, code >> 16, size - 16);
        if (size > 0) put_bits(sink, code & 0xFFFFu, size > 16 ? 16 : size);
    }
    reference::PlainOutput output;
    output.append(sink);
    return output.finish();
}

std::vector<uint8_t> packed_bytes(const Puts& puts) {
    std::vector<uint8_t> out(16 * puts.size() + 16);
    BitPacker packer{PendingBits{}, out.data()};
    for (const auto& [code, size] : puts) packer.put(code, size);
    packer.pad_to_byte();
    EXPECT_EQ(packer.pending.free, 64);
    out.resize(static_cast<std::size_t>(packer.next - out.data()));
    return out;
}

TEST(BitPacker, EqualsThePlainCodedOutputOnRandomStreams) {
    test::Random rng(31);
    for (int trial = 0; trial < 2000; ++trial) {
        Puts puts;
        const int count = static_cast<int>(rng() % 200);
        for (int i = 0; i < count; ++i) {
            const int size = static_cast<int>(rng() % 33);
            // All-ones codes often, so that stuffing is exercised a lot.
            const uint32_t raw = rng() % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
            puts.emplace_back(size == 32 ? raw : raw & ((1u << size) - 1), size);
        }
        ASSERT_EQ(packed_bytes(puts), plain_bytes(puts)) << "trial " << trial;
    }
}

// Every number of pending bits before the pad, with a word boundary and a
// 0xFF byte in the last word written.
TEST(BitPacker, PadsLikePadToByteAtEveryPosition) {
    for (int before = 0; before <= 130; ++before) {
        Puts puts;
        for (int left = before; left > 0; left -= 7) {
            const int size = std::min(left, 7);
            puts.emplace_back((left % 2 ? 0x7Fu : 0x15u) & ((1u << size) - 1), size);
        }
        ASSERT_EQ(packed_bytes(puts), plain_bytes(puts)) << before << " bits";
    }
}

}  // namespace
}  // namespace zr
