// Opening a stream: the leading ID3v2 tag, the header and the seek table,
// each problem with its own status code.
#ifndef TTA_STREAM_OPEN_H
#define TTA_STREAM_OPEN_H

#include <tta/tta.h>

#include <cstdint>
#include <vector>

#include "format/frame_index.h"
#include "io/source_io.h"

namespace tta {

struct stream_description {
    tta_stream_info info{};
    frame_index index;
    // The leading ID3v2 tag's bytes, kept where the source cannot go back to
    // them (a pipe): empty when there is none, or when it passes
    // TTA_TRAILING_BYTES_MAX (leading_tag_too_large).
    std::vector<std::uint8_t> leading_tag;
    bool leading_tag_too_large = false;
};

// Reads from the source's start and leaves it at frame 0. Memory grows
// with the bytes the source delivers, never with what the header claims.
tta_status open_stream(byte_source &source, stream_description &out);

// Whether the source starts a stream: "TTA1" at its start or after a leading
// ID3v2 tag (TTA_OK), or not (TTA_E_NOT_TTA); the header is not checked.
tta_status probe_stream(byte_source &source);

}  // namespace tta

#endif  // TTA_STREAM_OPEN_H
