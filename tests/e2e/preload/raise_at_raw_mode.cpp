// Preloaded into zr by the signal tests: the moment a run has taken the
// terminal out of canonical mode, the process sends itself the signal
// numbered in ZR_TEST_RAISE, once, as if it had come from outside just then.
#include <dlfcn.h>
#include <termios.h>

#include <csignal>
#include <cstdlib>

extern "C" int tcsetattr(int fd, int action, const termios* mode) {
    using Real = int (*)(int, int, const termios*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    static bool raised = false;
    const int result = real(fd, action, mode);
    if (result == 0 && !raised && (mode->c_lflag & ICANON) == 0) {
        raised = true;
        if (const char* sig = std::getenv("ZR_TEST_RAISE")) std::raise(std::atoi(sig));
    }
    return result;
}
