// The run-time half of Highway's dispatch: which targets this machine runs,
// and the chosen one that HWY_DYNAMIC_DISPATCH reads. Highway ships these in
// its shared library, whose load-time initializer calibrates a benchmark timer
// for several milliseconds in every process; here they are plain functions
// over the compiler's CPU probe, so that zr links only Highway's headers.
// ZR_SIMD in the environment narrows the choice to one target for the run.
#include <hwy/highway.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/simd_target.h"

#if HWY_ARCH_X86
#include <cpuid.h>
#endif

namespace {

std::atomic<int64_t> forced_targets{0};

#if HWY_ARCH_X86
// F16C straight from CPUID (leaf 1, ECX bit 29): clang before 16 has no
// "f16c" name for __builtin_cpu_supports.
bool has_f16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1U << 29)) != 0;
}
#endif

int64_t detect_targets() {
    int64_t targets = HWY_SCALAR | HWY_EMU128;
#if HWY_ARCH_X86
    __builtin_cpu_init();
    // The features each target is compiled with; the probe also checks that
    // the system saves the AVX and AVX-512 registers.
    const bool sse4 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3") &&
                      __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && has_f16c();
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    if (sse4) targets |= HWY_SSSE3 | HWY_SSE4;
    if (avx2) targets |= HWY_AVX2;
    if (avx3) targets |= HWY_AVX3;
#else
    targets |= HWY_STATIC_TARGET;
#endif
    return targets;
}

}  // namespace

namespace zr {

int64_t machine_simd_targets() { return detect_targets(); }

std::string_view simd_target_word(int64_t target) {
    switch (target) {
        case HWY_SCALAR:
        case HWY_EMU128: return "scalar";
        case HWY_SSE4: return "sse4";
        case HWY_AVX2: return "avx2";
        case HWY_AVX3: return "avx512";
        default: return "";
    }
}

int64_t simd_target_for_word(std::string_view word) {
    // The portable target is whichever of the two is compiled in.
    if (word == "scalar") return (HWY_TARGETS & HWY_SCALAR) != 0 ? HWY_SCALAR : HWY_EMU128;
    if (word == "sse4") return HWY_SSE4;
    if (word == "avx2") return HWY_AVX2;
    if (word == "avx512") return HWY_AVX3;
    return 0;
}

int64_t simd_targets_for_request(int64_t runnable, const char* request) {
    if (request == nullptr) return runnable;
    const int64_t target = simd_target_for_word(request) & runnable & HWY_TARGETS;
    return target != 0 ? target : runnable;
}

}  // namespace zr

namespace hwy {

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

int64_t SupportedTargets() {
    const int64_t forced = forced_targets.load();
    return forced != 0 ? forced : zr::simd_targets_for_request(detect_targets(), std::getenv("ZR_SIMD"));
}

void SetSupportedTargetsForTest(int64_t targets) {
    forced_targets.store(targets);
    GetChosenTarget().DeInit();  // the next dispatch chooses again
}

}  // namespace hwy
