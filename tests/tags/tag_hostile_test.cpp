// Hostile tags: sizes that lie, frames that overrun, truncation inside a
// frame, invalid text, absurd claims. Each is refused with its code or
// read safely (the sanitizer builds watch the memory).
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

using namespace tagfix;

// Checks that damaged tags end in a status code. The cases start from well-formed fixture tags and
// patch a few bytes, or carry frame bodies that are malformed from the start, and each is paired
// with the code expected. with_frame_size overwrites bytes 14 to 17, the syncsafe size that
// follows the ten-byte tag header and the four-letter frame id. One test runs the table on each
// tag alone and attached to a stream, one tries sizes and counts larger than the input, and the
// last sweeps over prefixes and changed bytes.
bytes with_frame_size(bytes tag, std::uint32_t size) {  // first frame of a v2.4 tag
    tag[14] = static_cast<std::uint8_t>((size >> 21) & 0x7F);
    tag[15] = static_cast<std::uint8_t>((size >> 14) & 0x7F);
    tag[16] = static_cast<std::uint8_t>((size >> 7) & 0x7F);
    tag[17] = static_cast<std::uint8_t>(size & 0x7F);
    return tag;
}

struct hostile_case {
    const char *name;
    bytes tag;
    tta_status expected;
};

std::vector<hostile_case> cases() {
    // The offsets below rest on this layout: a ten-byte tag header, TIT2 with ten header and six
    // data bytes, then TPE1 with ten and seven. The body is 33 bytes and the whole tag 43.
    const bytes good = id3v2_tag({{"TIT2", text_frame_data(3, "Title")}, {"TPE1", text_frame_data(3, "Artist")}});
    bytes id3v22 = good;
    id3v22[3] = 2;
    bytes id3v25 = good;
    id3v25[3] = 5;
    bytes not_syncsafe = good;
    // Each size byte must have its top bit clear; this turns the last one from 0x21 into 0xA1.
    not_syncsafe[9] |= 0x80;
    bytes unknown_flag = good;
    unknown_flag[5] = 0x01;
    bytes bad_id = good;
    bad_id[10] = 't';
    bytes bad_footer = id3v2_tag({{"TIT2", text_frame_data(3, "T")}}, {4, false, false, true, 0});
    // The footer is the last ten bytes, so this hits the first letter of its 3DI marker.
    bad_footer[bad_footer.size() - 10] = 'X';
    // The body ends five bytes into the second frame's header.
    bytes cut_header = good;
    cut_header.resize(10 + 10 + 6 + 5);
    // The size is lowered to the 21 bytes that remain, so the tag as a whole is complete and only
    // the second frame's header is cut. Without this the tag would already be shorter than its own
    // claim.
    cut_header[9] = static_cast<std::uint8_t>(cut_header.size() - 10);
    bytes ext_too_big = id3v2_tag({{"TIT2", text_frame_data(3, "T")}}, {4, false, true, false, 0});
    // The extended header's size is in bytes 10 to 13. It now claims 127 bytes in a body of 18.
    ext_too_big[13] = 0x7F;
    // D800 must be followed by a low surrogate, but 0041 follows.
    const bytes lone_high = cat(bytes{2}, bytes{0xD8, 0x00, 0x00, 0x41});
    const bytes lone_low = cat(bytes{1, 0xFF, 0xFE}, bytes{0x00, 0xDC});
    const bytes odd = bytes{1, 0xFF, 0xFE, 0x41, 0x00, 0x42};
    // C0 AF spells "/" (2F) in two bytes, though one is enough.
    const bytes overlong = bytes{3, 0xC0, 0xAF};
    const bytes apic_no_mime_end = cat(bytes{3}, of("image/jpeg"));
    const bytes comm_short = bytes{3, 'e'};

    bytes ape_lying_item = ape_tag({{"Title", of("x")}}, true);
    // The first item follows the 32-byte header and opens with the low byte of its value size,
    // which goes from 1 to 255.
    ape_lying_item[32] = 0xFF;  // the item's value size
    bytes ape_many = ape_tag({{"Title", of("x")}}, false);
    // These are the lowest and highest bytes of the footer's count, which becomes 0x7F0000FF.
    ape_many[ape_many.size() - 16] = 0xFF, ape_many[ape_many.size() - 13] = 0x7F;  // item count
    bytes ape_no_key_end = ape_tag({{"Title", of("x")}}, false);
    // Without a header the item starts at 0: eight bytes of size and flags, the five-letter key,
    // its zero at 13 and the value at 14. No zero is then left between the key and the footer.
    ape_no_key_end[8 + 5] = 'Z', ape_no_key_end[8 + 6] = 'Z';  // key's zero and value overwritten
    bytes ape_version = ape_tag({{"Title", of("x")}}, false);
    ape_version[ape_version.size() - 24] = 0xB8, ape_version[ape_version.size() - 23] = 0x0B;  // 3000
    bytes ape_header_mismatch = ape_tag({{"Title", of("x")}}, true);
    // The low byte of the header's size changes from 47 to 46, while the footer still says 47.
    ape_header_mismatch[12] ^= 1;

    // In the two cases made by with_frame_size, the first frame's header is followed by just 23
    // bytes of body, against claims of 200 and 0x0FFFFFFF, the largest syncsafe value.
    return {
        {"version 2.2", id3v22, TTA_E_TAG_VERSION},
        {"version 2.5", id3v25, TTA_E_TAG_VERSION},
        {"tag size not syncsafe", not_syncsafe, TTA_E_TAG_FORMAT},
        {"undefined header flag", unknown_flag, TTA_E_TAG_FORMAT},
        {"frame id in lower case", bad_id, TTA_E_TAG_FORMAT},
        {"footer without its marker", bad_footer, TTA_E_TAG_FORMAT},
        {"frame runs past the tag", with_frame_size(good, 200), TTA_E_TAG_SIZE},
        {"frame claims 256 MiB", with_frame_size(good, 0x0FFFFFFF), TTA_E_TAG_SIZE},
        {"tag ends inside a frame header", cut_header, TTA_E_TAG_TRUNCATED},
        {"extended header past the tag", ext_too_big, TTA_E_TAG_SIZE},
        {"UTF-16BE lone high surrogate", id3v2_tag({{"TIT2", lone_high}}), TTA_E_TAG_TEXT},
        {"UTF-16 lone low surrogate", id3v2_tag({{"TIT2", lone_low}}), TTA_E_TAG_TEXT},
        {"UTF-16 odd length", id3v2_tag({{"TIT2", odd}}), TTA_E_TAG_TEXT},
        {"UTF-8 overlong", id3v2_tag({{"TIT2", overlong}}), TTA_E_TAG_TEXT},
        {"encoding 7", id3v2_tag({{"TIT2", bytes{7, 'a'}}}), TTA_E_TAG_TEXT},
        {"TXXX without description end", id3v2_tag({{"TXXX", bytes{3, 'a', 'b'}}}), TTA_E_TAG_TRUNCATED},
        {"APIC without MIME end", id3v2_tag({{"APIC", apic_no_mime_end}}), TTA_E_TAG_TRUNCATED},
        {"COMM shorter than its language", id3v2_tag({{"COMM", comm_short}}), TTA_E_TAG_TRUNCATED},
        {"APE item value past the tag", ape_lying_item, TTA_E_TAG_SIZE},
        {"APE item count past the tag", ape_many, TTA_E_TAG_SIZE},
        {"APE key without its end", ape_no_key_end, TTA_E_TAG_TRUNCATED},
        {"APE version 3000", ape_version, TTA_E_TAG_VERSION},
        {"APE header and footer disagree", ape_header_mismatch, TTA_E_TAG_FORMAT},
        {"APE invalid UTF-8", ape_tag({{"Title", bytes{0xFF, 0xFE}}}, false), TTA_E_TAG_TEXT},
    };
}

