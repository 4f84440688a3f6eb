/*
 * Holds what a WAV, RF64, W64 or AIFF file contains around its samples as an ordered list of
 * pieces, packs that list into bytes and back, and rebuilds the file's surroundings for decoded
 * samples. serialize() and parse() share one byte layout and must change together. lay_out()
 * checks the pieces against the stream's shape and splits them into the bytes before and after the
 * samples, with the audio piece as the dividing point. Size fields stay as stored when nothing
 * changed, and are written anew when chunks were dropped or added or the sizes were reckoned.
 */
#include "container_chunks.h"

#include <algorithm>
#include <cstring>

#include "le_bytes.h"

namespace pelk {

const char *const container_chunks_item = "PCM_CONTAINER_CHUNKS";

namespace {

const std::uint8_t magic[4] = {'P', 'C', 'H', 'K'};
constexpr std::uint8_t version = 1;
// 4 bytes of magic, 4 of version, kind, flag and padding, 12 of form, 8 of audio_bytes, 8 of
// fields_digest and 4 of piece count.
constexpr std::size_t head_size = 40;
// Entry, holds_tags and two zero bytes, then lead and the length of the bytes, 4 each.
constexpr std::size_t piece_head = 12;

void put32(std::vector<std::uint8_t> &b, std::uint32_t v) {
    std::uint8_t le[4];
    store_le32(le, v);
    b.insert(b.end(), le, le + 4);
}
void put64(std::vector<std::uint8_t> &b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}
std::uint64_t load_le64(const std::uint8_t *p) { return std::uint64_t{load_le32(p + 4)} << 32 | load_le32(p); }

}  // namespace

// fields_digest() skips these two names, so a change in either leaves the digest as it was.
bool is_stream_field(const std::string &name) {
    return name == "WAVEFORMATEXTENSIBLE_CHANNEL_MASK" || name == "AUDIO_MD5";
}

// True for the chunk in which the container keeps its own sizes, which therefore does not count as
// foreign. For W64 only the first four bytes of the GUID are compared.
bool ContainerChunks::sizes_chunk(const Piece &p) const {
    if (p.entry != Entry::chunk || p.bytes.size() < 4) return false;
    return (kind == Kind::rf64 && std::memcmp(p.bytes.data(), "ds64", 4) == 0) ||
           (kind == Kind::w64 && std::memcmp(p.bytes.data(), "riff", 4) == 0);
}

// Chunks that hold tags count here but are left out of foreign_names(), so this can be true while
// that list is empty.
bool ContainerChunks::has_foreign() const {
    for (const Piece &p : pieces)
        if ((p.entry == Entry::chunk && !sizes_chunk(p)) || p.entry == Entry::rest) return true;
    return false;
}

std::vector<std::uint8_t> ContainerChunks::serialize() const {
    std::vector<std::uint8_t> b(magic, magic + 4);
    b.push_back(version);
    b.push_back(static_cast<std::uint8_t>(kind));
    b.push_back(sizes_reckoned ? 1 : 0);
    b.push_back(0);
    b.insert(b.end(), form, form + 12);
    put64(b, audio_bytes);
    put64(b, fields_digest);
    put32(b, static_cast<std::uint32_t>(pieces.size()));
    for (const Piece &p : pieces) {
        b.push_back(static_cast<std::uint8_t>(p.entry));
        b.push_back(p.holds_tags ? 1 : 0);
        b.push_back(0);
        b.push_back(0);
        put32(b, p.lead);
        put32(b, static_cast<std::uint32_t>(p.bytes.size()));
        b.insert(b.end(), p.bytes.begin(), p.bytes.end());
    }
    return b;
}

// Out is reset once the magic and version match and is then filled step by step, so after a false
// return it may be half filled and must not be used.
bool ContainerChunks::parse(const std::uint8_t *data, std::size_t size, ContainerChunks &out) {
    if (size < head_size || std::memcmp(data, magic, 4) != 0 || data[4] != version) return false;
    out = ContainerChunks();
    // Tested before the cast, so a stray byte never becomes a Kind.
    if (data[5] < 1 || data[5] > 5) return false;
    out.kind = static_cast<Kind>(data[5]);
    out.sizes_reckoned = (data[6] & 1) != 0;
    std::memcpy(out.form, data + 8, 12);
    out.audio_bytes = load_le64(data + 20);
    out.fields_digest = load_le64(data + 28);
    const std::uint32_t count = load_le32(data + 36);
    std::size_t at = head_size;
    bool audio_seen = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each piece takes at least its head: a count beyond the bytes fails here.
        if (size - at < piece_head) return false;
        Piece p;
        if (data[at] > 3) return false;
        p.entry = static_cast<Entry>(data[at]);
        p.holds_tags = (data[at + 1] & 1) != 0;
        p.lead = load_le32(data + at + 4);
        const std::uint32_t n = load_le32(data + at + 8);
        at += piece_head;
        // At never passes size, so the subtraction cannot wrap: with 48 bytes left, n may be 48
        // but not 49. Lead must lie within the piece because lay_out() splits the bytes there.
        if (size - at < n || p.lead > n) return false;
        if (p.entry == Entry::audio) {
            if (audio_seen) return false;
            audio_seen = true;
        }
        p.bytes.assign(data + at, data + at + n);
        at += n;
        out.pieces.push_back(std::move(p));
    }
    // Needs exactly one audio piece and no bytes left over after the last piece.
    return audio_seen && at == size;
}

