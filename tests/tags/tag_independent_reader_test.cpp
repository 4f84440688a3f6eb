// The ID3v2 tag we write, read by libid3tag, which knows nothing of the
// stream format: it opens the tagged stream as a file and reads the tag in
// front on its own terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tag_fixtures.h"

#ifdef PELK_HAVE_ID3TAG
#include <id3tag.h>
#endif

namespace {

using namespace tagfix;

#ifdef PELK_HAVE_ID3TAG
// Builds a tag set through the library's calls, writes it in front of a stream in a temporary
// file, and compares what libid3tag finds there with the values put in. utf8_of and text_of turn
// libid3tag's UCS-4 strings into std::string and give "(none)" or "(missing)" where there is
// nothing, so an absent value fails a comparison instead of dereferencing null. Fields are picked
// by their position in the frame, with the encoding at 0 in the frames that have one. When the
// library is not available the test is skipped.
std::string utf8_of(const id3_ucs4_t *s) {
    if (!s) return "(none)";
    id3_utf8_t *u = id3_ucs4_utf8duplicate(s);
    std::string out(reinterpret_cast<const char *>(u));
    // The duplicate is allocated with malloc and belongs to the caller, so it is freed once its
    // text has been copied.
    std::free(u);
    return out;
}

// The first string of a text frame.
std::string text_of(const id3_tag *tag, const char *id) {
    const id3_frame *f = id3_tag_findframe(tag, id, 0);
    // In a text frame field 0 is the encoding and field 1 the list of strings, so both must exist
    // and the list must not be empty.
    if (!f || f->nfields < 2 || id3_field_getnstrings(&f->fields[1]) == 0) return "(missing)";
    return utf8_of(id3_field_getstrings(&f->fields[1], 0));
}
#endif

TEST(TagIndependentReader, LibId3tagReadsOurId3v2) {
#ifndef PELK_HAVE_ID3TAG
    GTEST_SKIP() << "libid3tag is not installed (scripts/deps.sh check)";
#else
    // The title mixes two-byte and three-byte UTF-8 sequences with ASCII.
    const std::string title = "\xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_create(&t), TTA_OK);
    tta_tags_set(t, "TITLE", title.c_str());
    tta_tags_set(t, "ARTIST", "The Artist");
    tta_tags_add(t, "ARTIST", "Another");
    tta_tags_set(t, "EMPTY", "");
    tta_tags_set(t, "LYRICS", "First line\nSecond line");
    // The bytes hold zeros and FF 00 E0, which a reader undoing unsynchronisation would shorten to
    // FF E0. They match below only if data and flags agree.
    const bytes chunk{'b', 'e', 'x', 't', 0, 0xFF, 0, 0xE0};
    ASSERT_EQ(tta_tags_set_binary(t, "Foreign Chunks", chunk.data(), chunk.size()), TTA_OK);
    // GEOB: UTF-8, MIME type, file name, description, data.
    const bytes geob = cat(of(std::string("\x03" "application/x-thing\0" "a.bin\0" "desc\0", 32)), bytes{9, 8, 7});
    // The literal's length is spelled out because it contains zeros: 1 + 20 + 6 + 5 = 32. Its
    // "\x03" stands apart since the "a" of "application" would otherwise be read as another hex
    // digit.
    ASSERT_EQ(tta_tags_add_frame(t, "GEOB", geob.data(), geob.size()), TTA_OK);
    tta_tags_set(t, "ALBUM", "An Album");
    tta_tags_set(t, "DATE", "2024");
    tta_tags_set(t, "TRACKNUMBER", "3/12");
    tta_tags_set(t, "GENRE", "Jazz");
    tta_tags_set(t, "COMMENT", "A comment");
    tta_tags_set(t, "REPLAYGAIN_TRACK_GAIN", "-6.50 dB");
    const bytes image = jpeg();
    const tta_picture pic{3, "image/jpeg", "front", image.data(), image.size()};
    ASSERT_EQ(tta_tags_add_picture(t, &pic), TTA_OK);

    const std::string in = ::testing::TempDir() + "independent_in.tta";
    const std::string out = ::testing::TempDir() + "independent_out.tta";
    std::FILE *f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(plain_stream().data(), 1, plain_stream().size(), f);
    std::fclose(f);
    ASSERT_EQ(tta_tags_write_file(t, TTA_TAG_ID3V2, in.c_str(), out.c_str()), TTA_OK);
    // The set is gone before the file is opened, so the checks below depend on the written bytes
    // alone.
    tta_tags_free(t);

    id3_file *file = id3_file_open(out.c_str(), ID3_FILE_MODE_READONLY);
    ASSERT_TRUE(file);
    const id3_tag *tag = id3_file_tag(file);
    ASSERT_TRUE(tag);
    // libid3tag keeps the major version in the high byte, so ID3v2.4 is 0x0400.
    EXPECT_EQ(id3_tag_version(tag) >> 8, 4);
    EXPECT_EQ(text_of(tag, "TIT2"), title);
    EXPECT_EQ(text_of(tag, "TPE1"), "The Artist");
    const id3_frame *tpe1 = id3_tag_findframe(tag, "TPE1", 0);
    ASSERT_TRUE(tpe1);
    ASSERT_EQ(id3_field_getnstrings(&tpe1->fields[1]), 2u);  // two values in one frame
    EXPECT_EQ(utf8_of(id3_field_getstrings(&tpe1->fields[1], 1)), "Another");
    EXPECT_EQ(text_of(tag, "TALB"), "An Album");
    EXPECT_EQ(text_of(tag, "TDRC"), "2024");
    EXPECT_EQ(text_of(tag, "TRCK"), "3/12");
    EXPECT_EQ(text_of(tag, "TCON"), "Jazz");

    const id3_frame *comm = id3_tag_findframe(tag, "COMM", 0);
    ASSERT_TRUE(comm);
    // COMM holds encoding, language, description and text, which puts the text in field 3; USLT
    // below has the same order.
    EXPECT_EQ(utf8_of(id3_field_getfullstring(&comm->fields[3])), "A comment");

    const id3_frame *txxx = id3_tag_findframe(tag, "TXXX", 0);
    ASSERT_TRUE(txxx);
    // EMPTY and REPLAYGAIN_TRACK_GAIN have no frame id of their own and become TXXX frames, found
    // in the order they were set. An empty value must still give a frame, and "" differs from the
    // "(none)" of a null string.
    EXPECT_EQ(utf8_of(id3_field_getstring(&txxx->fields[1])), "EMPTY");
    EXPECT_EQ(utf8_of(id3_field_getstring(&txxx->fields[2])), "");
    txxx = id3_tag_findframe(tag, "TXXX", 1);
    ASSERT_TRUE(txxx);
    EXPECT_EQ(utf8_of(id3_field_getstring(&txxx->fields[1])), "REPLAYGAIN_TRACK_GAIN");
    EXPECT_EQ(utf8_of(id3_field_getstring(&txxx->fields[2])), "-6.50 dB");

    const id3_frame *uslt = id3_tag_findframe(tag, "USLT", 0);
    ASSERT_TRUE(uslt);
    EXPECT_EQ(utf8_of(id3_field_getfullstring(&uslt->fields[3])), "First line\nSecond line");
    id3_length_t length = 0;
    const id3_frame *priv = id3_tag_findframe(tag, "PRIV", 0);
    ASSERT_TRUE(priv);
    EXPECT_STREQ(reinterpret_cast<const char *>(id3_field_getlatin1(&priv->fields[0])), "Foreign Chunks");
    const id3_byte_t *priv_data = id3_field_getbinarydata(&priv->fields[1], &length);
    EXPECT_EQ(bytes(priv_data, priv_data + length), chunk);
    const id3_frame *geob_frame = id3_tag_findframe(tag, "GEOB", 0);
    ASSERT_TRUE(geob_frame);
    // GEOB holds encoding, MIME type, file name, description and data, so these are fields 3 and
    // 4.
    EXPECT_EQ(utf8_of(id3_field_getstring(&geob_frame->fields[3])), "desc");
    const id3_byte_t *geob_data = id3_field_getbinarydata(&geob_frame->fields[4], &length);
    EXPECT_EQ(bytes(geob_data, geob_data + length), (bytes{9, 8, 7}));

    const id3_frame *apic = id3_tag_findframe(tag, "APIC", 0);
    ASSERT_TRUE(apic);
    EXPECT_STREQ(reinterpret_cast<const char *>(id3_field_getlatin1(&apic->fields[1])), "image/jpeg");
    EXPECT_EQ(id3_field_getint(&apic->fields[2]), 3);
    const id3_byte_t *data = id3_field_getbinarydata(&apic->fields[4], &length);
    ASSERT_TRUE(data);
    // The image contains FF E0, FF FF and FF 00, so a mistake in unsynchronisation would show
    // here.
    EXPECT_EQ(bytes(data, data + length), image);
    // Tag, frames and field data belong to the open file, so it is closed only after the last
    // comparison.
    id3_file_close(file);
    std::remove(in.c_str());
    std::remove(out.c_str());
#endif
}

}  // namespace