TEST(TagHostile, EachRefusedWithItsCodeAloneAndInAStream) {
    for (const hostile_case &c : cases()) {
        SCOPED_TRACE(c.name);
        // A pointer that is not null to begin with, so the check for null below proves that a
        // refused parse resets it.
        tta_tags *t = reinterpret_cast<tta_tags *>(1);
        EXPECT_EQ(tta_tags_parse(&t, c.tag.data(), c.tag.size()), c.expected);
        EXPECT_EQ(t, nullptr);
        // ID3v2 tags belong in front of the audio and APE tags behind it. The APE cases begin with
        // "A" or with a small size byte, never with "I".
        const bool front = c.tag[0] == 'I';
        const bytes stream = front ? cat(c.tag, plain_stream()) : cat(plain_stream(), c.tag);
        EXPECT_EQ(tta_tags_read_memory(&t, stream.data(), stream.size()), c.expected);
    }
}

TEST(TagHostile, ClaimsPastTheInput) {
    tta_tags *t = nullptr;
    // A leading tag claiming 256 MiB in front of a small stream.
    bytes huge = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    const bytes stream = cat(huge, plain_stream());
    EXPECT_EQ(tta_tags_read_memory(&t, stream.data(), stream.size()), TTA_E_BAD_TAG);
    // The same ten bytes give a different code here than in front of a stream, where the claim is
    // reported as a bad tag.
    EXPECT_EQ(tta_tags_parse(&t, huge.data(), huge.size()), TTA_E_TAG_TRUNCATED);
    // An APE footer claiming more than follows the frames.
    bytes ape = ape_tag({{"Title", of("x")}}, false);
    // These are the three low bytes of the footer's size, which becomes 0x00FFFFFF, nearly 16 MiB.
    ape[ape.size() - 20] = 0xFF, ape[ape.size() - 19] = 0xFF, ape[ape.size() - 18] = 0xFF;
    const bytes back = cat(plain_stream(), ape);
    EXPECT_EQ(tta_tags_read_memory(&t, back.data(), back.size()), TTA_E_TAG_SIZE);
    // A sample count whose seek table would take 16 GiB.
    bytes header = hostile::header_bytes(1, 2, 16, 1, 0xFFFFFFFFu);
    EXPECT_EQ(tta_tags_read_memory(&t, header.data(), header.size()), TTA_E_SEEK_TABLE);
}

