// Optimal table construction after ITU T.81 Annex K.2: merge the two least
// frequent symbols (ties to the higher symbol), count lengths, cut lengths
// above 16, drop the reserved code point and order the symbols by length.
#include "entropy/optimal_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zr {
namespace {

constexpr std::size_t point_count = 257;  // 256 symbols and the reserved point
constexpr std::size_t reserved_point = 256;
constexpr int16_t end_of_chain = -1;

using PointArray = std::array<int16_t, point_count>;

struct Pair {
    int v1 = -1;  // smallest nonzero frequency
    int v2 = -1;  // next smallest
};

// One scan in increasing symbol order; "<=" lets the later, higher symbol
// win every tie.
Pair least_frequent_pair(const std::array<int32_t, point_count>& freq) {
    Pair p;
    for (int i = 0; i < static_cast<int>(point_count); ++i) {
        const int32_t t = freq[static_cast<std::size_t>(i)];
        if (t == 0) continue;
        if (p.v1 < 0) {
            p.v1 = i;
        } else if (t <= freq[static_cast<std::size_t>(p.v1)]) {
            p.v2 = p.v1;
            p.v1 = i;
        } else if (p.v2 < 0 || t <= freq[static_cast<std::size_t>(p.v2)]) {
            p.v2 = i;
        }
    }
    return p;
}

// Code sizes from repeated merging; a merged subtree is kept as a chain.
PointArray code_sizes(std::array<int32_t, point_count>& freq) {
    PointArray others;
    others.fill(end_of_chain);
    PointArray size{};
    for (;;) {
        const Pair p = least_frequent_pair(freq);
        if (p.v2 < 0) break;
        auto v1 = static_cast<std::size_t>(p.v1);
        auto v2 = static_cast<std::size_t>(p.v2);
        freq[v1] += freq[v2];
        freq[v2] = 0;

        ++size[v1];
        while (others[v1] != end_of_chain) {
            v1 = static_cast<std::size_t>(others[v1]);
            ++size[v1];
        }
        others[v1] = static_cast<int16_t>(v2);
        ++size[v2];
        while (others[v2] != end_of_chain) {
            v2 = static_cast<std::size_t>(others[v2]);
            ++size[v2];
        }
    }
    return size;
}

// Moves codes longer than 16 bits up the tree, two at a time; the Kraft sum
// stays the same.
void limit_lengths(PointArray& count) {
    for (std::size_t i = point_count - 1; i > 16; --i) {
        while (count[i] > 0) {
            std::size_t j = i - 2;
            while (j > 0 && count[j] == 0) --j;
            if (count[j] == 0) return;  // no shorter code to split: not a full tree
            count[i] = static_cast<int16_t>(count[i] - 2);
            ++count[i - 1];
            count[j + 1] = static_cast<int16_t>(count[j + 1] + 2);
            --count[j];
        }
    }
}

// The reserved point holds the longest code; giving it up keeps the all-ones
// code out of the table.
void remove_reserved_code(PointArray& count) {
    for (std::size_t i = 16; i > 0; --i) {
        if (count[i] != 0) {
            --count[i];
            return;
        }
    }
}

}  // namespace

void build_optimal_table(HuffTable& table) {
    table.freq[reserved_point] = 1;
    const PointArray size = code_sizes(table.freq);

    PointArray count{};
    for (const int16_t s : size) {
        if (s != 0) ++count[static_cast<std::size_t>(s)];
    }
    limit_lengths(count);
    remove_reserved_code(count);

    // Symbols by their unlimited code size; the limited counts only decide
    // how many of them each length gets.
    std::size_t n = 0;
    for (int16_t length = 1; length < static_cast<int16_t>(point_count); ++length) {
        for (std::size_t s = 0; s < reserved_point; ++s) {
            if (size[s] == length) table.huffval[n++] = static_cast<uint8_t>(s);
        }
    }

    table.bits[0] = 0;
    for (std::size_t l = 1; l <= 16; ++l) table.bits[l] = static_cast<uint8_t>(count[l]);
}

void build_optimal_tables(FrameConfig& frame) {
    for (int16_t t = 0; t < frame.huff_table_count; ++t) {
        build_optimal_table(frame.huff_tables[static_cast<std::size_t>(t)]);
    }
}

}  // namespace zr
