/*
 * Gets a password from a file or the terminal, and judges whether decoded audio looks like the
 * product of a wrong one. obtain_password prefers the file over the terminal and throws Failure;
 * obtain_run_password turns that into a reported error and false. Temporary strings such as the
 * file's content and the repeated entry go through wipe. WrongPasswordCheck hands the first frame
 * that is long enough to sounds_like_wrong_password, which goes through the channels and stops at
 * the first that does not look like noise.
 */
#include "password.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "os/console.h"
#include "os/files.h"
#include "report.h"

namespace pelk {
namespace {

// A password file longer than this is no password file (/dev/zero, a
// recording given by mistake).
constexpr std::size_t max_password_file = 1024;

std::string password_from_file(const std::string &file) {
    const std::string name = display_name(file);
    os::SecretFile kind{};
    const int fd = os::open_secret_file(file, kind);
    if (fd < 0) throw Failure("cannot open password file " + name + ": " + system_error_text(errno));
    if (!kind.readable) {
        os::close_file(fd);
        throw Failure("password file " + name + " is not a regular file (nor a pipe or a terminal)");
    }
    if (kind.terminal) {
        std::string password = os::read_hidden_line(fd, "");
        os::close_file(fd);
        if (password.empty()) throw Failure("no password given on " + name);
        return password;
    }
    if (kind.shared) report_warning(name, "password file can be read by other users (chmod 600 it)");
    std::string content;
    char chunk[512];
    for (;;) {
        const std::int64_t n = os::read_some(fd, chunk, sizeof chunk);
        if (n < 0) {
            // Saved first, as closing the file or wiping may change errno.
            const int error = errno;
            os::close_file(fd);
            wipe(content);
            throw Failure("cannot read password file " + name + ": " + system_error_text(error));
        }
        // Tested before the append, so content ends at 1536 bytes at most (1024 + 512), enough to
        // tell that the file is too long.
        if (n == 0 || content.size() > max_password_file) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    os::close_file(fd);
    for (auto &b : chunk) b = 0;
    const bool too_long = content.size() > max_password_file;
    const bool nul = content.find('\0') != std::string::npos;
    const auto end = content.find_first_of("\r\n");
    // Without a line break end is npos and substr takes the whole content. A refused file leaves
    // password empty, so that content can be wiped before the throws below; the test for an empty
    // password therefore comes last.
    std::string password = too_long || nul ? std::string() : content.substr(0, end);
    wipe(content);
    if (too_long)
        throw Failure("password file " + name + " is longer than " + std::to_string(max_password_file) +
                      " bytes; it is no password file (its first line is the password)");
    if (nul) throw Failure("password file " + name + " holds a NUL byte; a password is text");
    if (password.empty()) throw Failure("password file " + name + " is empty (its first line is the password)");
    return password;
}

}  // namespace

void wipe(std::string &secret) {
    // The writes go through a volatile pointer so that the compiler keeps them although the string
    // is cleared right after.
    volatile char *p = secret.empty() ? nullptr : &secret[0];
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

std::string obtain_password(const PasswordOptions &options, bool confirm) {
    if (!options.file.empty()) return password_from_file(options.file);
    if (!options.ask) return {};

    const int fd = os::open_terminal();
    if (fd < 0) throw Failure("--ask-password needs a terminal; use --password-file in scripts");
    std::string password = os::read_hidden_line(fd, "Password: ");
    if (password.empty()) {
        os::close_terminal(fd);
        throw Failure("no password given");
    }
    if (confirm) {
        std::string again = os::read_hidden_line(fd, "Password again: ");
        // The result is kept so that again can be wiped before either outcome is acted on.
        const bool same = again == password;
        wipe(again);
        if (!same) {
            os::close_terminal(fd);
            wipe(password);
            throw Failure("the two passwords differ");
        }
    }
    os::close_terminal(fd);
    return password;
}

bool sounds_like_wrong_password(const std::uint8_t *pcm, std::size_t sample_frames, unsigned channels,
                                unsigned bits, unsigned sample_bytes) {
    if (sample_frames < 1024 || channels == 0 || bits < 8 || bits > 32 || sample_bytes < 1 || sample_bytes > 4)
        return false;
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
    const std::size_t stride = std::size_t{channels} * sample_bytes;
    std::vector<double> x(sample_frames);
    for (unsigned c = 0; c < channels; ++c) {
        const std::uint8_t *p = pcm + std::size_t{c} * sample_bytes;
        bool beyond = false;  // a value wider than the stream: no right key gives one
        for (std::size_t i = 0; i < sample_frames; ++i, p += stride) {
            std::uint32_t u = 0;
            for (unsigned b = 0; b < sample_bytes; ++b) u |= std::uint32_t{p[b]} << (8 * b);
            const unsigned shift = 32 - 8 * sample_bytes;
            // Moved to the top of 32 bits and shifted back to extend the sign: bytes 00 C0 at 2
            // bytes a value give 0xC000, then -16384, which is -0.5 of full scale at 16 bits.
            x[i] = double(static_cast<std::int32_t>(u << shift) >> shift) / full;
            beyond = beyond || x[i] >= 1.0 || x[i] < -1.0;
        }
        // Such a channel already counts as noise; the remaining ones must still pass.
        if (beyond) continue;
        double mean = 0;
        for (double v : x) mean += v;
        mean /= double(sample_frames);
        double power = 0, lag = 0, square = 0;
        std::size_t jumps = 0, inner = 0;
        for (std::size_t i = 0; i < sample_frames; ++i) {
            const double d = x[i] - mean;
            square += x[i] * x[i];
            power += d * d;
            inner += std::fabs(x[i]) < 0.5;
            if (!i) continue;
            // lag / power is the correlation of neighbouring samples. Deviations from the mean are
            // used so that a constant offset does not raise it.
            lag += d * (x[i - 1] - mean);
            jumps += std::fabs(x[i] - x[i - 1]) > 1.0;
        }
        const double rms = std::sqrt(square / double(sample_frames));
        // One quiet channel settles the answer. A constant channel has power 0, which the division
        // below could not take.
        if (rms < 0.355 || power == 0) return false;  // 0.355: -9 dBFS
        // Flat (16 bits), or wrapping round the range as a wrong key makes
        // 24-bit values do: neighbours more than half the range apart in 1 %
        // of the pairs, with a fifth of the values in the inner half (which a
        // full-scale square wave lacks).
        const bool flat = std::fabs(lag / power) < 0.3;
        const bool wrapping = double(jumps) >= 0.01 * double(sample_frames) && double(inner) >= 0.2 * double(sample_frames);
        if (!flat && !wrapping) return false;
    }
    return true;
}

void WrongPasswordCheck::look(const std::uint8_t *pcm, std::size_t sample_frames) {
    if (!pending_ || sample_frames < 1024) return;
    // Shorter frames return above and leave the check pending, so it falls on the first frame of
    // 1024 sample frames or more, once.
    pending_ = false;
    if (sounds_like_wrong_password(pcm, sample_frames, channels_, bits_, sample_bytes_))
        report_warning(name_, "decodes to loud noise from its first frame: the password is probably wrong "
                              "(a stream cannot tell a wrong password from a right one)");
}

bool obtain_run_password(const PasswordOptions &options, bool confirm, std::string &password) {
    try {
        password = obtain_password(options, confirm);
        return true;
    } catch (const Failure &e) {
        report_error("", e.what());
        return false;
    }
}

}  // namespace pelk
