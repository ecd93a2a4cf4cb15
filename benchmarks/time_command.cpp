// Runs one command with standard input and output on /dev/null (standard error stays,
// so that a failure shows its reason) and prints "SECONDS PEAK_KIB": its wall time and
// the peak resident memory the kernel reports for it. Exits 1 when the command fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    const int spawn_error = posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        std::fprintf(stderr, "%s: cannot run %s: %s\n", argv[0], argv[1], std::strerror(spawn_error));
        return 1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;

    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "%s: %s died of signal %d\n", argv[0], argv[1], WTERMSIG(status));
        } else {
            std::fprintf(stderr, "%s: %s exited with %d\n", argv[0], argv[1], WEXITSTATUS(status));
        }
        return 1;
    }
    // ru_maxrss is in KiB on Linux.
    std::printf("%.6f %ld\n", wall, usage.ru_maxrss);
    return 0;
}
