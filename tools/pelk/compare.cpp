// pelk compare: whether two audio files hold the same samples (after a
// round trip, say), whatever their container and header layout.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "audio_input.h"
#include "commands.h"
#include "report.h"

namespace pelk {
namespace {

struct SoundFile {
    explicit SoundFile(const std::string &path) {
        struct stat in {};
        const bool known = path == "-" && fstat(STDIN_FILENO, &in) == 0;
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) throw Failure(audio_open_failure(path, sf_strerror(nullptr), known ? &in : nullptr));
    }
    ~SoundFile() { sf_close(file); }
    SoundFile(const SoundFile &) = delete;
    SoundFile &operator=(const SoundFile &) = delete;
    SNDFILE *file = nullptr;
    SF_INFO info{};
};

}  // namespace

int run_compare(const CompareOptions &options) {
    const std::string a_name = display_name(options.first), b_name = display_name(options.second);
    std::string current = a_name;
    try {
        SoundFile a(options.first);
        current = b_name;
        SoundFile b(options.second);
        const auto differ = [&](const std::string &what) {
            report_error("", a_name + " and " + b_name + " differ: " + what);
            return 1;
        };
        if (a.info.channels != b.info.channels)
            return differ(std::to_string(a.info.channels) + " against " + std::to_string(b.info.channels) + " channels");
        if (a.info.samplerate != b.info.samplerate)
            return differ(std::to_string(a.info.samplerate) + " Hz against " + std::to_string(b.info.samplerate) + " Hz");
        if (a.info.frames != b.info.frames)
            return differ(std::to_string(a.info.frames) + " against " + std::to_string(b.info.frames) +
                          " samples per channel");
        const int channels = a.info.channels;
        const sf_count_t block = 65536;
        std::vector<int> x(static_cast<std::size_t>(block * channels)), y(x.size());
        sf_count_t done = 0;
        for (;;) {
            const sf_count_t n = sf_readf_int(a.file, x.data(), block);
            const sf_count_t m = sf_readf_int(b.file, y.data(), block);
            if (n != m) return differ("one ends early");
            if (n <= 0) break;
            for (sf_count_t i = 0; i < n * channels; ++i) {
                if (x[static_cast<std::size_t>(i)] != y[static_cast<std::size_t>(i)]) {
                    const sf_count_t frame = done + i / channels;
                    return differ("first at sample " + std::to_string(frame) + " (" +
                                  format_time(double(frame) / a.info.samplerate) + "), channel " +
                                  std::to_string(i % channels));
                }
            }
            done += n;
        }
        report_note(a_name + " and " + b_name + ": the same " + counted(done, "sample") + " in each of " +
                    counted(channels, "channel"));
        return 0;
    } catch (const Failure &e) {
        report_error(current, e.what());
        return 1;
    }
}

}  // namespace pelk
