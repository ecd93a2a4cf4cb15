// Output byte buffer, bit sink and coded output: bit packing, stuffing,
// padding, segments joined at any bit position, and the buffer boundary.
#include "entropy/output_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "reference/plain_coder.h"
#include "entropy/coded_output.h"
#include "support/random.h"
#include "support/simd_targets.h"

namespace zr {
namespace {

using reference::BitSink;
using reference::finish_bits;
using reference::put_bits;
using reference::reserve_bytes;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TempFile = std::unique_ptr<std::FILE, FileCloser>;

long file_size(std::FILE* f) {
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    return std::ftell(f);
}

using Bits = std::vector<std::pair<uint16_t, int>>;

// Codes put into one sink, joined into an empty output, optionally padded.
class CodedBytes {
public:
    explicit CodedBytes(std::FILE* stream = nullptr) {
        out_.stream = stream;
        coded_.out = &out_;
    }
    // One segment of codes.
    void segment(const Bits& puts) {
        BitSink sink;
        for (const auto& [code, size] : puts) {
            reserve_bytes(sink, 8);
            put_bits(sink, code, size);
        }
        const uint64_t bits = finish_bits(sink);
        EXPECT_TRUE(append_bits(coded_, sink.bytes.data(), bits));
    }
    void pad() { EXPECT_TRUE(pad_to_byte(coded_)); }
    std::vector<uint8_t> buffered() const { return {out_.bytes.begin(), out_.bytes.begin() + out_.fill}; }
    CodedOutput& coded() { return coded_; }
    OutputBuffer& out() { return out_; }

private:
    OutputBuffer out_;
    CodedOutput coded_;
};

TEST(CodedOutput, PacksAndStuffsCodedBytes) {
    struct Case {
        const char* what;
        Bits puts;
        bool pad;
        std::vector<uint8_t> expected;
    };
    const std::vector<Case> cases = {
        {"seven ones and a one make a stuffed 0xFF", {{0x7F, 7}, {1, 1}}, false, {0xFF, 0x00}},
        {"101 padded with ones", {{0b101, 3}}, true, {0xBF}},
        {"seven ones padded: stuffed", {{0x7F, 7}}, true, {0xFF, 0x00}},
        {"nothing pending: padding emits nothing", {}, true, {}},
        {"16-bit code into an empty byte", {{0xABCD, 16}}, false, {0xAB, 0xCD}},
        {"bits above size are ignored", {{0xFFF5, 4}, {0xA, 4}}, false, {0x5A}},
        {"code split over three bytes", {{0b1, 1}, {0x0F0F, 16}, {0b101, 3}, {0, 4}}, false, {0x87, 0x87, 0xD0}},
        {"0xFF inside a long code is stuffed", {{0xFF00, 16}}, false, {0xFF, 0x00, 0x00}},
        {"a size of zero adds nothing", {{0xFFFF, 0}, {0x5A, 8}}, false, {0x5A}},
    };
    for (const Case& c : cases) {
        CodedBytes bytes;
        bytes.segment(c.puts);
        if (c.pad) bytes.pad();
        EXPECT_EQ(bytes.buffered(), c.expected) << c.what;
        if (c.pad) {
            EXPECT_EQ(bytes.coded().pending_bits, 0) << c.what;
        }
    }
}

// A plain bit-at-a-time writer to hold the joined segments against.
std::vector<uint8_t> reference_bytes(const std::vector<Bits>& segments) {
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
    for (const Bits& puts : segments) {
        for (const auto& [code, size] : puts) {
            for (int i = size - 1; i >= 0; --i) push_bit((code >> i) & 1);
        }
    }
    while (n != 0) push_bit(1);
    return out;
}

// The join of whole words has a form per SIMD target: these run under each.
class CodedOutputPerTarget : public test::PerSimdTarget {};

TEST_P(CodedOutputPerTarget, SegmentsJoinedAtAnyBitMatchTheBitwiseReference) {
    test::Random rng(12345);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Bits> segments(1 + rng() % 5);
        CodedBytes bytes;
        for (Bits& puts : segments) {
            const int count = static_cast<int>(rng() % 40);
            for (int i = 0; i < count; ++i) {
                const int size = static_cast<int>(rng() % 17);
                // Many all-ones codes so stuffing is exercised often.
                const auto code = static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFFF : rng());
                puts.emplace_back(code, size);
            }
            bytes.segment(puts);
        }
        bytes.pad();
        ASSERT_EQ(bytes.buffered(), reference_bytes(segments)) << "trial " << trial;
    }
}

