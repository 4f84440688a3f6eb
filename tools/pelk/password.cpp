#include "password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "report.h"

namespace pelk {
namespace {

int tty_fd = -1;
struct termios saved_mode;
struct sigaction saved_int, saved_term;

extern "C" void restore_echo_and_die(int sig) {
    if (tty_fd >= 0) tcsetattr(tty_fd, TCSAFLUSH, &saved_mode);
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGTERM, &saved_term, nullptr);
    std::raise(sig);
}

void tty_write(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string read_hidden(int fd, const std::string &prompt) {
    tty_write(fd, prompt);
    struct termios mode;
    const bool is_tty = tcgetattr(fd, &mode) == 0;
    if (is_tty) {
        saved_mode = mode;
        tty_fd = fd;
        struct sigaction action {};
        action.sa_handler = restore_echo_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &saved_int);
        sigaction(SIGTERM, &action, &saved_term);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        mode.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        if (c != '\r') line.push_back(c);
    }
    if (is_tty) {
        tcsetattr(fd, TCSAFLUSH, &saved_mode);
        sigaction(SIGINT, &saved_int, nullptr);
        sigaction(SIGTERM, &saved_term, nullptr);
        tty_fd = -1;
    }
    return line;
}

}  // namespace

void wipe(std::string &secret) {
    volatile char *p = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

std::string obtain_password(const PasswordOptions &options, bool confirm) {
    if (!options.file.empty()) {
        const int fd = ::open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw Failure("cannot open password file " + options.file + ": " + system_error_text(errno));
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0077))
            report_warning(options.file, "password file can be read by other users (chmod 600 it)");
        std::string content;
        char chunk[512];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                throw Failure("cannot read password file " + options.file + ": " + system_error_text(errno));
            }
            if (n == 0 || content.size() > 65536) break;
            content.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        for (auto &b : chunk) b = 0;
        const auto end = content.find_first_of("\r\n");
        std::string password = content.substr(0, end);
        wipe(content);
        if (password.empty()) throw Failure("password file " + options.file + " is empty (its first line is the password)");
        return password;
    }
    if (!options.ask) return {};

    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw Failure("--ask-password needs a terminal; use --password-file in scripts");
    std::string password = read_hidden(fd, "Password: ");
    if (password.empty()) {
        ::close(fd);
        throw Failure("no password given");
    }
    if (confirm) {
        std::string again = read_hidden(fd, "Password again: ");
        const bool same = again == password;
        wipe(again);
        if (!same) {
            ::close(fd);
            wipe(password);
            throw Failure("the two passwords differ");
        }
    }
    ::close(fd);
    return password;
}

}  // namespace pelk
