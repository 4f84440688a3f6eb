// Target: the tag reader, on a lone tag and on tags around a small valid
// stream; what it reads is written again, read back, and (around a stream)
// rewritten with the frames checked to be unchanged.
//
// Input: a mode byte, then
//   mode bit 0 clear: one tag, parsed by its own bytes;
//   mode bit 0 set:   two bytes (little-endian) of front length, the bytes
//                     in front of the stream, then the bytes after it.
//   mode bits 1-2:    the kinds a rewrite writes (0: those it found).
#include <tta/tta.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

const fuzz::bytes &small_stream() {
    static const fuzz::bytes s = [] {
        const TTA_info info{1, 1, 16, 490, 700};
        fuzz::bytes pcm;
        for (std::uint32_t i = 0; i < info.sample_count; ++i) {
            pcm.push_back(static_cast<std::uint8_t>(i * 7));
            pcm.push_back(static_cast<std::uint8_t>(i >> 3));
        }
        return fuzz::encode(info, pcm);
    }();
    return s;
}

// Tag codes, and around a stream the header's codes (bytes in front that
// are no ID3v2 tag make it no stream at all).
bool known_status(tta_status s) {
    return s == TTA_OK || (s >= 40 && s < 60) || (s >= TTA_E_NOT_TTA && s <= TTA_E_SEEK_TABLE) ||
           s == TTA_E_HEADER_CRC || s == TTA_E_MEMORY;
}

// Writing what was read must work (or fail with a tag code) and read back
// with the same names.
void write_and_read_back(const tta_tags *tags) {
    for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2, TTA_TAG_ID3V1}) {
        std::size_t size = 0;
        const tta_status s = tta_tags_render(tags, kind, nullptr, 0, &size);
        if (s != TTA_OK) {
            if (s < 40 || s >= 60) fuzz::violated("rendering failed with a code outside the tag range");
            continue;
        }
        fuzz::bytes out(size);
        if (tta_tags_render(tags, kind, out.data(), out.size(), &size) != TTA_OK) fuzz::violated("render twice");
        tta_tags *back = nullptr;
        if (tta_tags_parse(&back, out.data(), out.size()) != TTA_OK) fuzz::violated("our own tag does not read back");
        if (kind != TTA_TAG_ID3V1) {
            // Every name comes back, even with only empty values.
            for (std::size_t i = 0; i < tta_tags_name_count(tags); ++i) {
                const char *name = tta_tags_name(tags, i);
                if (!tta_tags_get(back, name) || tta_tags_value_count(back, name) != tta_tags_value_count(tags, name))
                    fuzz::violated("a field or a value was lost by writing and reading");
            }
            // Binary items come back byte for byte.
            for (std::size_t i = 0; i < tta_tags_binary_count(tags); ++i) {
                const char *name;
                const void *data, *again;
                std::size_t n, m;
                tta_tags_binary_at(tags, i, &name, &data, &n);
                if (tta_tags_binary(back, name, &again, &m) != TTA_OK || m != n || (n && std::memcmp(data, again, n)))
                    fuzz::violated("a binary item was changed by writing and reading");
            }
            if (tta_tags_picture_count(back) > tta_tags_picture_count(tags))
                fuzz::violated("more pictures read back than written");
        }
        tta_tags_free(back);
    }
}

struct sink {
    fuzz::bytes data;
    static int write(void *u, const void *p, size_t n) {
        auto *s = static_cast<sink *>(u);
        const auto *b = static_cast<const std::uint8_t *>(p);
        s->data.insert(s->data.end(), b, b + n);
        return 0;
    }
};

struct source {
    const fuzz::bytes *data;
    std::uint64_t at = 0;
    static int64_t read(void *u, void *b, size_t n) {
        auto *s = static_cast<source *>(u);
        const std::size_t left = s->at < s->data->size() ? s->data->size() - static_cast<std::size_t>(s->at) : 0;
        const std::size_t k = std::min(n, left);
        std::memcpy(b, s->data->data() + s->at, k);
        s->at += k;
        return static_cast<int64_t>(k);
    }
    static int seek(void *u, uint64_t off) {
        static_cast<source *>(u)->at = off;
        return 0;
    }
    static int64_t size(void *u) { return static_cast<int64_t>(static_cast<source *>(u)->data->size()); }
};

void rewrite_and_check(const tta_tags *tags, unsigned kinds, const fuzz::bytes &stream) {
    source in{&stream};
    sink out;
    const tta_io in_io{source::read, nullptr, source::seek, source::size};
    const tta_io out_io{nullptr, sink::write, nullptr, nullptr};
    const tta_status s = tta_tags_rewrite(tags, kinds, &in_io, &in, &out_io, &out);
    if (s != TTA_OK) {
        if (!known_status(s)) fuzz::violated("rewrite failed with an unexpected code");
        return;
    }
    tta_tags *back = nullptr;
    if (tta_tags_read_memory(&back, out.data.data(), out.data.size()) != TTA_OK)
        fuzz::violated("a rewritten stream does not read back");
    tta_tags_layout l;
    tta_tags_layout_of(back, &l);
    const fuzz::bytes &s0 = small_stream();
    if (!l.frames_known || l.frames_offset + l.frames_size - l.header_offset != s0.size() ||
        !std::equal(s0.begin(), s0.end(), out.data.begin() + static_cast<std::ptrdiff_t>(l.header_offset)))
        fuzz::violated("the rewrite changed the stream's header, seek table or frames");
    tta_tags_free(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::cursor in{data, size};
    const std::uint8_t mode = in.u8();
    tta_tags *tags = nullptr;
    tta_status s;
    fuzz::bytes stream;
    if (mode & 1u) {
        const std::size_t claimed = in.u16();  // read before left() is asked
        const std::size_t front = std::min<std::size_t>(claimed, in.left());
        const std::uint8_t *p = in.rest();
        stream.assign(p, p + front);
        stream.insert(stream.end(), small_stream().begin(), small_stream().end());
        stream.insert(stream.end(), p + front, p + in.left());
        s = tta_tags_read_memory(&tags, stream.data(), stream.size());
    } else {
        s = tta_tags_parse(&tags, in.rest(), in.left());
    }
    if (!known_status(s)) fuzz::violated("reading failed with a code outside the tag range");
    if (s != TTA_OK) {
        if (tags) fuzz::violated("a failed read left a set");
        return 0;
    }
    write_and_read_back(tags);
    if (mode & 1u) {
        static const unsigned kind_choices[] = {0, TTA_TAG_ID3V2, TTA_TAG_APEV2, TTA_TAG_ID3V2 | TTA_TAG_ID3V1};
        rewrite_and_check(tags, kind_choices[(mode >> 1) & 3u], stream);
    }
    tta_tags_free(tags);
    return 0;
}
