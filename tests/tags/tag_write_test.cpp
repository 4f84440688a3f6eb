// Writing tags: the set's own operations, each tag kind written and read
// back to the same fields and pictures, and streams rewritten with new
// tags whose header, seek table and frames stay byte for byte the same.
#include <gtest/gtest.h>

#include "tag_fixtures.h"

namespace {

using namespace tagfix;

// Owns one tag set and frees it when the scope ends, also when an ASSERT leaves the test early. A
// null p is passed to tta_tags_free() as well, both here and in fresh(). fresh() drops the set
// held and hands out the address of a null pointer, so one holder can take several results in turn
// without leaking the earlier ones.
struct tags_ptr {
    tta_tags *p = nullptr;
    ~tags_ptr() { tta_tags_free(p); }
    tta_tags **fresh() {
        tta_tags_free(p);
        p = nullptr;
        return &p;
    }
};

// Holds characters of two, three and four UTF-8 bytes. The accented letters exist in Latin-1, the
// dash and the note do not, which the ID3v1 check relies on.
const std::string unicode = "\xC3\x89t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5";

// Gives the tests one set with mixed-case, repeated and free names, a value of two lines and a
// picture. The order counts: the title is field 0 and the first ARTIST field 1. It returns void
// because ASSERT needs that, and a failed ASSERT leaves only this function, not the test that
// called it.
void fill(tta_tags *t) {
    ASSERT_EQ(tta_tags_set(t, "title", unicode.c_str()), TTA_OK);
    ASSERT_EQ(tta_tags_add(t, "ARTIST", "One"), TTA_OK);
    ASSERT_EQ(tta_tags_add(t, "ARTIST", "Two"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "ALBUM", "An Album"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "DATE", "2024-05-01"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "TRACKNUMBER", "3"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "GENRE", "Jazz"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "COMMENT", "Line one\nLine two"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "COMMENT:NOTES", "More"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "REPLAYGAIN_ALBUM_PEAK", "0.98"), TTA_OK);
    ASSERT_EQ(tta_tags_set(t, "My Own Field", "free"), TTA_OK);
    const bytes image = jpeg();
    // The picture points into image, which is gone once this function returns. The tests read the
    // picture after that, so they count on the set holding its own bytes.
    const tta_picture p{3, "image/jpeg", "front", image.data(), image.size()};
    ASSERT_EQ(tta_tags_add_picture(t, &p), TTA_OK);
}

// Reads the layout and cuts from the stream header to the end of the last frame, so tags and other
// bytes on either side fall away and the result can be compared with plain_stream(). It uses
// EXPECT because ASSERT cannot stand in a function that returns a value.
bytes frames_of(const bytes &stream) {
    tags_ptr t;
    EXPECT_EQ(tta_tags_read_memory(&t.p, stream.data(), stream.size()), TTA_OK);
    tta_tags_layout l;
    tta_tags_layout_of(t.p, &l);
    EXPECT_TRUE(l.frames_known);
    return bytes(stream.begin() + static_cast<std::ptrdiff_t>(l.header_offset),
                 stream.begin() + static_cast<std::ptrdiff_t>(l.frames_offset + l.frames_size));
}

// Renders twice: the first call, with no buffer, yields only the size, and the second fills a
// buffer of that size.
bytes write_apev2_of(const tta_tags *t) {
    std::size_t size = 0;
    tta_tags_render(t, TTA_TAG_APEV2, nullptr, 0, &size);
    bytes tag(size);
    tta_tags_render(t, TTA_TAG_APEV2, tag.data(), tag.size(), &size);
    return tag;
}

// Runs the rewrite from memory to memory. The input can be read, sought and measured, while the
// output has a write callback alone, so a rewrite that had to go back in its output could not pass
// here.
tta_status rewrite(const tta_tags *t, unsigned kinds, const bytes &in, bytes &out) {
    memory_in source{&in};
    memory_out sink;
    const tta_io in_io{memory_in::read, nullptr, memory_in::seek, memory_in::size};
    const tta_io out_io{nullptr, memory_out::write, nullptr, nullptr};
    const tta_status s = tta_tags_rewrite(t, kinds, &in_io, &source, &out_io, &sink);
    // Taken over on failure too, so that a test can check that a refused rewrite wrote nothing.
    out = sink.data;
    return s;
}

TEST(TagModel, NamesValuesAndPictures) {
    tags_ptr t;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    fill(t.p);
    // The field was set as "title"; names match whatever the case of their letters.
    EXPECT_STREQ(tta_tags_get(t.p, "Title"), unicode.c_str());
    EXPECT_STREQ(tta_tags_get(t.p, "artist"), "One");
    EXPECT_EQ(tta_tags_get(t.p, "NOPE"), nullptr);
    ASSERT_EQ(tta_tags_set(t.p, "artist", "Only"), TTA_OK);  // replaces both, keeps the place
    const char *name, *value;
    // Index 1 is where the first ARTIST stood, between the title and ALBUM. The name reads back in
    // capitals although the last call spelled it in small letters.
    ASSERT_EQ(tta_tags_field(t.p, 1, &name, &value), TTA_OK);
    EXPECT_STREQ(name, "ARTIST");
    EXPECT_STREQ(value, "Only");
    std::size_t removed = 0;
    EXPECT_EQ(tta_tags_remove(t.p, "Artist", &removed), TTA_OK);
    // One and not two, since the set call above had already put a single value in place of both
    // artists.
    EXPECT_EQ(removed, 1u);
    EXPECT_EQ(tta_tags_field(t.p, 99, &name, &value), TTA_E_TAG_NO_FIELD);

    // In turn: an empty name, one with the equals sign that parts name and value in Vorbis
    // comments, one with a control character and one outside ASCII.
    for (const char *bad : {"", "A=B", "Tab\there", "\xC3\xA9"}) EXPECT_EQ(tta_tags_set(t.p, bad, "v"), TTA_E_TAG_NAME) << bad;
    // A lead byte that promises one more byte, with the text ending there.
    EXPECT_EQ(tta_tags_set(t.p, "X1", "\xC3"), TTA_E_TAG_TEXT);
    EXPECT_EQ(tta_tags_set(t.p, "X1", "\xED\xA0\x80"), TTA_E_TAG_TEXT);  // a surrogate in UTF-8
    EXPECT_EQ(tta_tags_set(t.p, "X1", nullptr), TTA_E_TAG_TEXT);

    tta_picture p{};
    EXPECT_EQ(tta_tags_picture(t.p, 0, &p), TTA_OK);
    EXPECT_STREQ(p.description, "front");
    // The data comes from what the set returned for picture 0, so this add takes its bytes from
    // the very set it extends. The empty mime leaves the type to be found from the image.
    const tta_picture unknown_mime{4, "", "", p.data, p.size};
    EXPECT_EQ(tta_tags_add_picture(t.p, &unknown_mime), TTA_OK);
    EXPECT_EQ(tta_tags_picture(t.p, 1, &p), TTA_OK);
    EXPECT_STREQ(p.mime, "image/jpeg");  // from the image's first bytes
    EXPECT_EQ(tta_tags_remove_picture(t.p, 5), TTA_E_TAG_NO_FIELD);
    // Leaves picture 0 in place, so that the clear below has both fields and a picture to drop.
    EXPECT_EQ(tta_tags_remove_picture(t.p, 1), TTA_OK);
    tta_tags_clear(t.p);
    EXPECT_EQ(tta_tags_count(t.p), 0u);
    EXPECT_EQ(tta_tags_picture_count(t.p), 0u);
}

// A copy holds everything and goes its own way: edits of either leave the other as it was.
TEST(TagModel, CopyIsWholeAndIndependent) {
    tags_ptr t, c;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    fill(t.p);
    const std::uint8_t blob[3] = {1, 2, 3};
    ASSERT_EQ(tta_tags_set_binary(t.p, "Blob", blob, sizeof blob), TTA_OK);
    ASSERT_EQ(tta_tags_copy(&c.p, t.p), TTA_OK);
    // Both a changed field and a full clear of the source must leave the copy alone, which the
    // checks on c then show.
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "changed"), TTA_OK);
    tta_tags_clear(t.p);
    EXPECT_STREQ(tta_tags_get(c.p, "TITLE"), unicode.c_str());
    EXPECT_EQ(tta_tags_value_count(c.p, "ARTIST"), 2u);
    EXPECT_EQ(tta_tags_picture_count(c.p), 1u);
    const void *data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(tta_tags_binary(c.p, "BLOB", &data, &size), TTA_OK);
    EXPECT_EQ(size, sizeof blob);
    ASSERT_EQ(tta_tags_set(c.p, "ALBUM", "other"), TTA_OK);
    // The other direction: a field set in the copy must not turn up in the cleared source.
    EXPECT_EQ(tta_tags_count(t.p), 0u);
    // fresh() has already freed the copy and set the pointer to null; the refused call must leave
    // it null, or the destructor would free something that is no set.
    EXPECT_EQ(tta_tags_copy(c.fresh(), nullptr), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(c.p, nullptr);
}

