/*
 * Takes the first 12 bytes of the input and tries the formats in turn: PCM containers, WavPack,
 * FLAC, Ogg FLAC, and libsndfile for whatever is left. Bytes once read from a pipe cannot be read
 * again, so those consumed here are handed on to the source chosen. Raw PCM is settled by the
 * options alone, before a byte is read.
 */
#include "audio_probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flac_reader.h"
#include "flac_source.h"
#include "input_stream.h"
#include "pcm_reader.h"
#include "pcm_source.h"
#include "report.h"
#include "sndfile_source.h"
#include "wavpack_reader.h"
#include "wavpack_source.h"

namespace pelk {

std::unique_ptr<AudioSource> open_audio_source(InputStream &in, const std::string &path, const InputOptions &options) {
    const std::string name = display_name(path);
    // Tags are read from a named regular file only (see audio_input_tags).
    const bool note_unread_tags = options.note_unread_tags && (path == "-" || !in.identity().regular());
    if (options.raw) return std::make_unique<PcmSource>(in, name, options.raw_format, note_unread_tags);
    std::uint8_t head[12] = {};
    const std::size_t got = in.read(head, sizeof head);
#ifdef PELK_HAVE_SNDFILE
    const bool own_w64 = false;  // libsndfile reads W64
#else
    const bool own_w64 = got == sizeof head && is_w64_header(head);
#endif
    if (got == sizeof head && (is_pcm_header(head) || own_w64))
        return std::make_unique<PcmSource>(in, name, head, options, own_w64, note_unread_tags);
    if (options.ignore_length) report_warning(name, "--ignore-length applies to WAV, RF64 and AIFF only");
    if (is_wavpack_magic(head, got))
        return std::make_unique<WavpackSource>(in, path, name, head, got, options.keep_chunks);
    std::vector<std::uint8_t> start(head, head + got);
    // FLAC may follow an ID3v2 tag, which is read whole to see what follows.
    const bool id3v2 = got >= 10 && std::memcmp(head, "ID3", 3) == 0;
    if (id3v2) {
        // The size is four bytes of 7 bits each, highest first: 00 00 02 01 gives 2 * 128 + 1 =
        // 257.
        const std::uint64_t size =
            (head[6] & 0x7Fu) << 21 | (head[7] & 0x7Fu) << 14 | (head[8] & 0x7Fu) << 7 | (head[9] & 0x7Fu);
        // The 10-byte header, the body, a 10-byte footer if flag 0x10 is set, and 4 bytes for the
        // magic behind the tag: 10 + 257 + 4 = 271 without a footer.
        const std::uint64_t wanted = 10 + size + ((head[5] & 0x10) ? 10 : 0) + 4;
        std::uint8_t piece[1u << 16];
        while (start.size() < wanted) {
            const std::size_t n =
                in.read(piece, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof piece, wanted - start.size())));
            // The input ended early; what was read still goes through the checks below.
            if (n == 0) break;
            start.insert(start.end(), piece, piece + n);
        }
    }
    // Ogg FLAC tells itself in its first packet, after the page's segment table.
    if (!id3v2 && got >= 4 && std::memcmp(head, "OggS", 4) == 0) {
        std::uint8_t piece[ogg_flac_magic_size];
        const std::size_t n = in.read(piece, ogg_flac_magic_size - start.size());
        start.insert(start.end(), piece, piece + n);
    }
    // With a whole tag read, the magic is the last 4 bytes: offset 267 of 271.
    const std::size_t magic_at = id3v2 && start.size() >= 4 ? start.size() - 4 : 0;
    if (is_flac_magic(start.data() + magic_at, start.size() - magic_at))
        return std::make_unique<FlacSource>(in, std::move(start), id3v2, false);
    if (is_ogg_flac_magic(start.data(), start.size()))
        return std::make_unique<FlacSource>(in, std::move(start), false, true);
    return std::make_unique<SndfileSource>(in, name, start.data(), start.size(), options.keep_chunks);
}

}  // namespace pelk
