// The tests' random numbers: a Mersenne Twister seeded by the test itself,
// so that every run draws the same values and a failure reproduces. While
// the generator lives, every failure in its scope names its seed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <source_location>
#include <string>

namespace zr::test {

template <typename Engine>
class SeededRandom {
public:
    using result_type = typename Engine::result_type;

    explicit SeededRandom(result_type seed, std::source_location where = std::source_location::current())
        : engine_(seed), trace_(where.file_name(), static_cast<int>(where.line()), "random seed " + std::to_string(seed)) {}

    static constexpr result_type min() { return Engine::min(); }
    static constexpr result_type max() { return Engine::max(); }
    result_type operator()() { return engine_(); }

private:
    Engine engine_;
    ::testing::ScopedTrace trace_;
};

// 32-bit draws (std::mt19937), and 64-bit ones (std::mt19937_64).
using Random = SeededRandom<std::mt19937>;
using Random64 = SeededRandom<std::mt19937_64>;

}  // namespace zr::test