// Every prefix and every single flipped byte of tags of each kind: a code
// of the tag range or success, never a crash or a read outside the bytes.
TEST(TagHostile, TruncationsAndCorruptionsAreSafe) {
    id3v2_options unsync;
    unsync.version = 3;
    unsync.unsynchronised = true;
    const std::vector<bytes> tags = {
        id3v2_tag({{"TIT2", text_frame_data(1, "T\xC3\xADtulo")}, {"TXXX", txxx_data(2, "A", "B")},
                   {"COMM", comm_data(3, "", "C")}, {"APIC", apic_data(0, "image/png", 3, "d", jpeg())}}),
        id3v2_tag({{"TIT2", text_frame_data(1, "x")}, {"APIC", apic_data(1, "", 4, "d", jpeg())}}, unsync),
        ape_tag({{"Title", of("x")}, {"Cover Art (Front)", cat(of("a.jpg"), cat({0}, jpeg())), 2}}, true),
        id3v1_tag("a", "b", "c", "1999", "d", 1, 200),
    };
    for (const bytes &tag : tags) {
        // The range includes 0, an empty input, and the full size, the intact tag.
        for (std::size_t n = 0; n <= tag.size(); ++n) {
            tta_tags *t = nullptr;
            const tta_status s = tta_tags_parse(&t, tag.data(), n);
            EXPECT_TRUE(s == TTA_OK || (s >= 40 && s < 60)) << n << " gave " << s;
            tta_tags_free(t);
        }
        // The three masks change the lowest bit, the highest bit (the one that must be clear in
        // syncsafe sizes) and all eight bits. Each attempt starts from a fresh copy, so just one
        // byte is damaged at a time.
        for (std::size_t i = 0; i < tag.size(); ++i)
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                bytes b = tag;
                b[i] ^= flip;
                tta_tags *t = nullptr;
                const tta_status s = tta_tags_parse(&t, b.data(), b.size());
                EXPECT_TRUE(s == TTA_OK || (s >= 40 && s < 60)) << i << " gave " << s;
                tta_tags_free(t);
            }
    }
}

}  // namespace