// Long segments through a real file: words of eight bytes with and without
// 0xFF in them, and the buffer's end, at every bit offset.
TEST_P(CodedOutputPerTarget, LongSegmentsThroughTheBufferMatchTheBitwiseReference) {
    test::Random rng(777);
    for (int trial = 0; trial < 20; ++trial) {
        TempFile file(std::tmpfile());
        ASSERT_TRUE(file);
        CodedBytes bytes(file.get());
        std::vector<Bits> segments(1 + rng() % 6);
        for (Bits& puts : segments) {
            const int count = static_cast<int>(rng() % 9000);
            for (int i = 0; i < count; ++i) {
                const int size = 1 + static_cast<int>(rng() % 16);
                const auto code = static_cast<uint16_t>(rng() % 50 == 0 ? 0xFFFF : rng());
                puts.emplace_back(code, size);
            }
            bytes.segment(puts);
        }
        bytes.pad();
        ASSERT_TRUE(write_buffered(bytes.out()));
        std::vector<uint8_t> written(static_cast<std::size_t>(file_size(file.get())));
        std::rewind(file.get());
        ASSERT_EQ(std::fread(written.data(), 1, written.size(), file.get()), written.size());
        ASSERT_EQ(written, reference_bytes(segments)) << "trial " << trial;
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, CodedOutputPerTarget, ::testing::ValuesIn(runnable_simd_targets()),
                         test::simd_target_test_name);

// A scan cut anywhere between segments: the first part's tail found from
// its bits alone, and the second part joined after that tail into memory
// of its own, as the bands of the scan are, give the bytes of the whole.
TEST(StuffedBytes, PartsJoinedAfterTheTailBeforeThemGiveTheWhole) {
    test::Random rng(4242);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<Bits> segments(2 + rng() % 5);
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<uint64_t> lengths;
        for (Bits& puts : segments) {
            // Short segments too, so that a tail can reach back over several.
            const int count = static_cast<int>(rng() % 4 == 0 ? rng() % 3 : rng() % 300);
            BitSink sink;
            for (int i = 0; i < count; ++i) {
                const int size = 1 + static_cast<int>(rng() % 16);
                const auto code = static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFFF : rng());
                puts.emplace_back(code, size);
                reserve_bytes(sink, 8);
                put_bits(sink, code, size);
            }
            lengths.push_back(finish_bits(sink));
            bytes.emplace_back(sink.bytes.begin(), sink.bytes.begin() + static_cast<std::ptrdiff_t>(sink.used));
        }
        const std::vector<uint8_t> whole = reference_bytes(segments);
        for (std::size_t cut = 0; cut <= segments.size(); ++cut) {
            CodeTail tail;
            std::vector<uint8_t> first(stuffed_room(8 * 8192));
            StuffedBytes head{first.data(), 0, {}};
            for (std::size_t s = 0; s < cut; ++s) {
                stuff_bits(head, bytes[s].data(), lengths[s]);
                tail = tail_after(tail, bytes[s].data(), lengths[s]);
            }
            ASSERT_EQ(tail.pending_bits, head.tail.pending_bits) << trial << " cut " << cut;
            ASSERT_EQ(tail.pending, head.tail.pending) << trial << " cut " << cut;
            std::vector<uint8_t> second(stuffed_room(8 * 8192));
            StuffedBytes rest{second.data(), 0, tail};
            for (std::size_t s = cut; s < segments.size(); ++s) stuff_bits(rest, bytes[s].data(), lengths[s]);
            stuff_pad(rest);
            std::vector<uint8_t> joined(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(head.fill));
            joined.insert(joined.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(rest.fill));
            ASSERT_EQ(joined, whole) << "trial " << trial << " cut " << cut;
        }
    }
}