TEST(TagWrite, EveryKindReadsBackTheSameFields) {
    tags_ptr t;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    fill(t.p);
    const fields expected = fields_of(t.p);
    for (unsigned kinds : {TTA_TAG_ID3V2, TTA_TAG_APEV2, TTA_TAG_ID3V2 | TTA_TAG_APEV2}) {
        SCOPED_TRACE(kinds);
        bytes out;
        ASSERT_EQ(rewrite(t.p, kinds, plain_stream(), out), TTA_OK);
        // Whatever tags were put around it, the stream between them must equal the input byte for
        // byte.
        EXPECT_EQ(frames_of(out), plain_stream());
        tags_ptr back;
        ASSERT_EQ(tta_tags_read_memory(back.fresh(), out.data(), out.size()), TTA_OK);
        EXPECT_EQ(fields_of(back.p), expected);
        ASSERT_EQ(tta_tags_picture_count(back.p), 1u);
        tta_picture p;
        tta_tags_picture(back.p, 0, &p);
        EXPECT_EQ(p.type, 3u);
        EXPECT_STREQ(p.mime, "image/jpeg");
        EXPECT_STREQ(p.description, "front");
        EXPECT_EQ(bytes(static_cast<const std::uint8_t *>(p.data), static_cast<const std::uint8_t *>(p.data) + p.size),
                  jpeg());
        tta_tags_layout l;
        tta_tags_layout_of(back.p, &l);
        // Equality, not a bit test: a kind that was not asked for fails here as well.
        EXPECT_EQ(l.kinds, kinds);
        if (kinds & TTA_TAG_ID3V2) {
            EXPECT_EQ(l.id3v2_version, 4u);
        }
    }
    // ID3v1 holds what fits.
    bytes out;
    ASSERT_EQ(rewrite(t.p, TTA_TAG_ID3V1, plain_stream(), out), TTA_OK);
    // An ID3v1 tag is a fixed 128 bytes at the very end.
    ASSERT_EQ(out.size(), plain_stream().size() + 128);
    tags_ptr v1;
    // Parses those 128 bytes alone, so the values below can come from nowhere but the ID3v1 tag.
    ASSERT_EQ(tta_tags_parse(&v1.p, out.data() + plain_stream().size(), 128), TTA_OK);
    // The dash and the note become one question mark each, not one for each of their three and
    // four bytes.
    EXPECT_STREQ(tta_tags_get(v1.p, "TITLE"), "\xC3\x89t\xC3\xA9 ? ?");
    EXPECT_STREQ(tta_tags_get(v1.p, "GENRE"), "Jazz");
    EXPECT_STREQ(tta_tags_get(v1.p, "TRACKNUMBER"), "3");
    // The year has room for four characters, so "2024-05-01" comes back as "2024".
    EXPECT_STREQ(tta_tags_get(v1.p, "DATE"), "2024");
}