const char *ContainerChunks::container_name() const {
    return kind == Kind::wav ? "WAV" : kind == Kind::rf64 ? "RF64" : kind == Kind::w64 ? "W64" : "AIFF";
}

std::vector<std::string> ContainerChunks::foreign_names() const {
    // Each id once, with its count when it comes more than once; ten ids at most.
    std::vector<std::pair<std::string, std::size_t>> ids;
    bool rest = false;
    for (const Piece &p : pieces) {
        // Noted before the skip below, which passes over rest pieces.
        rest = rest || p.entry == Entry::rest;
        // Text chunks go as the fields they hold.
        if (p.entry != Entry::chunk || p.holds_tags || p.bytes.size() < 4 || sizes_chunk(p)) continue;
        std::string id;
        // Unprintable bytes turn into '?' and trailing spaces go, so "ID3 " is listed as "ID3".
        // Ids that become alike this way are counted together.
        for (int i = 0; i < 4; ++i) {
            const auto c = static_cast<char>(p.bytes[i]);
            id += c >= 0x20 && c < 0x7F ? c : '?';
        }
        while (!id.empty() && id.back() == ' ') id.pop_back();
        bool seen = false;
        for (auto &known : ids)
            if (known.first == id) seen = true, ++known.second;
        if (!seen) ids.emplace_back(id, 1);
    }
    std::vector<std::string> names;
    constexpr std::size_t named = 10;
    for (std::size_t i = 0; i < ids.size() && i < named; ++i)
        names.push_back(ids[i].second > 1 ? ids[i].first + " (" + std::to_string(ids[i].second) + ")" : ids[i].first);
    // Twelve different ids give ten names and "2 other kinds"; two LIST chunks give "LIST (2)".
    if (ids.size() > named) names.push_back(std::to_string(ids.size() - named) + " other kinds");
    if (rest) names.push_back("the bytes after its last chunk");
    return names;
}

// Writes the rate as the big-endian 80-bit float that AIFF uses. For 44100 the highest set bit is
// 15, so the biased exponent is 16398 (40 0E), and the mantissa shifted up to bit 63 starts AC 44,
// with zeros after it.
void store_extended(std::uint8_t out[10], std::uint32_t rate) {
    std::memset(out, 0, 10);
    // Zero has no set bit for the search below to stop at; its encoding is all zeros.
    if (rate == 0) return;
    int exponent = 31;
    while (!(rate >> exponent)) --exponent;
    const int biased = 16383 + exponent;
    out[0] = static_cast<std::uint8_t>(biased >> 8);
    out[1] = static_cast<std::uint8_t>(biased);
    const std::uint64_t mantissa = std::uint64_t{rate} << (63 - exponent);
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<std::uint8_t>(mantissa >> (8 * (7 - i)));
}