// Bytes put as a run fill the buffer as bytes put one by one: each write
// comes with the byte after the 30720th, and a refusal leaves it full.
TEST(OutputBuffer, BytesPutAsARunAreWrittenAtTheSameCounts) {
    std::vector<uint8_t> run(3 * output_buffer_size + 17);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i * 7);
    const std::size_t first_fill = 1000;
    for (const std::size_t count : {std::size_t{0}, output_buffer_size - first_fill, output_buffer_size - first_fill + 1,
                                    run.size()}) {
        TempFile by_run(std::tmpfile());
        TempFile by_byte(std::tmpfile());
        ASSERT_TRUE(by_run && by_byte);
        OutputBuffer a;
        OutputBuffer b;
        a.stream = by_run.get();
        b.stream = by_byte.get();
        // The bytes before the fill stand for ones put earlier: the same in both.
        a.bytes.fill(0x5A);
        b.bytes.fill(0x5A);
        a.fill = b.fill = static_cast<uint16_t>(first_fill);
        EXPECT_TRUE(put_bytes(a, run.data(), count));
        for (std::size_t i = 0; i < count; ++i) put_byte(b, run[i]);
        EXPECT_EQ(a.fill, b.fill) << count;
        EXPECT_EQ(file_size(by_run.get()), file_size(by_byte.get())) << count;
        EXPECT_EQ(std::vector<uint8_t>(a.bytes.begin(), a.bytes.begin() + a.fill),
                  std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + b.fill))
            << count;
    }
    TempFile read_only(std::fopen("/dev/null", "rb"));
    ASSERT_TRUE(read_only);
    OutputBuffer refused;
    refused.stream = read_only.get();
    refused.fill = static_cast<uint16_t>(output_buffer_size - 5);
    EXPECT_FALSE(put_bytes(refused, run.data(), 6));
    EXPECT_EQ(refused.fill, output_buffer_size);
}

// Bytes put again land where the first ones were, in the file or in the
// buffer or across both, and leave the stream where it stood.
TEST(OutputBuffer, BytesPutAgainReplaceTheFirstOnesWhereverTheyAre) {
    std::vector<uint8_t> first(output_buffer_size + 5000);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 13);
    const std::vector<uint8_t> again(300, 0xA7);
    for (const uint64_t at : {uint64_t{0}, uint64_t{20}, uint64_t{output_buffer_size} - 100,
                              uint64_t{output_buffer_size}, uint64_t{output_buffer_size} + 4700}) {
        SCOPED_TRACE(at);
        TempFile file(std::tmpfile());
        ASSERT_TRUE(file);
        OutputBuffer out;
        out.stream = file.get();
        out.rewritable = true;
        EXPECT_TRUE(put_bytes(out, first.data(), first.size()));
        ASSERT_EQ(out.written, output_buffer_size);
        EXPECT_TRUE(put_again(out, at, again.data(), again.size()));
        EXPECT_TRUE(put_bytes(out, first.data(), 10));
        EXPECT_TRUE(write_buffered(out));
        std::vector<uint8_t> expected(first.size() + 10);
        std::copy(first.begin(), first.end(), expected.begin());
        std::copy_n(first.begin(), 10, expected.begin() + static_cast<long>(first.size()));
        std::copy(again.begin(), again.end(), expected.begin() + static_cast<long>(at));
        std::rewind(file.get());
        std::vector<uint8_t> got(expected.size() + 1);
        got.resize(std::fread(got.data(), 1, got.size(), file.get()));
        EXPECT_EQ(got, expected);
    }
    // Bytes the stream took cannot be put again where it is not the run's own.
    TempFile file(std::tmpfile());
    OutputBuffer out;
    out.stream = file.get();
    EXPECT_TRUE(put_bytes(out, first.data(), first.size()));
    EXPECT_FALSE(put_again(out, 0, again.data(), again.size()));
    EXPECT_TRUE(put_again(out, output_buffer_size, again.data(), again.size()));
}

