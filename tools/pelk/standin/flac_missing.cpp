// FLAC where the target has no libFLAC (Windows): a FLAC input is still
// recognised, so that it is named as not available instead of unknown.
#include <cstring>

#include "flac_reader.h"
#include "flac_writer.h"
#include "report.h"

namespace pelk {

bool is_flac_magic(const std::uint8_t *bytes, std::size_t size) { return size >= 4 && std::memcmp(bytes, "fLaC", 4) == 0; }
bool is_ogg_flac_magic(const std::uint8_t *bytes, std::size_t size) {
    if (size < 27 || std::memcmp(bytes, "OggS", 4) != 0) return false;
    const std::size_t packet = 27 + std::size_t{bytes[26]};
    return size >= packet + 5 && std::memcmp(bytes + packet, "\x7F" "FLAC", 5) == 0;
}

std::string flac_file_cue_sheet(const std::string &path, std::uint32_t, unsigned) {
    throw Failure("--cue " + path + ": FLAC input is not available in this build");
}

struct FlacReader::Decoder {};
struct FlacWriter::Encoder {};

FlacReader::FlacReader(ByteReader &, std::vector<std::uint8_t>, bool) : info_() {
    throw Failure("FLAC input is not available in this build");
}
FlacReader::~FlacReader() = default;
std::uint32_t FlacReader::read(std::uint8_t *, std::uint32_t) { return 0; }

FlacWriter::FlacWriter(OutputFile &, const PcmLayout &pcm, std::uint64_t, const FlacMetadata &, bool) : pcm_(pcm) {
    throw Failure("FLAC output is not available in this build");
}
FlacWriter::~FlacWriter() = default;
void FlacWriter::write(const std::uint8_t *, std::uint32_t) {}
void FlacWriter::finish() {}

}  // namespace pelk
