// Helpers for the end-to-end tests of pelk: running the built program,
// scratch folders, and audio fixtures written and read through libsndfile.
#ifndef PELK_TEST_UTIL_H
#define PELK_TEST_UTIL_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelk_test {

struct Result {
    int status = -1;     // exit status, or 128 + signal
    std::string err;     // standard error
    std::string out;     // standard output (unless sent to a file)
};

struct RunOptions {
    std::string stdin_path;   // empty: /dev/null
    std::string stdout_path;  // empty: captured in Result::out
};

Result run_pelk(const std::vector<std::string> &args, const RunOptions &options = {});
// Another program, found on PATH (metaflac, flac).
Result run_program(const std::string &program, const std::vector<std::string> &args, const RunOptions &options = {});

// A folder removed with its contents at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// pelk with standard input a named pipe (made in dir) fed with bytes.
Result run_piped(const ScratchDir &dir, const std::vector<std::string> &args, const std::vector<std::uint8_t> &bytes);

// Audio as libsndfile reads it: interleaved 32-bit values, left-aligned.
struct Audio {
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<std::int32_t> samples;
    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
};

// Music-like content: tones with harmonics and envelopes, a little noise, a
// stretch of digital silence and full-scale peaks; `bits` limits the values.
Audio make_audio(int channels, int rate, std::int64_t frames, int bits, unsigned seed = 1);
// Writes through libsndfile; false when libsndfile refuses the format.
bool write_audio(const std::string &path, const Audio &audio, int format);
Audio read_audio(const std::string &path);

std::vector<std::uint8_t> read_file(const std::string &path);
void write_file(const std::string &path, const std::vector<std::uint8_t> &bytes);
bool exists(const std::string &path);
bool contains(const std::string &text, const std::string &part);

}  // namespace pelk_test

#endif  // PELK_TEST_UTIL_H
