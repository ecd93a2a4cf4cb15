// The run-time half of Highway's dispatch: which targets this machine runs,
// and the chosen one that HWY_DYNAMIC_DISPATCH reads. Highway ships these in
// its shared library, whose load-time initializer calibrates a benchmark timer
// for several milliseconds in every process; here they are plain functions
// over the compiler's CPU probe, so that zr links only Highway's headers.
#include <hwy/highway.h>

#include <atomic>
#include <cstdint>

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

namespace hwy {

ChosenTarget& GetChosenTarget() {
    static ChosenTarget chosen;
    return chosen;
}

int64_t SupportedTargets() {
    const int64_t forced = forced_targets.load();
    return forced != 0 ? forced : detect_targets();
}

void SetSupportedTargetsForTest(int64_t targets) {
    forced_targets.store(targets);
    GetChosenTarget().DeInit();  // the next dispatch chooses again
}

}  // namespace hwy
