// Output byte buffer and bit writer: bit packing, stuffing, padding, the
// buffer boundary and the silence of the counting pass.
#include "entropy/output_buffer.h"
#include "support/random.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace zr {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

class OutputBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        run = RunState{};
        output_buffer.fill = 0;
        output_buffer.stream = nullptr;
        bit_writer = BitWriter{};
    }
    void TearDown() override {
        output_buffer.fill = 0;
        output_buffer.stream = nullptr;
    }

    static std::vector<uint8_t> buffered() {
        return {output_buffer.bytes.begin(), output_buffer.bytes.begin() + output_buffer.fill};
    }

    static long file_size(std::FILE* f) {
        std::fflush(f);
        std::fseek(f, 0, SEEK_END);
        return std::ftell(f);
    }
};

using Bits = std::vector<std::pair<uint16_t, int>>;

TEST_F(OutputBufferTest, PacksAndStuffsCodedBytes) {
    struct Case {
        const char* what;
        Bits puts;
        bool flush;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"seven ones and a one make a stuffed 0xFF", {{0x7F, 7}, {1, 1}}, false, {0xFF, 0x00}},
        {"101 padded with ones", {{0b101, 3}}, true, {0xBF}},
        {"seven ones padded: stuffed", {{0x7F, 7}}, true, {0xFF, 0x00}},
        {"nothing pending: flush emits nothing", {}, true, {}},
        {"16-bit code into an empty byte", {{0xABCD, 16}}, false, {0xAB, 0xCD}},
        {"bits above size are ignored", {{0xFFF5, 4}, {0xA, 4}}, false, {0x5A}},
        {"code split over three bytes", {{0b1, 1}, {0x0F0F, 16}, {0b101, 3}, {0, 4}}, false, {0x87, 0x87, 0xD0}},
        {"0xFF inside a long code is stuffed", {{0xFF00, 16}}, false, {0xFF, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (const auto& [code, size] : c.puts) put_bits(code, size);
        if (c.flush) flush_bits();
        EXPECT_EQ(buffered(), c.expected) << c.what;
        EXPECT_EQ(bit_writer.free_bits, 8) << c.what;
    }
}

// A plain bit-at-a-time writer to hold the byte-wise one against.
std::vector<uint8_t> reference_bytes(const Bits& puts) {
    std::vector<uint8_t> out;
    int acc = 0;
    int n = 0;
    auto push_bit = [&](int bit) {
        acc = (acc << 1) | bit;
        if (++n == 8) {
            out.push_back(static_cast<uint8_t>(acc));
            if (acc == 0xFF) out.push_back(0);
            acc = 0;
            n = 0;
        }
    };
    for (const auto& [code, size] : puts) {
        for (int i = size - 1; i >= 0; --i) push_bit((code >> i) & 1);
    }
    while (n != 0) push_bit(1);
    return out;
}

TEST_F(OutputBufferTest, MatchesBitwiseReferenceOnRandomStreams) {
    test::Random rng(12345);
    for (int trial = 0; trial < 200; ++trial) {
        SetUp();
        Bits puts;
        const int count = static_cast<int>(rng() % 64);
        for (int i = 0; i < count; ++i) {
            const int size = static_cast<int>(rng() % 16) + 1;
            // Many all-ones codes so stuffing is exercised often.
            const auto code = static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFFF : rng());
            puts.emplace_back(code, size);
            put_bits(code, size);
        }
        flush_bits();
        ASSERT_EQ(buffered(), reference_bytes(puts)) << "trial " << trial;
    }
}

TEST_F(OutputBufferTest, WordsAreBigEndianAndNeverStuffed) {
    put_word(0xFFD8);
    put_word(0xFF00);
    put_byte(0xFF);
    EXPECT_EQ(buffered(), (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0xFF}));
}

TEST_F(OutputBufferTest, FullBufferIsWrittenOnlyWhenTheNextByteArrives) {
    TempFile file(std::tmpfile());
    ASSERT_TRUE(file);
    output_buffer.stream = file.get();

    for (std::size_t i = 0; i < output_buffer_size; ++i) put_byte(static_cast<uint8_t>(i));
    EXPECT_EQ(output_buffer.fill, output_buffer_size);
    EXPECT_EQ(file_size(file.get()), 0);

    put_byte(0xAA);
    EXPECT_EQ(file_size(file.get()), 30720);
    EXPECT_EQ(output_buffer.fill, 1);

    flush_output();
    EXPECT_EQ(output_buffer.fill, 0);
    flush_output();  // empty: writes nothing
    ASSERT_EQ(file_size(file.get()), 30721);

    std::vector<uint8_t> content(30721);
    std::rewind(file.get());
    ASSERT_EQ(std::fread(content.data(), 1, content.size(), file.get()), content.size());
    for (std::size_t i = 0; i < output_buffer_size; ++i) {
        ASSERT_EQ(content[i], static_cast<uint8_t>(i)) << "byte " << i;
    }
    EXPECT_EQ(content[30720], 0xAA);
}

TEST_F(OutputBufferTest, CountingPassStoresNothingButMovesTheBitWriter) {
    run.counting_pass = true;
    put_byte(1);
    put_word(0xFFD8);
    put_bits(0x7F, 7);
    put_bits(0x3, 3);
    EXPECT_EQ(bit_writer.free_bits, 6);
    flush_bits();
    EXPECT_EQ(output_buffer.fill, 0);
    EXPECT_EQ(bit_writer.free_bits, 8);
}

}  // namespace
}  // namespace zr
