/*
 * Prompts on a terminal and reads a line with echo off. read_hidden_line keeps the old mode and
 * signal handlers in file-level variables, from which the stop handler puts both back before
 * raising the signal again. That state exists once, so such reads must not overlap.
 */
#include "os/console.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "os/files.h"

namespace pelk::os {
namespace {

int tty_fd = -1;
struct termios saved_mode;
// The signals that would end pelk while echo is off, and their handlers
// before; one ignored from the start stays ignored.
constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction saved_actions[4];

void restore_handlers() {
    for (int i = 0; i < 4; ++i) sigaction(stopping_signals[i], &saved_actions[i], nullptr);
}

extern "C" void restore_echo_and_die(int sig) {
    if (tty_fd >= 0) tcsetattr(tty_fd, TCSAFLUSH, &saved_mode);
    // The signal is blocked while this handler runs, so the raise below takes effect on return,
    // when the earlier handlers are back in place.
    restore_handlers();
    std::raise(sig);
}

void tty_write(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const std::int64_t n = write_some(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int open_terminal() { return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); }

void close_terminal(int terminal) {
    if (terminal >= 0) ::close(terminal);
}

std::string read_hidden_line(int fd, const std::string &prompt) {
    if (!prompt.empty()) tty_write(fd, prompt);
    struct termios mode;
    const bool is_tty = tcgetattr(fd, &mode) == 0;
    if (is_tty) {
        // The mode is saved before tty_fd is set, and both before the handlers go in, since the
        // handler restores whatever it finds there.
        saved_mode = mode;
        tty_fd = fd;
        struct sigaction action {};
        action.sa_handler = restore_echo_and_die;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 4; ++i) {
            sigaction(stopping_signals[i], nullptr, &saved_actions[i]);
            if (saved_actions[i].sa_handler != SIG_IGN) sigaction(stopping_signals[i], &action, nullptr);
        }
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The newline is still echoed, so later output does not start on the prompt's line.
        mode.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    std::string line = read_plain_line(fd);
    if (is_tty) {
        tcsetattr(fd, TCSAFLUSH, &saved_mode);
        restore_handlers();
        tty_fd = -1;
    }
    return line;
}

}  // namespace pelk::os