// The padded ID3v2 tag takes exactly the room given, reads back the same
// fields in front of a stream, and is refused where it does not fit.
TEST(TagWrite, PaddedId3v2TakesTheRoomGiven) {
    tags_ptr t;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    fill(t.p);
    std::size_t exact = 0;
    ASSERT_EQ(tta_tags_render(t.p, TTA_TAG_ID3V2, nullptr, 0, &exact), TTA_OK);
    // No padding, the smallest padding and a long one. A single spare byte is too short for a
    // 10-byte ID3v2 frame header, so a reader has to take it as padding.
    for (std::size_t room : {exact, exact + 1, exact + 300}) {
        SCOPED_TRACE(room);
        bytes stream(room);
        ASSERT_EQ(tta_tags_render_id3v2_padded(t.p, stream.data(), room), TTA_OK);
        // begin() and end() come from two calls, which is valid only while plain_stream() returns
        // a reference to one and the same object.
        stream.insert(stream.end(), plain_stream().begin(), plain_stream().end());
        tags_ptr back;
        ASSERT_EQ(tta_tags_read_memory(&back.p, stream.data(), stream.size()), TTA_OK);
        EXPECT_EQ(fields_of(back.p), fields_of(t.p));
        tta_tags_layout l;
        tta_tags_layout_of(back.p, &l);
        // The padding belongs to the tag, so the stream header starts right after the whole room.
        EXPECT_EQ(l.header_offset, room);
        EXPECT_EQ(frames_of(stream), plain_stream());
    }
    bytes small(exact);
    // One byte less than the tag needs, then fewer bytes than the 10 of the ID3v2 header itself.
    EXPECT_EQ(tta_tags_render_id3v2_padded(t.p, small.data(), exact - 1), TTA_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(tta_tags_render_id3v2_padded(t.p, small.data(), 4), TTA_E_BUFFER_TOO_SMALL);
}

TEST(TagWrite, RewritingReplacesTagsAndKeepsEverythingElse) {
    const bytes v1 = id3v1_tag("Old", "Old", "Old", "1999", "", 1, 1);
    const bytes old_front = id3v2_tag({{"TIT2", text_frame_data(1, "Old title")}}, {3});
    const bytes other = of("bytes of someone else");  // after the frames, no tag of ours
    const bytes old_back = ape_tag({{"Title", of("Old")}}, true);
    // The order is that of a real file: ID3v2 in front, APE behind the audio, and ID3v1 last
    // because it is looked for in the final 128 bytes.
    const bytes tagged = cat(cat(cat(cat(old_front, plain_stream()), other), old_back), v1);

    tags_ptr t;
    ASSERT_EQ(tta_tags_read_memory(&t.p, tagged.data(), tagged.size()), TTA_OK);
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "New title"), TTA_OK);
    bytes out;
    ASSERT_EQ(rewrite(t.p, 0, tagged, out), TTA_OK);  // the kinds the input had
    tags_ptr back;
    ASSERT_EQ(tta_tags_read_memory(back.fresh(), out.data(), out.size()), TTA_OK);
    tta_tags_layout l;
    tta_tags_layout_of(back.p, &l);
    EXPECT_EQ(l.kinds, TTA_TAG_ID3V2 | TTA_TAG_APEV2 | TTA_TAG_ID3V1);
    EXPECT_STREQ(tta_tags_get(back.p, "TITLE"), "New title");
    EXPECT_EQ(frames_of(out), plain_stream());
    const auto frames_end = static_cast<std::ptrdiff_t>(l.frames_offset + l.frames_size);
    // The unknown bytes must still follow the frames directly, ahead of the new tags at the end.
    EXPECT_EQ(bytes(out.begin() + frames_end, out.begin() + frames_end + static_cast<std::ptrdiff_t>(other.size())), other);

    // APE only: the front tag goes, the frames stay.
    ASSERT_EQ(rewrite(t.p, TTA_TAG_APEV2, tagged, out), TTA_OK);
    ASSERT_EQ(tta_tags_read_memory(back.fresh(), out.data(), out.size()), TTA_OK);
    tta_tags_layout_of(back.p, &l);
    EXPECT_EQ(l.kinds, TTA_TAG_APEV2);
    EXPECT_EQ(l.id3v2_size, 0u);

    // An empty set leaves the bare stream and the other bytes.
    tta_tags_clear(t.p);
    ASSERT_EQ(rewrite(t.p, 0, tagged, out), TTA_OK);
    EXPECT_EQ(out, cat(plain_stream(), other));

    // A stream with ID3v1 only gains an ID3v2 tag by default.
    const bytes only_v1 = cat(plain_stream(), v1);
    // The set was cleared above, so this one field is all it holds; with an empty set no tag would
    // be written.
    ASSERT_EQ(tta_tags_set(t.p, "ARTIST", "A"), TTA_OK);
    ASSERT_EQ(rewrite(t.p, 0, only_v1, out), TTA_OK);
    ASSERT_EQ(tta_tags_read_memory(back.fresh(), out.data(), out.size()), TTA_OK);
    tta_tags_layout_of(back.p, &l);
    EXPECT_EQ(l.kinds, TTA_TAG_ID3V2 | TTA_TAG_ID3V1);
}

