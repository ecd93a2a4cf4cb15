// The converters' memory bound: whatever a file declares, a converter's
// address space (and so its resident memory) stays under 256 MiB. Readers
// add up what a file needs and refuse it with a clear message beforehand;
// the process limit stops anything they did not foresee, such as a
// library's own buffers.
#pragma once

#include <cstdint>

namespace zr {

inline constexpr uint64_t memory_bound = uint64_t{256} << 20;

// Puts the process under an address-space limit of memory_bound (or keeps
// a lower one). Not under AddressSanitizer, which reserves terabytes of
// address space for itself.
void enforce_memory_bound();

// The memory the process may have: memory_bound, or the lower address-space
// limit it was started under. What a reader leaves of it may hold a
// transposed picture.
uint64_t memory_in_force();

}  // namespace zr
