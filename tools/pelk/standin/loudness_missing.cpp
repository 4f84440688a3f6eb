// ReplayGain where the target has no libebur128 (Windows): every measuring
// fails with the reason.
#include "loudness.h"

#include "report.h"

namespace pelk {
namespace {
// [[noreturn]] lets the functions that have a result consist of this call alone, without a return
// statement.
[[noreturn]] void not_available() { throw Failure("ReplayGain (loudness measuring) is not available in this build"); }
}  // namespace

class Loudness::Lane {};

// Throwing here means that no Loudness object comes to exist, so the empty bodies of the members
// below are not reached; they only give the linker its definitions.
Loudness::Loudness(unsigned, unsigned, unsigned) { not_available(); }
Loudness::~Loudness() = default;
void Loudness::add(const std::int32_t *, std::size_t) {}
void Loudness::add_pcm(const std::uint8_t *, std::size_t) {}
void Loudness::add_pcm_to_lane(unsigned, const std::uint8_t *, std::size_t, std::uint64_t) {}
double Loudness::loudness() const { not_available(); }
double Loudness::peak() const { not_available(); }
std::vector<ebur128_state *> Loudness::states() const { not_available(); }

// loudness_ throws from its own constructor, so no worker comes to exist either and run() has
// nothing to do.
LoudnessWorker::LoudnessWorker(unsigned channels, unsigned sample_rate, unsigned bits_per_sample)
    : loudness_(channels, sample_rate, bits_per_sample), frame_bytes_(0) {}
LoudnessWorker::~LoudnessWorker() = default;
std::uint8_t *LoudnessWorker::piece(std::size_t) { not_available(); }
void LoudnessWorker::hand_over(std::size_t) {}
void LoudnessWorker::add_pcm(const std::uint8_t *, std::size_t) {}
const Loudness &LoudnessWorker::finish() { not_available(); }
void LoudnessWorker::run(unsigned) {}

// These are free functions, which can be called without a Loudness object, so each throws by
// itself.
double album_loudness(const std::vector<const Loudness *> &) { not_available(); }
std::string gain_text(double) { not_available(); }
std::string peak_text(double) { not_available(); }

}  // namespace pelk
