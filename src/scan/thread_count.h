// How many threads a run encodes with: all the processors it may use, or
// the number the environment variable ZR_THREADS gives (1: everything on
// the calling thread), and how many of them the scan of an image takes.
#pragma once

#include <cstdint>
#include <optional>

namespace zr {

// The count ZR_THREADS asks for: a whole number 1..1024, or nothing when the
// variable is unset or holds anything else.
std::optional<int> requested_thread_count(const char* value);

// The threads the scan of an image of `pixels` pixels runs on: one below a
// quarter of a megapixel; else exactly the `requested` count if there is
// one, or as many of the `available` processors as the image keeps busy.
int image_thread_count(int64_t pixels, std::optional<int> requested, int available);

// The same for this process: ZR_THREADS and its processors. Worked out once
// per run.
int scan_thread_count(int64_t pixels);

}  // namespace zr