namespace {

std::uint32_t be32(const std::uint8_t *p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t *p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Whether the fmt or COMM chunk (head included) describes the stream.
bool format_fits(const ContainerChunks &c, const std::vector<std::uint8_t> &f, const StreamShape &s, bool &big) {
    if (c.riff_like()) {
        big = false;
        // A W64 chunk's head is its GUID and a 64-bit size.
        const std::size_t head = c.kind == ContainerChunks::Kind::w64 ? 24 : 8;
        if (f.size() < head + 16) return false;
        const std::uint8_t *b = f.data() + head;
        const unsigned tag = load_le16(b);
        const unsigned container = load_le16(b + 14);
        unsigned valid = container;
        // The extensible form adds a count of valid bits, which may be lower than the container's
        // width; a zero there means the full width.
        if (tag == 0xFFFE) {
            if (f.size() < head + 40) return false;
            valid = load_le16(b + 18) ? load_le16(b + 18) : container;
        } else if (tag != 1) {
            return false;
        }
        // Widths under 16 count as 16: an 8-bit chunk fits a shape of 1 sample byte and 16 bits.
        // With 20 valid bits in a 24-bit container, the shape must have 3 sample bytes and 20
        // bits.
        return load_le16(b + 2) == s.channels && load_le32(b + 4) == s.sample_rate &&
               load_le16(b + 12) == s.channels * s.sample_bytes && container == s.sample_bytes * 8 &&
               std::max(16u, valid) == s.bits;
    }
    // COMM's body is 2 bytes of channels, 4 of sample frames, 2 of bits and 10 of rate; AIFC puts
    // a 4-byte compression type after them.
    if (f.size() < 8 + 18) return false;
    const std::uint8_t *b = f.data() + 8;
    big = true;
    if (c.kind == ContainerChunks::Kind::aifc) {
        if (f.size() < 8 + 22) return false;
        // "sowt" marks little-endian samples; the other two accepted types are big-endian.
        if (std::memcmp(b + 18, "sowt", 4) == 0)
            big = false;
        else if (std::memcmp(b + 18, "NONE", 4) != 0 && std::memcmp(b + 18, "twos", 4) != 0)
            return false;
    }
    // The rate is compared in encoded form, so a fractional rate in the chunk never fits.
    std::uint8_t rate[10];
    store_extended(rate, s.sample_rate);
    const unsigned bits = be16(b + 6);
    // The frame count is left unchecked when the sizes were reckoned, because lay_out() then
    // writes it itself. 20 bits round up to 3 sample bytes.
    return be16(b) == s.channels && bits == s.bits && (bits + 7) / 8 == s.sample_bytes &&
           (c.sizes_reckoned || std::uint64_t{be32(b + 2)} * s.channels * s.sample_bytes == s.data_bytes) &&
           std::memcmp(b + 8, rate, 10) == 0;
}

}  // namespace

// On false, out may be partly filled and must not be used. W64 is given back only verbatim: a
// dropped or added chunk, or reckoned sizes, make it fail, since its sizes are not rewritten here.
bool lay_out(const ContainerChunks &c, const StreamShape &s, bool keep_tag_chunks,
             const std::vector<std::uint8_t> &own_chunks, ContainerLayout &out) {
    out = ContainerLayout();
    // The stored pieces belong to one exact amount of audio; with any other amount their sizes
    // would be wrong.
    if (c.audio_bytes != s.data_bytes) return false;
    bool in_front = true;
    bool dropped = false;
    // RF64: where its ds64 chunk (which holds the sizes) is in out.before.
    std::size_t ds64 = 0;
    bool has_ds64 = false;
    for (const ContainerChunks::Piece &p : c.pieces) {
        std::vector<std::uint8_t> &to = in_front ? out.before : out.after;
        switch (p.entry) {
        case ContainerChunks::Entry::format:
            if (!format_fits(c, p.bytes, s, out.big_endian)) return false;
            to.insert(to.end(), p.bytes.begin(), p.bytes.end());
            if (c.sizes_reckoned && c.kind != ContainerChunks::Kind::wav && to.size() >= 8 + 18) {
                // COMM's sample frames.
                const std::uint64_t frames = s.data_bytes / (s.channels * s.sample_bytes);
                if (frames > 0xFFFFFFFFu) return false;
                // Counts back to the start of the piece just appended, then skips the 8-byte chunk
                // head and the channel count. 176400 bytes of 16-bit stereo are 44100 frames,
                // written as 00 00 AC 44.
                std::uint8_t *count = &to[to.size() - p.bytes.size() + 8 + 2];
                for (int i = 0; i < 4; ++i) count[i] = static_cast<std::uint8_t>(frames >> (8 * (3 - i)));
            }
            break;
        case ContainerChunks::Entry::audio:
            // The first lead bytes of the audio piece, such as the chunk's head, stand before the
            // samples, and the rest follows them.
            out.before.insert(out.before.end(), p.bytes.begin(), p.bytes.begin() + p.lead);
            if (c.sizes_reckoned && p.lead >= 8 && c.kind != ContainerChunks::Kind::rf64) {
                const bool wav = c.kind == ContainerChunks::Kind::wav;
                // What follows the samples was audio too: nothing but the pad byte is due.
                const std::uint64_t size = s.data_bytes + (p.lead - 8);
                if (size > 0xFFFFFFFFu) return false;
                // The size field follows the 4-byte id and counts what comes after the head: 1000
                // sample bytes give 1000 with a lead of 8, but 1008 with a lead of 16. WAV stores
                // it low byte first, AIFF high byte first.
                std::uint8_t *field = &out.before[out.before.size() - p.lead + 4];
                for (int i = 0; i < 4; ++i)
                    field[i] = static_cast<std::uint8_t>(size >> (8 * (wav ? i : 3 - i)));
            }
            out.after.insert(out.after.end(), p.bytes.begin() + p.lead, p.bytes.end());
            // Chunks take an even number of bytes: 1001 sample bytes and a lead of 8 make 1009, so
            // one zero follows, which the size field does not count.
            if (c.sizes_reckoned && ((s.data_bytes + p.lead) & 1)) out.after.push_back(0);
            in_front = false;
            break;
        case ContainerChunks::Entry::chunk:
        case ContainerChunks::Entry::rest:
            if (p.holds_tags && !keep_tag_chunks) {
                // Takes away the verbatim status below, so the file's sizes are worked out again
                // without this chunk.
                dropped = true;
                break;
            }
            // The chunk must have room for its head and the three 64-bit sizes written further
            // down.
            if (c.kind == ContainerChunks::Kind::rf64 && in_front && !has_ds64 && p.entry == ContainerChunks::Entry::chunk &&
                p.bytes.size() >= 8 + 24 && std::memcmp(p.bytes.data(), "ds64", 4) == 0) {
                // Kept as an offset, not a pointer, because out.before still grows and may move
                // its memory.
                ds64 = out.before.size();
                has_ds64 = true;
            }
            to.insert(to.end(), p.bytes.begin(), p.bytes.end());
            break;
        }
    }
    // Added chunks go after the last whole one (before stray bytes would misplace them).
    std::size_t at = out.after.size();
    // Steps back over stray end bytes if they were kept: with 30 bytes after the samples, 5 of
    // them stray, the new chunks go in at 25.
    if (!c.pieces.empty() && c.pieces.back().entry == ContainerChunks::Entry::rest &&
        !(c.pieces.back().holds_tags && !keep_tag_chunks))
        at -= c.pieces.back().bytes.size();
    out.after.insert(out.after.begin() + static_cast<std::ptrdiff_t>(at), own_chunks.begin(), own_chunks.end());
    std::vector<std::uint8_t> form(c.form, c.form + 12);
    out.verbatim = !dropped && own_chunks.empty() && !c.sizes_reckoned;
    if (!out.verbatim && c.kind == ContainerChunks::Kind::rf64) {
        // The sizes are ds64's: the whole file's, the data chunk's and the sample frames.
        if (!has_ds64) return false;
        const ContainerChunks::Piece *audio = nullptr;
        for (const ContainerChunks::Piece &p : c.pieces)
            if (p.entry == ContainerChunks::Entry::audio) audio = &p;
        // Lead bytes beyond the 8-byte head belong to the data size written below, so a shorter
        // lead cannot be reckoned with.
        if (!audio || audio->lead < 8) return false;
        const std::uint64_t total = 12 + out.before.size() + s.data_bytes + out.after.size();
        std::uint8_t *sizes = &out.before[ds64 + 8];
        // The whole-file size leaves out the 8 bytes of the file's id and 32-bit size field, as
        // RIFF sizes do.
        store_le64(sizes, total - 8);
        store_le64(sizes + 8, s.data_bytes + (audio->lead - 8));
        store_le64(sizes + 16, s.data_bytes / (s.channels * s.sample_bytes));
    } else if (!out.verbatim) {
        // The 12 bytes are the form, not yet in out.before. With 32 bytes before, 1000 of samples
        // and none after, total is 1044 and the stored size 1036.
        const std::uint64_t total = 12 + out.before.size() + s.data_bytes + out.after.size();
        // These containers hold the size in 32 bits; a larger file is refused, not wrapped.
        if (total - 8 > 0xFFFFFFFFu) return false;
        const auto size = static_cast<std::uint32_t>(total - 8);
        if (c.kind == ContainerChunks::Kind::wav)
            store_le32(form.data() + 4, size);
        else
            for (int i = 0; i < 4; ++i) form[4 + i] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
    }
    // W64's header is a piece of its own, kept as it stood.
    if (c.kind == ContainerChunks::Kind::w64) return out.verbatim;
    // Done last, because the ds64 offset and both totals are reckoned without the form in
    // out.before.
    out.before.insert(out.before.begin(), form.begin(), form.end());
    return true;
}

// An FNV-1a hash over "name=value" lines, so the order of the fields matters. The separators keep
// "ab", "c" apart from "a", "bc". Digests are stored by serialize(), so a change here would make
// those already written stop matching.
std::uint64_t fields_digest(const std::vector<std::pair<std::string, std::string>> &fields) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const std::string &s) {
        for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    };
    for (const auto &f : fields) {
        if (is_stream_field(f.first)) continue;
        mix(f.first);
        mix("=");
        mix(f.second);
        mix("\n");
    }
    return h;
}

}  // namespace pelk
