// Preloaded into zr by the limits test: once a stream has been opened for
// writing (the output) and the console then shows the encode starting (its
// first fputs), every operator new fails, as when the memory runs out in the
// middle of an encode.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> output_open{false};
std::atomic<bool> failing{false};

using FdopenFunction = std::FILE* (*)(int, const char*);
using FputsFunction = int (*)(const char*, std::FILE*);

}  // namespace

extern "C" std::FILE* fdopen(int fd, const char* mode) {
    static const auto real = reinterpret_cast<FdopenFunction>(dlsym(RTLD_NEXT, "fdopen"));
    std::FILE* stream = real(fd, mode);
    if (stream != nullptr && mode[0] == 'w') output_open.store(true);
    return stream;
}

extern "C" int fputs(const char* text, std::FILE* stream) {
    static const auto real = reinterpret_cast<FputsFunction>(dlsym(RTLD_NEXT, "fputs"));
    if (stream == stdout && output_open.load()) failing.store(true);
    return real(text, stream);
}

void* operator new(std::size_t size) {
    if (failing.load()) throw std::bad_alloc();
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failing.load()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
