// WavPack input in a build without libwavpack: the files are told apart
// and refused with that reason.
#include <cstring>

#include "report.h"
#include "wavpack_reader.h"

namespace pelk {

bool is_wavpack_magic(const std::uint8_t *bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "wvpk", 4) == 0;
}

struct WavpackReader::Context {};

WavpackReader::WavpackReader(int, const std::string &) {
    throw Failure("is a WavPack file; WavPack input is not available in this build");
}

WavpackReader::~WavpackReader() = default;

std::uint32_t WavpackReader::read(std::uint8_t *, std::uint32_t) { return 0; }

}  // namespace pelk