TEST(TagWrite, OldTagsStackedUnderTheLastGoToo) {
    const bytes older = ape_tag({{"Title", of("Oldest")}}, false);
    const bytes newer = ape_tag({{"Title", of("Newer")}}, true);
    const bytes v1 = id3v1_tag("Old", "", "", "", "", 0, 255);
    // From the frames outward: ID3v1, APE, APE, ID3v1. Reading takes the title from the outer APE
    // tag, and the rewrite has to peel off all four.
    const bytes stacked = cat(cat(cat(cat(plain_stream(), v1), older), newer), v1);
    tags_ptr t;
    ASSERT_EQ(tta_tags_read_memory(&t.p, stacked.data(), stacked.size()), TTA_OK);
    EXPECT_STREQ(tta_tags_get(t.p, "TITLE"), "Newer");
    bytes out;
    ASSERT_EQ(rewrite(t.p, TTA_TAG_APEV2, stacked, out), TTA_OK);
    // Comparing the whole output shows that nothing of the old tags is left between the frames and
    // the new tag.
    EXPECT_EQ(out, cat(plain_stream(), write_apev2_of(t.p)));
    // A damaged tag under the last one stops the rewrite.
    bytes damaged_older = older;
    // The APE footer is the last 32 bytes, so 20 from the end is its offset 12, the low byte of
    // the tag size. With 0xFF there the footer states a size the tag does not have.
    damaged_older[damaged_older.size() - 20] = 0xFF;
    const bytes bad = cat(cat(plain_stream(), damaged_older), newer);
    EXPECT_EQ(rewrite(t.p, TTA_TAG_APEV2, bad, out), TTA_E_TAG_SIZE);
}

