/*
 * Reads an audio file back by path, collects its chunks into a fresh ContainerChunks and sets them
 * against the kept ones. Sony Wave64 input goes through read_w64_chunks and is compared whole;
 * other input goes through PcmReader, where pieces that hold tags can be left out on both sides. A
 * Failure thrown on the way becomes a plain false.
 */
#include "chunk_check.h"

#include <algorithm>

#include "input_stream.h"
#include "pcm_reader.h"
#include "report.h"
#include "w64_chunks.h"

namespace pelk {

bool file_holds_chunks(const std::string &path, const ContainerChunks &kept, bool with_text_chunks) {
    try {
        InputStream in(path);
        ContainerChunks found;
        if (kept.kind == ContainerChunks::Kind::w64) {
            // W64 is read by pelk's own chunk reader, as at encode.
            if (!read_w64_chunks(in.descriptor(), kept.audio_bytes, found)) return false;
            // The sizes must be compared first: this form of std::equal has no end for kept and
            // would read past a shorter list.
            return found.pieces.size() == kept.pieces.size() &&
                   std::equal(found.pieces.begin(), found.pieces.end(), kept.pieces.begin(),
                              [](const ContainerChunks::Piece &a, const ContainerChunks::Piece &b) {
                                  return a.entry == b.entry && a.bytes == b.bytes && a.lead == b.lead;
                              });
        }
        std::uint8_t head[12];
        if (in.read(head, sizeof head) != sizeof head || !is_pcm_header(head)) return false;
        PcmReader reader(in, head, false, &found);
        reader.begin();  // a file: every chunk is read here
        if (!reader.keeps_chunks() || found.kind != kept.kind) return false;
        const auto wanted = [with_text_chunks](const ContainerChunks::Piece &p) {
            return with_text_chunks || !p.holds_tags;
        };
        // j only moves forward, so order counts. With kept A, T, B, found A, B and T holding tags,
        // T is passed over and B meets B when with_text_chunks is false.
        std::size_t j = 0;
        for (const ContainerChunks::Piece &p : kept.pieces) {
            if (!wanted(p)) continue;
            while (j < found.pieces.size() && !wanted(found.pieces[j])) ++j;
            if (j == found.pieces.size()) return false;
            const ContainerChunks::Piece &q = found.pieces[j++];
            if (p.entry != q.entry || p.bytes != q.bytes || p.lead != q.lead) return false;
        }
        return true;
    } catch (const Failure &) {
        return false;
    }
}

}  // namespace pelk
