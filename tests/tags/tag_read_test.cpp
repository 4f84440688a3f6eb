// Every tag layout a stream may carry, read to the same fields: ID3v2.3
// and 2.4 in each text encoding, unsynchronised, with extended header,
// footer or padding; APEv2 with and without header; ID3v1 alone and after
// APEv2; tags in front and after the frames together.
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

using namespace tagfix;

// Text every encoding but Latin-1 can hold (with a character past U+FFFF),
// and text Latin-1 can.
const std::string wide_title = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5";
// Stored as UTF-8 like the other title, and at 9 characters it also fits the 30-byte title field
// of ID3v1.
const std::string latin1_title = "Caf\xC3\xA9 Noir";

// The fields a full tag must give whatever its layout. They are sorted because tests compare the
// whole list with fields_of, so a missing, extra or renamed field fails as surely as a wrong
// value.
fields expected_fields(const std::string &title) {
    return sorted({{"TITLE", title},
                   {"ARTIST", "The Artist"},
                   {"ALBUM", "An Album"},
                   {"ALBUMARTIST", "Various"},
                   {"DATE", "2024"},
                   {"TRACKNUMBER", "3/12"},
                   {"DISCNUMBER", "1"},
                   {"GENRE", "Rock"},
                   {"COMPOSER", "Someone"},
                   {"COMMENT", "Nice one"},
                   {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"}});
}

// The same content as expected_fields in ID3v2 terms. The year sits in TYER for 2.3 and TDRC for
// 2.4, and genre 17 is written "(17)" or "17"; both spellings must read back as Rock. The
// lower-case TXXX name must come back in capitals.
std::vector<frame> id3v2_frames(int version, int encoding, const std::string &title) {
    return {{"TIT2", text_frame_data(encoding, title)},
            {"TPE1", text_frame_data(encoding, "The Artist")},
            {"TALB", text_frame_data(encoding, "An Album")},
            {"TPE2", text_frame_data(encoding, "Various")},
            {version == 3 ? "TYER" : "TDRC", text_frame_data(encoding, "2024")},
            {"TRCK", text_frame_data(encoding, "3/12")},
            {"TPOS", text_frame_data(encoding, "1")},
            {"TCON", text_frame_data(encoding, version == 3 ? "(17)" : "17")},
            {"TCOM", text_frame_data(encoding, "Someone")},
            {"COMM", comm_data(encoding, "", "Nice one")},
            {"TXXX", txxx_data(encoding, "replaygain_track_gain", "-6.50 dB")},
            {"APIC", apic_data(encoding, "image/jpeg", 3, "cover", jpeg())}};
}

bytes ape_text(const std::string &s) { return of(s); }

// The APEv2 counterpart of id3v2_frames, whose keys must map to the shared names: Year to DATE,
// Track to TRACKNUMBER, Disc to DISCNUMBER. The cover is a file name, a zero byte and then the
// image, so the reader has to drop the name for the picture to equal jpeg().
std::vector<ape_item> ape_items(const std::string &title) {
    return {{"Title", ape_text(title)},
            {"Artist", ape_text("The Artist")},
            {"Album", ape_text("An Album")},
            {"Album Artist", ape_text("Various")},
            {"Year", ape_text("2024")},
            {"Track", ape_text("3/12")},
            {"Disc", ape_text("1")},
            {"Genre", ape_text("Rock")},
            {"Composer", ape_text("Someone")},
            {"Comment", ape_text("Nice one")},
            {"REPLAYGAIN_TRACK_GAIN", ape_text("-6.50 dB")},
            {"Cover Art (Front)", cat(of("cover.jpg"), cat({0}, jpeg())), 2}};
}

// One row of the table: the bytes to put around plain_stream() and what reading the result must
// give.
struct layout_case {
    const char *name;
    // An empty vector means no tag on that side. The check of a tag on its own takes front unless
    // it is empty, so a row needs at least one of them.
    bytes front, back;
    // Must be sorted, since it is compared directly with fields_of.
    fields expected;
    bool picture;
    // The exact set of tag kinds the reader must report. A row with a single bit is also parsed
    // without the stream.
    unsigned kinds;
};

std::vector<layout_case> layouts() {
    std::vector<layout_case> cases;
    for (int version : {3, 4})
        for (int encoding : {0, 1, 2, 3}) {
            if (version == 3 && encoding > 1) continue;  // 2.3 has Latin-1 and UTF-16 only
            const std::string title = encoding == 0 ? latin1_title : wide_title;
            // Shared by the rows of one version and encoding, so a setting stays on for later rows
            // until it is reset.
            id3v2_options o;
            o.version = version;
            cases.push_back({"id3v2 plain", id3v2_tag(id3v2_frames(version, encoding, title), o), {},
                             expected_fields(title), true, TTA_TAG_ID3V2});
            // Unsynchronisation puts a zero after an FF that could look like a frame sync: a byte
            // order mark FF FE is stored as FF 00 FE and must be read as FF FE again.
            o.unsynchronised = true;
            cases.push_back({"id3v2 unsynchronised", id3v2_tag(id3v2_frames(version, encoding, title), o), {},
                             expected_fields(title), true, TTA_TAG_ID3V2});
            // Switched off again, or the next row would mix unsynchronisation with the extended
            // header and padding.
            o.unsynchronised = false;
            // Padding belongs to the tag, so it must be included in the id3v2_size checked later,
            // and its zeros must not be read as frames.
            o.padding = 700;
            o.extended_header = true;
            cases.push_back({"id3v2 extended header, padded", id3v2_tag(id3v2_frames(version, encoding, title), o), {},
                             expected_fields(title), true, TTA_TAG_ID3V2});
            if (version == 4) {
                // This clears the version too. The frames are built for version 4, so these rows
                // depend on 4 being the default in id3v2_options.
                o = {};
                o.unsynchronised = true;
                o.frame_unsync_flags = false;  // the header's flag covers every frame
                cases.push_back({"id3v2.4 unsynchronised, flagged in the header only",
                                 id3v2_tag(id3v2_frames(version, encoding, title), o), {}, expected_fields(title), true,
                                 TTA_TAG_ID3V2});
                // Starts afresh so that the unsynchronisation settings of the row above do not
                // reach the footer row.
                o = {};
                o.footer = true;
                cases.push_back({"id3v2.4 footer", id3v2_tag(id3v2_frames(version, encoding, title), o), {},
                                 expected_fields(title), true, TTA_TAG_ID3V2});
            }
        }
    // The title and the bare track number differ from the APEv2 values on purpose of the check: if
    // ID3v1 won, TITLE would be "Old title" and TRACKNUMBER "3" instead of "3/12".
    const bytes v1 = id3v1_tag("Old title", "The Artist", "An Album", "2024", "Nice one", 3, 17);
    cases.push_back({"apev2 with header", {}, ape_tag(ape_items(wide_title), true), expected_fields(wide_title), true,
                     TTA_TAG_APEV2});
    // Without a header the start of the tag has to be worked out from the footer.
    cases.push_back({"apev2 footer only", {}, ape_tag(ape_items(wide_title), false), expected_fields(wide_title), true,
                     TTA_TAG_APEV2});
    // ID3v1 takes the last 128 bytes, so the APEv2 footer is found just before them and not at the
    // end of the stream.
    cases.push_back({"id3v1 after apev2", {}, cat(ape_tag(ape_items(wide_title), true), v1),
                     expected_fields(wide_title), true, TTA_TAG_APEV2 | TTA_TAG_ID3V1});
    // ID3v1 has no room for album artist, disc, composer, gain or picture, and its track has no
    // total, hence the shorter list.
    cases.push_back({"id3v1 alone", {}, id3v1_tag(latin1_title, "The Artist", "An Album", "2024", "Nice one", 3, 17),
                     sorted({{"TITLE", latin1_title},
                             {"ARTIST", "The Artist"},
                             {"ALBUM", "An Album"},
                             {"DATE", "2024"},
                             {"TRACKNUMBER", "3"},
                             {"GENRE", "Rock"},
                             {"COMMENT", "Nice one"}}),
                     false, TTA_TAG_ID3V1});
    // ID3v1.0: no track byte, so no TRACKNUMBER, whether the fields are
    // padded with spaces or the comment takes all 30 bytes.
    const fields v1_0 = sorted({{"TITLE", latin1_title},
                                {"ARTIST", "The Artist"},
                                {"ALBUM", "An Album"},
                                {"DATE", "2024"},
                                {"GENRE", "Rock"},
                                {"COMMENT", "Nice one"}});
    // "Nice one" is 8 bytes followed by 22 spaces, which must be trimmed from the value.
    cases.push_back({"id3v1.0 padded with spaces", {},
                     id3v1_tag(latin1_title, "The Artist", "An Album", "2024", "Nice one", 0, 17, ' '), v1_0, false,
                     TTA_TAG_ID3V1});
    // Here the last two comment bytes are both zero. That resembles the ID3v1.1 form, but a track
    // of zero means none, so no TRACKNUMBER may appear.
    cases.push_back({"id3v1.0 padded with zeros", {},
                     id3v1_tag(latin1_title, "The Artist", "An Album", "2024", "Nice one", 0, 17), v1_0, false,
                     TTA_TAG_ID3V1});
    // Exactly 30 bytes, so the field has no terminator. Its last two bytes are "r" and "s"; a
    // reader that took the last byte as a track without finding a zero before it would report 115.
    const std::string thirty = "A comment of thirty characters";
    fields long_comment = v1_0;
    for (auto &f : long_comment)
        if (f.first == "COMMENT") f.second = thirty;
    cases.push_back({"id3v1.0 comment of 30 bytes", {},
                     id3v1_tag(latin1_title, "The Artist", "An Album", "2024", thirty, 0, 17), sorted(long_comment),
                     false, TTA_TAG_ID3V1});
    // The ID3v1.1 comment is 28 bytes, here 8 of text and 20 spaces, then a zero and the track.
    // The spaces must be trimmed without losing the track.
    cases.push_back({"id3v1.1 padded with spaces", {},
                     id3v1_tag(latin1_title, "The Artist", "An Album", "2024", "Nice one", 3, 17, ' '),
                     sorted({{"TITLE", latin1_title},
                             {"ARTIST", "The Artist"},
                             {"ALBUM", "An Album"},
                             {"DATE", "2024"},
                             {"TRACKNUMBER", "3"},
                             {"GENRE", "Rock"},
                             {"COMMENT", "Nice one"}}),
                     false, TTA_TAG_ID3V1});
    // In front and after the frames: the ID3v2 values win, APE adds its own names.
    std::vector<ape_item> back = {{"Title", ape_text("Other title")}, {"Catalog", ape_text("CAT-1")}};
    // "Other title" and "Old title" must both lose to the ID3v2 title, while Catalog has no rival
    // and is added in capitals. Appending it breaks the order, so the list is sorted again below.
    fields both = expected_fields(wide_title);
    both.emplace_back("CATALOG", "CAT-1");
    cases.push_back({"id3v2 front, apev2 and id3v1 back", id3v2_tag(id3v2_frames(4, 3, wide_title)),
                     cat(ape_tag(back, true), v1), sorted(both), true,
                     TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1});
    return cases;
}

// Reads each row inside a whole stream, checking fields, picture and layout, then parses
// single-kind tags by themselves. Both ways must give the same fields.
TEST(TagRead, EveryLayoutGivesTheSameFields) {
    for (const layout_case &c : layouts()) {
        // The name does not tell version or encoding: "id3v2 plain" alone stands for six rows.
        SCOPED_TRACE(c.name);
        const bytes stream = cat(cat(c.front, plain_stream()), c.back);
        tta_tags *t = nullptr;
        ASSERT_EQ(tta_tags_read_memory(&t, stream.data(), stream.size()), TTA_OK);
        EXPECT_EQ(fields_of(t), c.expected);
        // Asserted, not just expected, because picture 0 is fetched next.
        ASSERT_EQ(tta_tags_picture_count(t), c.picture ? 1u : 0u);
        if (c.picture) {
            tta_picture p;
            ASSERT_EQ(tta_tags_picture(t, 0, &p), TTA_OK);
            EXPECT_EQ(p.type, 3u);
            EXPECT_STREQ(p.mime, "image/jpeg");
            EXPECT_EQ(bytes(static_cast<const std::uint8_t *>(p.data), static_cast<const std::uint8_t *>(p.data) + p.size),
                      jpeg());
        }
        tta_tags_layout l;
        ASSERT_EQ(tta_tags_layout_of(t, &l), TTA_OK);
        EXPECT_EQ(l.kinds, c.kinds);
        // Covers the whole front tag with its header, padding and footer, and is 0 for rows that
        // have tags at the back only.
        EXPECT_EQ(l.id3v2_size, c.front.size());
        EXPECT_TRUE(l.frames_known);
        // The frames must end where plain_stream() ends, so no byte of the back tags is counted as
        // audio.
        EXPECT_EQ(l.frames_offset + l.frames_size, c.front.size() + plain_stream().size());
        tta_tags_free(t);

        // The same tag on its own.
        const bytes &alone = c.front.empty() ? c.back : c.front;
        // Rows with several kinds are left out, since their expected fields come from a merge that
        // one tag cannot give.
        if (c.kinds == TTA_TAG_ID3V2 || c.kinds == TTA_TAG_APEV2 || c.kinds == TTA_TAG_ID3V1) {
            ASSERT_EQ(tta_tags_parse(&t, alone.data(), alone.size()), TTA_OK);
            EXPECT_EQ(fields_of(t), c.expected);
            tta_tags_free(t);
        }
    }
}

// Takes one tagged stream through tta_io callbacks, then without a seek callback, then from a
// file, and last from a path that no longer exists.
TEST(TagRead, ThroughCallbacksAndFromAFile) {
    const bytes stream = cat(id3v2_tag(id3v2_frames(3, 1, wide_title), {3}), plain_stream());
    // The state behind the callbacks. Lambdas that become plain function pointers cannot capture,
    // so it reaches them through the user pointer.
    struct cursor {
        const bytes *data;
        std::uint64_t at;
    } c{&stream, 0};
    const tta_io io{[](void *u, void *b, size_t n) -> int64_t {
                        auto *c = static_cast<cursor *>(u);
                        const std::size_t left = c->data->size() - static_cast<std::size_t>(c->at);
                        // A request for 10 bytes yields 7 and then 3, so the reader must loop
                        // until it has enough. At the end left is 0 and the callback returns 0.
                        const std::size_t k = std::min<std::size_t>({n, left, 7});  // short reads
                        std::memcpy(b, c->data->data() + c->at, k);
                        c->at += k;
                        return static_cast<int64_t>(k);
                    },
                    nullptr,
                    [](void *u, uint64_t off) {
                        static_cast<cursor *>(u)->at = off;
                        return 0;
                    },
                    [](void *u) { return static_cast<int64_t>(static_cast<cursor *>(u)->data->size()); }};
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_read(&t, &io, &c), TTA_OK);
    EXPECT_EQ(fields_of(t), expected_fields(wide_title));
    tta_tags_free(t);

    const tta_io no_seek{io.read, nullptr, nullptr, io.size};
    EXPECT_EQ(tta_tags_read(&t, &no_seek, &c), TTA_E_SEEK);
    // t still held the handle freed above, so the failing call must have overwritten it with null.
    EXPECT_EQ(t, nullptr);

    const std::string path = ::testing::TempDir() + "tag_read_test.tta";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(stream.data(), 1, stream.size(), f);
    // Closing flushes the buffered bytes; before that the reader could find a short file.
    std::fclose(f);
    ASSERT_EQ(tta_tags_read_path(&t, path.c_str()), TTA_OK);
    EXPECT_EQ(fields_of(t), expected_fields(wide_title));
    tta_tags_free(t);
    // Cleans up and also sets up the next check, which needs the path to be missing.
    std::remove(path.c_str());
    EXPECT_EQ(tta_tags_read_path(&t, path.c_str()), TTA_E_OPEN);
}

TEST(TagRead, SeveralValuesUnknownFramesAndWhatIsLeftOut) {
    // The literal is split after \x03 because the "a" that follows is a hex digit and would join
    // the escape. The FF 00 E0 must survive as it is: undoing unsynchronisation where none was
    // applied would turn it into FF E0.
    const bytes geob = cat(of("\x03" "application/x-thing\0" "a.bin\0" "desc\0"), bytes{0xFF, 0x00, 0xE0, 1, 2});
    // A zero inside TPE1 separates two artists, a COMM description becomes part of the field name,
    // and the unknown TFOO keeps its id as name. PRIV passes its length, 5 + 1 + 4 = 10, since a
    // std::string made from the bare literal would stop at the zero.
    const bytes tag = id3v2_tag({{"TPE1", cat(text_frame_data(3, "One"), cat({0}, of("Two")))},
                                 {"TMOO", text_frame_data(3, "Calm")},
                                 {"TFOO", text_frame_data(0, "Free")},
                                 {"COMM", comm_data(1, "Liner notes", "Long text")},
                                 {"PRIV", of(std::string("owner\0data", 10))},
                                 {"GEOB", geob},
                                 {"TALB", text_frame_data(3, "Compressed"), 0x08}});
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_parse(&t, tag.data(), tag.size()), TTA_OK);
    EXPECT_EQ(fields_of(t), sorted({{"ARTIST", "One"},
                                    {"ARTIST", "Two"},
                                    {"MOOD", "Calm"},
                                    {"TFOO", "Free"},
                                    {"COMMENT:LINER NOTES", "Long text"}}));
    // PRIV is a binary item of its owner's name, GEOB a frame kept whole;
    // only the compressed frame is lost.
    const void *data;
    std::size_t size = 0;
    ASSERT_EQ(tta_tags_binary(t, "OWNER", &data, &size), TTA_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), "data");
    ASSERT_EQ(tta_tags_frame_count(t), 1u);
    const char *id;
    ASSERT_EQ(tta_tags_frame(t, 0, &id, &data, &size), TTA_OK);
    EXPECT_STREQ(id, "GEOB");
    // The whole frame content is compared, including the encoding byte and the strings before the
    // object.
    EXPECT_EQ(bytes(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size), geob);
    ASSERT_EQ(tta_tags_skipped_count(t), 1u);
    EXPECT_STREQ(tta_tags_skipped(t, 0), "ID3v2 frame TALB (compressed or encrypted)");
    // Written and read again: the unknown frame keeps its id, a TXXX named
    // like a frame that has a name stays a TXXX.
    ASSERT_EQ(tta_tags_add(t, "TPE1", "Not the artist"), TTA_OK);
    // With no buffer the call reports the size needed; the second call fills a buffer of that
    // size.
    ASSERT_EQ(tta_tags_render(t, TTA_TAG_ID3V2, nullptr, 0, &size), TTA_OK);
    bytes again(size);
    ASSERT_EQ(tta_tags_render(t, TTA_TAG_ID3V2, again.data(), again.size(), &size), TTA_OK);
    tta_tags *back = nullptr;
    ASSERT_EQ(tta_tags_parse(&back, again.data(), again.size()), TTA_OK);
    // Had the added field been written as a real TPE1 frame, it would come back as a third ARTIST.
    EXPECT_EQ(fields_of(back), fields_of(t));
    ASSERT_EQ(tta_tags_frame_count(back), 1u);
    ASSERT_EQ(tta_tags_frame(back, 0, &id, &data, &size), TTA_OK);
    EXPECT_EQ(bytes(static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size), geob);
    // Found as OWNER before and as owner here, so the lookup ignores case.
    ASSERT_EQ(tta_tags_binary(back, "owner", &data, &size), TTA_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), "data");
    // The skipped TALB was never part of the set, so the rendered tag holds nothing that has to be
    // left out.
    EXPECT_EQ(tta_tags_skipped_count(back), 0u);
    tta_tags_free(back);
    tta_tags_free(t);
}

