#include "chunk_check.h"

#include "input_stream.h"
#include "pcm_reader.h"
#include "report.h"

namespace pelk {

bool file_holds_chunks(const std::string &path, const ContainerChunks &kept, bool with_text_chunks) {
    try {
        InputStream in(path);
        std::uint8_t head[12];
        if (in.read(head, sizeof head) != sizeof head || !is_pcm_header(head)) return false;
        ContainerChunks found;
        PcmReader reader(in, head, false, &found);
        reader.begin();  // a file: every chunk is read here
        if (!reader.keeps_chunks() || found.kind != kept.kind) return false;
        const auto wanted = [with_text_chunks](const ContainerChunks::Piece &p) {
            return with_text_chunks || !p.holds_tags;
        };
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