TEST(TagWrite, RefusesWhatItCannotWriteSafely) {
    tags_ptr t;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "x"), TTA_OK);
    bytes out;
    std::size_t size = 0;

    bytes damaged = plain_stream();
    // Flipping one bit is sure to change the byte. Header and seek table stay intact, so the
    // failure must come from checking the frame itself.
    damaged[damaged.size() - 500] ^= 0x10;  // inside the last frame
    EXPECT_EQ(rewrite(t.p, TTA_TAG_ID3V2, damaged, out), TTA_E_DAMAGED_FRAME);

    bytes bad_table = plain_stream();
    // The TTA1 header takes 22 bytes, so offset 22 is the first byte of the seek table.
    bad_table[22] ^= 1;  // the first size: the table's CRC fails
    EXPECT_EQ(rewrite(t.p, TTA_TAG_ID3V2, bad_table, out), TTA_E_TAG_FRAMES);
    // With the last byte gone, the frames no longer reach the end that the seek table gives them.
    const bytes cut(plain_stream().begin(), plain_stream().end() - 1);
    EXPECT_EQ(rewrite(t.p, TTA_TAG_ID3V2, cut, out), TTA_E_TAG_FRAMES);
    EXPECT_EQ(rewrite(t.p, 8, plain_stream(), out), TTA_E_INVALID_ARGUMENT);

    // A name APE reads back as another one ("YEAR" is DATE's key) cannot
    // be stored there.
    tags_ptr year;
    ASSERT_EQ(tta_tags_create(&year.p), TTA_OK);
    ASSERT_EQ(tta_tags_set(year.p, "YEAR", "1999"), TTA_OK);
    EXPECT_EQ(tta_tags_render(year.p, TTA_TAG_APEV2, nullptr, 0, &size), TTA_E_TAG_NAME);
    ASSERT_EQ(tta_tags_render(year.p, TTA_TAG_ID3V2, nullptr, 0, &size), TTA_OK);  // TXXX "YEAR"

    // A one-letter name cannot be an APE key; nothing is written then.
    ASSERT_EQ(tta_tags_set(t.p, "X", "y"), TTA_OK);
    EXPECT_EQ(rewrite(t.p, TTA_TAG_APEV2, plain_stream(), out), TTA_E_TAG_NAME);
    // The name must be refused before the first byte goes out; rewrite() hands over the sink's
    // bytes on failure as well.
    EXPECT_TRUE(out.empty());
    // The same set renders as ID3v2, so the limit on short names is APE's and not the set's.
    EXPECT_EQ(tta_tags_render(t.p, TTA_TAG_ID3V2, nullptr, 0, &size), TTA_OK);
    std::uint8_t small[4];
    EXPECT_EQ(tta_tags_render(t.p, TTA_TAG_ID3V2, small, sizeof small, &size), TTA_E_BUFFER_TOO_SMALL);
}

