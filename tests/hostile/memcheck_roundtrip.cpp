// One full encode and decode for Valgrind's memcheck: a keyed six-channel
// 24-bit stream and a stereo 16-bit one, encoded in uneven blocks, decoded
// whole, by seeking, frame by frame and through a copy, and the stereo one
// through the component's Decode. Exits 1 on any difference.
#include <pelk/pelk_native.h>

#include <cstdio>

#include "component_host.h"
#include "hostile_support.h"

namespace {

using namespace hostile;

int failures = 0;

// Counts a failed check and goes on, so that memcheck still sees the later steps; main turns the
// count into the exit status.
void expect(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "memcheck_roundtrip: %s\n", what);
        ++failures;
    }
}

// n counts sample frames, not bytes. A negative return ends the loop as 0 does, and the caller's
// comparison then meets a short result.
bytes decode_all(tta::tta_decoder &decoder, std::uint32_t frame_bytes, std::uint32_t area_frames) {
    bytes area(std::size_t{frame_bytes} * area_frames), out;
    for (std::int32_t n; (n = decoder.process_stream(area.data(), static_cast<std::uint32_t>(area.size()))) > 0;)
        out.insert(out.end(), area.begin(), area.begin() + static_cast<std::ptrdiff_t>(n) * frame_bytes);
    return out;
}

// The stream must be longer than one frame: the seek and the process_frame check both rely on a
// full frame 0.
void codec_round_trip(const TTA_info &info, const std::string &password) {
    const std::uint32_t frame_bytes = info.channels * sample_bytes_of(info.bits_per_sample);
    const bytes pcm = make_pcm(info.channels, info.bits_per_sample, info.sample_count, 11, 10);
    const bytes stream = encode(info, pcm, password, 777);

    memory_io source(stream);
    tta::tta_decoder decoder(source.io());
    // Set before the header is read, since opening a format 2 stream without a password ends in
    // TTA_ERROR_PASSWORD.
    if (!password.empty()) decoder.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    TTA_info got{};
    decoder.init_get_info(&got, 0);
    // Taken after the header is read but before any audio, and used only once the original has
    // decoded to the end.
    tta::tta_decoder copy(decoder);
    expect(decode_all(decoder, frame_bytes, 1000) == pcm, "whole decode differs");

    // From the second frame on, through the copy.
    std::uint32_t reached = 0;
    // The 2 is in seconds: at 8000 Hz that is sample frame 16000, inside frame 1 (8359 to 16717),
    // and decoding resumes at that frame's start.
    copy.set_position(2, &reached);
    const std::size_t from = std::size_t{frame_length_of(info.sample_rate)} * frame_bytes;
    expect(decode_all(copy, frame_bytes, 333) == bytes(pcm.begin() + static_cast<std::ptrdiff_t>(from), pcm.end()),
           "decode after set_position differs");

    // Frame 0 without header, by process_frame into an area of exact size.
    memory_io frames(stream);
    tta::tta_decoder headerless(frames.io());
    if (!password.empty()) headerless.set_password(password.data(), static_cast<std::uint32_t>(password.size()));
    TTA_info plain = info;
    headerless.init_set_info(&plain);
    const std::uint32_t frame_count = (info.sample_count + frame_length_of(info.sample_rate) - 1) /
                                      frame_length_of(info.sample_rate);
    // Skips the 22-byte header and the seek table, which has 4 bytes per frame plus a 4-byte CRC:
    // 20000 samples at 8000 Hz make 3 frames, so 22 + 4 * 4 = 38.
    frames.offset = 22 + 4 * (frame_count + 1);
    headerless.frame_reset(0, frames.io());
    bytes area(std::size_t{frame_bytes} * frame_length_of(info.sample_rate));
    const std::int32_t n = headerless.process_frame(get_le32(stream, 22), area.data(), static_cast<std::uint32_t>(area.size()));
    expect(n == static_cast<std::int32_t>(frame_length_of(info.sample_rate)) &&
               std::equal(area.begin(), area.end(), pcm.begin()),
           "process_frame differs");
}

void component_round_trip() {
    const TTA_info info{1, 2, 16, 8000, 20000};
    const bytes pcm = make_pcm(2, 16, info.sample_count, 3, 8);
    const bytes stream = encode(info, pcm);
    IClassFactory *factory = nullptr;
    IDecoder *decoder = nullptr;
    expect(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)) == S_OK,
           "no class object");
    if (!factory) return;
    expect(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)) == S_OK, "no object");
    if (decoder) {
        SAFEARRAY *result = nullptr;
        expect(decoder->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &result) == S_OK,
               "Decode failed");
        const bytes image = array_bytes(result);
        // The size is tested first because image.begin() + 44 needs that many bytes; here it is 44
        // + 20000 * 4 = 80044.
        expect(image.size() == 44 + pcm.size() && std::equal(pcm.begin(), pcm.end(), image.begin() + 44),
               "Decode's image differs");
        if (result) SafeArrayDestroy(result);
        result = nullptr;
        // 100 bytes hold the header and seek table (38 bytes) and 62 bytes of frame 0, so the cut
        // falls in the audio.
        expect(decoder->Decode(stream.data(), 100, &result) == E_FAIL, "a truncated stream did not fail");
        decoder->Release();
    }
    factory->Release();
    // Asked only after both Release calls, since a live object or factory would keep the module
    // loaded.
    expect(DllCanUnloadNow() == S_OK, "the module stays locked");
}

}  // namespace

int main() {
    codec_round_trip({2, 6, 24, 8000, 20000}, "memcheck");
    codec_round_trip({1, 2, 16, 11025, 30000}, "");
    component_round_trip();
    if (failures == 0) std::printf("memcheck_roundtrip: all exact\n");
    return failures ? 1 : 0;
}