TEST(TagRead, ApeKeysThatCannotBeNamesAreLeftOutAndSaidSo) {
    // One plain field, one key with an equals sign, one item read as binary and one link. The last
    // argument leaves out the APEv2 header.
    const bytes tag = ape_tag({{"Title", of("T")}, {"Odd=Key", of("v")}, {"Bin", of("xyz"), 2}, {"Link", of("x"), 4}},
                              false);
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_parse(&t, tag.data(), tag.size()), TTA_OK);
    EXPECT_EQ(fields_of(t), fields({{"TITLE", "T"}}));
    const void *data;
    std::size_t size = 0;
    ASSERT_EQ(tta_tags_binary(t, "bin", &data, &size), TTA_OK);
    EXPECT_EQ(std::string(static_cast<const char *>(data), size), "xyz");
    // Skipped items are reported in tag order. Bin is not among them because it was kept as a
    // binary item.
    ASSERT_EQ(tta_tags_skipped_count(t), 2u);
    EXPECT_STREQ(tta_tags_skipped(t, 0), "APEv2 item \"Odd=Key\" (a name fields cannot have)");
    EXPECT_STREQ(tta_tags_skipped(t, 1), "APEv2 link item \"Link\"");
    tta_tags_free(t);
}

TEST(TagRead, StreamsWithoutTagsAndStreamsThatCannotBeLocated) {
    tta_tags *t = nullptr;
    const bytes &s = plain_stream();
    ASSERT_EQ(tta_tags_read_memory(&t, s.data(), s.size()), TTA_OK);
    // A stream without tags is a success that gives an empty set, and that set still has to be
    // freed.
    EXPECT_EQ(tta_tags_count(t), 0u);
    tta_tags_layout l;
    tta_tags_layout_of(t, &l);
    EXPECT_EQ(l.kinds, 0u);
    tta_tags_free(t);

    // Long enough that the failure comes from the wrong signature and not from a lack of bytes.
    const bytes not_tta = of("RIFF and more bytes than a header needs");
    EXPECT_EQ(tta_tags_read_memory(&t, not_tta.data(), not_tta.size()), TTA_E_NOT_TTA);
    bytes bad_crc = s;
    // Flipping one bit here leaves the signature whole, so the reader gets as far as the checksum.
    bad_crc[20] ^= 1;
    EXPECT_EQ(tta_tags_read_memory(&t, bad_crc.data(), bad_crc.size()), TTA_E_HEADER_CRC);
    // The first 30 bytes hold the header but not the complete seek table.
    EXPECT_EQ(tta_tags_read_memory(&t, s.data(), 30), TTA_E_SEEK_TABLE);
    // Cut inside the frames: the front tag is read, nothing is taken for a
    // tag at the end.
    const bytes cut = cat(id3v2_tag({{"TIT2", text_frame_data(3, "T")}}), bytes(s.begin(), s.end() - 100));
    // Losing the last 100 bytes must not make the read fail, because the front tag is still
    // complete.
    ASSERT_EQ(tta_tags_read_memory(&t, cut.data(), cut.size()), TTA_OK);
    tta_tags_layout_of(t, &l);
    EXPECT_FALSE(l.frames_known);
    EXPECT_STREQ(tta_tags_get(t, "title"), "T");
    tta_tags_free(t);
}

}  // namespace
