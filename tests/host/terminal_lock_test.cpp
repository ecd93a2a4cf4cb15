// The terminal lock: one holder per terminal, whichever descriptor of it a
// run has, terminals apart from each other, free again once released.
#include "host/terminal_lock.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

namespace zr::host {
namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    }
    ~Pty() {
        close(master);
        close(slave);
    }
};

TEST(TerminalLock, HasOneHolderPerTerminal) {
    Pty a;
    Pty b;
    const int first = lock_terminal(a.slave);
    ASSERT_GE(first, 0);
    // Another descriptor of the same terminal, as another run would have.
    const int again = dup(a.slave);
    EXPECT_EQ(lock_terminal(again), -1);
    const int other = lock_terminal(b.slave);
    EXPECT_GE(other, 0) << "a lock on one terminal shut out another";
    unlock_terminal(first);
    const int next = lock_terminal(again);
    EXPECT_GE(next, 0);
    unlock_terminal(next);
    unlock_terminal(other);
    close(again);
}

}  // namespace
}  // namespace zr::host
