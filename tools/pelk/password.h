// Passwords come from a file or from the terminal without echo, never from
// the command line (other users see it in the process list); they are never
// printed or logged.
#ifndef PELK_PASSWORD_H
#define PELK_PASSWORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pelk {

struct PasswordOptions {
    std::string file;  // --password-file: its first line is the password
    bool ask = false;  // --ask-password
};

// The password, or "" when none was asked for. confirm asks twice (encoding).
// Throws Failure when it cannot be had.
std::string obtain_password(const PasswordOptions &options, bool confirm);
// The same for a command's run: false once the failure is reported (the run
// then ends with status 1).
bool obtain_run_password(const PasswordOptions &options, bool confirm, std::string &password);

// Overwrites a password's bytes before it is dropped.
void wipe(std::string &secret);

// Whether decoded PCM (little-endian, sample_bytes a value, values of `bits`
// bits, channels interleaved) sounds like what a wrong password gives: the
// format cannot tell (the audio's MD5 can), but a wrong key turns every
// value into noise. Every channel must either hold a value wider than the
// stream (a wrong key on 17- to 23-bit streams gives 24-bit values), or be
// loud (RMS at least -9 dBFS; music rarely passes -10 dBFS) and noise-like:
// flat (neighbouring samples uncorrelated, |r1| < 0.3, as a wrong key gives
// at 16 bits, where music is above 0.5) or wrapping round the range (at 24
// bits a wrong key gives a walk that wraps: neighbours more than half the
// range apart in 1 % of the pairs or more, with a fifth of the values in
// the inner half). Needs 1024 sample frames or more; false otherwise.
bool sounds_like_wrong_password(const std::uint8_t *pcm, std::size_t sample_frames, unsigned channels,
                                unsigned bits, unsigned sample_bytes);

// Looks once at the first frame that a keyed decode gives and warns when it
// sounds like a wrong password.
class WrongPasswordCheck {
public:
    WrongPasswordCheck(std::string name, bool keyed, unsigned channels, unsigned bits, unsigned sample_bytes)
        : name_(std::move(name)), pending_(keyed), channels_(channels), bits_(bits), sample_bytes_(sample_bytes) {}
    void look(const std::uint8_t *pcm, std::size_t sample_frames);

private:
    std::string name_;
    bool pending_;
    unsigned channels_, bits_, sample_bytes_;
};

}  // namespace pelk

#endif  // PELK_PASSWORD_H