TEST(CodedOutput, MarkersAreNeverStuffed) {
    CodedBytes bytes;
    bytes.segment({{0x3F, 6}});
    bytes.pad();
    EXPECT_TRUE(put_marker(bytes.coded(), 0xFFD3));
    EXPECT_EQ(bytes.buffered(), (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xD3}));
}

TEST(OutputBuffer, WordsAreBigEndianAndNeverStuffed) {
    OutputBuffer out;
    put_word(out, 0xFFD8);
    put_word(out, 0xFF00);
    put_byte(out, 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + out.fill),
              (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0x00, 0xFF}));
}

TEST(OutputBuffer, FullBufferIsWrittenOnlyWhenTheNextByteArrives) {
    TempFile file(std::tmpfile());
    ASSERT_TRUE(file);
    OutputBuffer out;
    out.stream = file.get();

    for (std::size_t i = 0; i < output_buffer_size; ++i) put_byte(out, static_cast<uint8_t>(i));
    EXPECT_EQ(out.fill, output_buffer_size);
    EXPECT_EQ(file_size(file.get()), 0);

    put_byte(out, 0xAA);
    EXPECT_EQ(file_size(file.get()), 30720);
    EXPECT_EQ(out.fill, 1);

    flush_output(out);
    EXPECT_EQ(out.fill, 0);
    flush_output(out);  // empty: writes nothing
    ASSERT_EQ(file_size(file.get()), 30721);

    std::vector<uint8_t> content(30721);
    std::rewind(file.get());
    ASSERT_EQ(std::fread(content.data(), 1, content.size(), file.get()), content.size());
    for (std::size_t i = 0; i < output_buffer_size; ++i) {
        ASSERT_EQ(content[i], static_cast<uint8_t>(i)) << "byte " << i;
    }
    EXPECT_EQ(content[30720], 0xAA);
}

// Coded bytes fill the buffer the same way: the write comes with the byte
// after the 30720th, and a refused write is kept, not reported.
TEST(CodedOutput, WritesAtTheBufferBoundaryAndKeepsARefusal) {
    TempFile file(std::tmpfile());
    ASSERT_TRUE(file);
    CodedBytes bytes(file.get());
    bytes.out().fill = output_buffer_size - 1;
    bytes.segment({{0x12, 8}});
    EXPECT_EQ(file_size(file.get()), 0);
    bytes.segment({{0x34, 8}});
    EXPECT_EQ(file_size(file.get()), 30720);
    EXPECT_EQ(bytes.out().fill, 1);

    TempFile read_only(std::fopen("/dev/null", "rb"));
    ASSERT_TRUE(read_only);
    CodedBytes refused(read_only.get());
    refused.out().fill = output_buffer_size;
    BitSink sink;
    reserve_bytes(sink, 8);
    put_bits(sink, 0x56, 8);
    const uint64_t bits = finish_bits(sink);
    EXPECT_FALSE(append_bits(refused.coded(), sink.bytes.data(), bits));
    EXPECT_NE(refused.coded().write_error, 0);
    EXPECT_EQ(refused.out().fill, output_buffer_size);
    EXPECT_FALSE(pad_to_byte(refused.coded()));
    EXPECT_FALSE(put_marker(refused.coded(), 0xFFD0));
}

}  // namespace
}  // namespace zr