TEST(TagWrite, FromFileToFile) {
    const std::string in = ::testing::TempDir() + "tag_write_in.tta";
    const std::string out = ::testing::TempDir() + "tag_write_out.tta";
    std::FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(plain_stream().data(), 1, plain_stream().size(), f);
    std::fclose(f);
    tags_ptr t;
    ASSERT_EQ(tta_tags_create(&t.p), TTA_OK);
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "File"), TTA_OK);
    // Writing over the input would destroy bytes that are still to be read, so equal paths are
    // refused.
    EXPECT_EQ(tta_tags_write_file(t.p, 0, in.c_str(), in.c_str()), TTA_E_INVALID_ARGUMENT);
    ASSERT_EQ(tta_tags_write_file(t.p, 0, in.c_str(), out.c_str()), TTA_OK);
    tags_ptr back;
    ASSERT_EQ(tta_tags_read_path(&back.p, out.c_str()), TTA_OK);
    EXPECT_STREQ(tta_tags_get(back.p, "TITLE"), "File");

    // A failed rewrite leaves no output behind; the input is untouched.
    f = std::fopen(in.c_str(), "r+b");
    // The place 300 bytes from the end lies in the last frame, and the "r+b" mode keeps the rest
    // of the file as it was.
    std::fseek(f, -300, SEEK_END);
    std::fputc(0x55, f);
    std::fclose(f);
    // The earlier output has to go first, or the check below would find that file and say nothing
    // about the failed call.
    std::remove(out.c_str());
    EXPECT_EQ(tta_tags_write_file(t.p, 0, in.c_str(), out.c_str()), TTA_E_DAMAGED_FRAME);
    EXPECT_EQ(std::fopen(out.c_str(), "rb"), nullptr);
    std::remove(in.c_str());
}

}  // namespace
