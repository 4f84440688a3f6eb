// What sources hold is kept: binary items, empty values, any number of
// values and pictures, ID3v2 frames the model has no field for, each
// through every tag kind that can hold it and back.
#include <gtest/gtest.h>

#include <algorithm>

#include <tta/tta.hpp>

#include "tag_fixtures.h"

namespace {

using namespace tagfix;

struct tags_ptr {
    tta_tags *p = nullptr;
    tags_ptr() { tta_tags_create(&p); }
    explicit tags_ptr(tta_tags *adopted) : p(adopted) {}
    ~tags_ptr() { tta_tags_free(p); }
    tags_ptr(const tags_ptr &) = delete;
    tags_ptr &operator=(const tags_ptr &) = delete;
};

bytes render(const tta_tags *t, unsigned kind) {
    std::size_t size = 0;
    EXPECT_EQ(tta_tags_render(t, kind, nullptr, 0, &size), TTA_OK);
    bytes out(size);
    EXPECT_EQ(tta_tags_render(t, kind, out.data(), out.size(), &size), TTA_OK);
    return out;
}

// The set written as one kind of tag and read back.
tta_tags *through(const tta_tags *t, unsigned kind) {
    const bytes tag = render(t, kind);
    tta_tags *back = nullptr;
    EXPECT_EQ(tta_tags_parse(&back, tag.data(), tag.size()), TTA_OK);
    return back;
}

bytes binary_of(const tta_tags *t, const char *name) {
    const void *data = nullptr;
    std::size_t size = 0;
    if (tta_tags_binary(t, name, &data, &size) != TTA_OK) return of("(none)");
    const auto *p = static_cast<const std::uint8_t *>(data);
    return bytes(p, p + size);
}

std::vector<std::string> values(const tta_tags *t, const char *name) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tta_tags_value_count(t, name); ++i) out.push_back(tta_tags_value(t, name, i));
    return out;
}

TEST(TagBinary, ItemsComeBackByteForByteFromEveryKind) {
    bytes big(3u << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
    tags_ptr t;
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "t"), TTA_OK);
    ASSERT_EQ(tta_tags_set_binary(t.p, "Foreign Chunks", big.data(), big.size()), TTA_OK);
    ASSERT_EQ(tta_tags_set_binary(t.p, "empty", nullptr, 0), TTA_OK);
    const bytes zeros{0, 0, 0xFF, 0};
    ASSERT_EQ(tta_tags_set_binary(t.p, "Zeros", zeros.data(), zeros.size()), TTA_OK);
    EXPECT_EQ(binary_of(t.p, "FOREIGN CHUNKS"), big);  // names match without regard to case
    for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2}) {
        SCOPED_TRACE(kind);
        tags_ptr back(through(t.p, kind));
        ASSERT_EQ(tta_tags_binary_count(back.p), 3u);
        const char *name;
        const void *data;
        std::size_t size;
        ASSERT_EQ(tta_tags_binary_at(back.p, 0, &name, &data, &size), TTA_OK);
        EXPECT_STREQ(name, "Foreign Chunks");  // kept as given
        EXPECT_EQ(binary_of(back.p, "foreign chunks"), big);
        EXPECT_EQ(binary_of(back.p, "Empty"), bytes{});
        EXPECT_EQ(binary_of(back.p, "zeros"), zeros);
        EXPECT_STREQ(tta_tags_get(back.p, "TITLE"), "t");
        EXPECT_EQ(tta_tags_count(back.p), 1u);
        EXPECT_EQ(tta_tags_skipped_count(back.p), 0u);
    }
    // Around a stream, in both places at once.
    bytes stream = cat(render(t.p, TTA_TAG_ID3V2), cat(plain_stream(), render(t.p, TTA_TAG_APEV2)));
    tta_tags *read = nullptr;
    ASSERT_EQ(tta_tags_read_memory(&read, stream.data(), stream.size()), TTA_OK);
    tags_ptr both(read);
    EXPECT_EQ(tta_tags_binary_count(both.p), 3u);
    EXPECT_EQ(binary_of(both.p, "Foreign Chunks"), big);

    // Replacing and removing.
    ASSERT_EQ(tta_tags_set_binary(t.p, "ZEROS", "ab", 2), TTA_OK);
    EXPECT_EQ(tta_tags_binary_count(t.p), 3u);
    EXPECT_EQ(binary_of(t.p, "zeros"), of("ab"));
    std::size_t removed = 9;
    ASSERT_EQ(tta_tags_remove_binary(t.p, "zeros", &removed), TTA_OK);
    EXPECT_EQ(removed, 1u);
    ASSERT_EQ(tta_tags_remove_binary(t.p, "zeros", &removed), TTA_OK);
    EXPECT_EQ(removed, 0u);
    const void *data;
    std::size_t size;
    EXPECT_EQ(tta_tags_binary(t.p, "zeros", &data, &size), TTA_E_TAG_NO_FIELD);
    EXPECT_EQ(binary_of(t.p, "Empty"), bytes{});  // the others keep their names
    tta_tags_clear(t.p);
    EXPECT_EQ(tta_tags_binary_count(t.p), 0u);
}

TEST(TagBinary, NamesThatCannotBeStored) {
    tags_ptr t;
    const std::string longest(255, 'k');
    for (const std::string &bad : {std::string(), std::string("K"), std::string("A=B"), std::string("Tab\tx"),
                                   std::string("\xC3\xA9t\xC3\xA9"), std::string("TAG"), std::string("id3"),
                                   std::string("Cover Art (Front)"), std::string("cover art (back) 2"),
                                   std::string("Cover Art (Type 99)"), std::string("picture details"),
                                   longest + "k"})
        EXPECT_EQ(tta_tags_set_binary(t.p, bad.c_str(), "x", 1), TTA_E_TAG_NAME) << bad;
    EXPECT_EQ(tta_tags_set_binary(t.p, longest.c_str(), "x", 1), TTA_OK);
    EXPECT_EQ(tta_tags_set_binary(t.p, "Cover Art", "x", 1), TTA_OK);  // no picture key
    EXPECT_EQ(tta_tags_set_binary(t.p, nullptr, "x", 1), TTA_E_INVALID_ARGUMENT);
    EXPECT_EQ(tta_tags_set_binary(t.p, "ok", nullptr, 1), TTA_E_INVALID_ARGUMENT);
    // An APE key can be a field's or a binary item's, not both.
    ASSERT_EQ(tta_tags_set(t.p, "TITLE", "x"), TTA_OK);
    ASSERT_EQ(tta_tags_set_binary(t.p, "title", "x", 1), TTA_OK);
    std::size_t size = 0;
    EXPECT_EQ(tta_tags_render(t.p, TTA_TAG_APEV2, nullptr, 0, &size), TTA_E_TAG_NAME);
    EXPECT_EQ(tta_tags_render(t.p, TTA_TAG_ID3V2, nullptr, 0, &size), TTA_OK);
}

// Empty values, and several values of a name in order, through a text
// frame, TXXX and COMM in ID3v2.4 and an item in APEv2.
TEST(TagValues, EmptyAndSeveralValuesComeBackInOrder) {
    using list = std::vector<std::string>;
    const std::vector<list> cases = {{""}, {"a", ""}, {"", ""}, {"", "a"}, {"a", "", "b"}, {"one", "two", "three"}};
    for (const char *name : {"TITLE", "MY FIELD", "COMMENT", "COMMENT:NOTES"})
        for (const list &vs : cases) {
            tags_ptr t;
            for (const std::string &v : vs) ASSERT_EQ(tta_tags_add(t.p, name, v.c_str()), TTA_OK);
            ASSERT_EQ(tta_tags_add(t.p, "OTHER", "x"), TTA_OK);
            for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(vs.size()) + " values, kind " +
                             std::to_string(kind));
                tags_ptr back(through(t.p, kind));
                EXPECT_EQ(values(back.p, name), vs);
                EXPECT_EQ(values(back.p, "OTHER"), list{"x"});
            }
        }
}

struct picture_row {
    std::uint32_t type;
    std::string mime, description;
    bytes data;
    tta_picture_dimensions size;
};

std::vector<picture_row> pictures_of(const tta_tags *t) {
    std::vector<picture_row> out;
    for (std::size_t i = 0; i < tta_tags_picture_count(t); ++i) {
        tta_picture p{};
        tta_picture_dimensions d{};
        EXPECT_EQ(tta_tags_picture(t, i, &p), TTA_OK);
        EXPECT_EQ(tta_tags_picture_dimensions(t, i, &d), TTA_OK);
        const auto *b = static_cast<const std::uint8_t *>(p.data);
        out.push_back({p.type, p.mime, p.description, bytes(b, b + p.size), d});
    }
    return out;
}

bool operator==(const picture_row &a, const picture_row &b) {
    return a.type == b.type && a.mime == b.mime && a.description == b.description && a.data == b.data &&
           a.size.width == b.size.width && a.size.height == b.size.height && a.size.depth == b.size.depth &&
           a.size.colours == b.size.colours;
}

bool contains(const bytes &haystack, const bytes &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
bool contains(const bytes &haystack, const std::string &needle) { return contains(haystack, of(needle)); }

TEST(TagPictures, AnyNumberOfAnyTypeWithTheirDetails) {
    const bytes png = cat(of("\x89PNG\r\n\x1A\n"), of("rest of a png"));
    const std::vector<picture_row> rows = {
        {3, "image/jpeg", "front", jpeg(), {600, 600, 24, 0}},
        {3, "image/png", "second front", png, {32, 16, 8, 256}},
        {4, "image/jpeg", "", cat(jpeg(), {1}), {0, 0, 0, 0}},
        {21, "image/x-own", "type 21", of("not an image format we know"), {1, 2, 3, 4}},
        {255, "image/png", "", png, {0, 0, 0, 0}},
        {0, "image/jpeg", "\xC3\xA9", cat(jpeg(), {2}), {0, 0, 0, 0}},
    };
    tags_ptr t;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const picture_row &r = rows[i];
        const tta_picture p{r.type, r.mime.c_str(), r.description.c_str(), r.data.data(), r.data.size()};
        ASSERT_EQ(tta_tags_add_picture(t.p, &p), TTA_OK);
        ASSERT_EQ(tta_tags_set_picture_dimensions(t.p, i, &r.size), TTA_OK);
    }
    ASSERT_EQ(pictures_of(t.p), rows);
    for (unsigned kind : {TTA_TAG_ID3V2, TTA_TAG_APEV2}) {
        SCOPED_TRACE(kind);
        tags_ptr back(through(t.p, kind));
        EXPECT_EQ(pictures_of(back.p), rows);
        EXPECT_EQ(tta_tags_binary_count(back.p), 0u);  // the details item is no binary item of the set's
        EXPECT_EQ(tta_tags_skipped_count(back.p), 0u);
    }
    const bytes ape = render(t.p, TTA_TAG_APEV2);
    for (const char *key : {"Cover Art (Front)", "Cover Art (Front) 2", "Cover Art (Back)", "Cover Art (Type 21)",
                            "Cover Art (Type 255)", "Cover Art (Other)"})
        EXPECT_TRUE(contains(ape, std::string(key) + '\0')) << key;
    // Without dimensions, and with the MIME types the images' bytes give,
    // no details item is written.
    tags_ptr plain;
    const bytes image = jpeg();
    const tta_picture p{3, "image/jpeg", "", image.data(), image.size()};
    ASSERT_EQ(tta_tags_add_picture(plain.p, &p), TTA_OK);
    EXPECT_FALSE(contains(render(plain.p, TTA_TAG_APEV2), "Picture Details"));
    EXPECT_FALSE(contains(render(plain.p, TTA_TAG_ID3V2), "Picture Details"));
    tta_picture_dimensions d{};
    EXPECT_EQ(tta_tags_picture_dimensions(plain.p, 1, &d), TTA_E_TAG_NO_FIELD);
    EXPECT_EQ(tta_tags_set_picture_dimensions(plain.p, 1, &d), TTA_E_TAG_NO_FIELD);
}

// Keys read without regard to case, and details that no longer fit the
// picture (changed by another program) left aside.
TEST(TagPictures, ApeKeysAndDetailsOfAnotherPicture) {
    bytes details{1};
    for (std::uint32_t v : {5u, 0u, 640u, 480u, 24u, 0u}) put_le32(details, v);  // a 5-byte picture that is not there
    details.push_back(0);
    const bytes tag = ape_tag({{"cover art (front) 3", cat(of("d"), cat({0}, jpeg())), 2},
                               {"COVER ART (TYPE 30)", cat({0}, jpeg()), 2},
                               {"Cover Art (Front) 1", cat({0}, jpeg()), 2},
                               {"Picture Details", details, 2}},
                              true);
    tta_tags *read = nullptr;
    ASSERT_EQ(tta_tags_parse(&read, tag.data(), tag.size()), TTA_OK);
    tags_ptr t(read);
    ASSERT_EQ(tta_tags_picture_count(t.p), 2u);
    tta_picture p{};
    tta_tags_picture(t.p, 0, &p);
    EXPECT_EQ(p.type, 3u);
    EXPECT_STREQ(p.description, "d");
    tta_picture_dimensions d{1, 1, 1, 1};
    tta_tags_picture_dimensions(t.p, 0, &d);
    EXPECT_EQ(d.width, 0u);
    tta_tags_picture(t.p, 1, &p);
    EXPECT_EQ(p.type, 30u);
    // " 1" is no key of ours: a binary item like any other.
    EXPECT_EQ(binary_of(t.p, "Cover Art (Front) 1"), cat({0}, jpeg()));
    EXPECT_EQ(tta_tags_binary_count(t.p), 1u);
}

bytes frame_body(const tta_tags *t, std::size_t i, std::string *id) {
    const char *frame_id;
    const void *data;
    std::size_t size;
    EXPECT_EQ(tta_tags_frame(t, i, &frame_id, &data, &size), TTA_OK);
    *id = frame_id;
    const auto *p = static_cast<const std::uint8_t *>(data);
    return bytes(p, p + size);
}

// Frames without a field, from a 2.3 tag in UTF-16, kept whole; USLT is
// LYRICS and goes back as it was while LYRICS keeps its text.
TEST(TagFrames, KeptWholeAndWrittenBackUnchanged) {
    const std::string lyrics = "First line\nSecond \xC3\xA9";
    const bytes uslt = cat(cat(cat(bytes{1, 'e', 'n', 'g'}, encoded(1, "verse")), terminator(1)), encoded(1, lyrics));
    const std::vector<frame> kept = {
        {"UFID", of(std::string("http://example.org\0id-1", 23))},
        {"POPM", of(std::string("a@example.org\0\xC4\0\0\0\x05", 19))},
        {"SYLT", cat(bytes{0, 'e', 'n', 'g', 2, 1, 'x', 0, 'L', 'a', 0}, bytes{0, 0, 0x10, 0})},
        {"GEOB", cat(of(std::string("\0application/x\0f\0d\0", 20)), bytes{0xFF, 0xE0, 0})},
        {"TXXX", txxx_data(3, "", "no name")},                       // a description no name can be
        {"APIC", apic_data(0, "-->", 3, "", of("http://example.org/cover.jpg"))},  // a link
        {"PRIV", of(std::string("\0owner-less", 11))},             // an owner no binary item can have
        {"WXXX", of(std::string("\0\0http://example.org", 20))},
    };
    std::vector<frame> frames = kept;
    frames.insert(frames.begin() + 2, {"USLT", uslt});
    frames.push_back({"TIT2", text_frame_data(1, "Title")});
    const bytes stream = cat(id3v2_tag(frames, {3}), plain_stream());
    tta_tags *read = nullptr;
    ASSERT_EQ(tta_tags_read_memory(&read, stream.data(), stream.size()), TTA_OK);
    tags_ptr t(read);
    EXPECT_EQ(values(t.p, "LYRICS"), std::vector<std::string>{lyrics});
    EXPECT_EQ(tta_tags_skipped_count(t.p), 0u);
    ASSERT_EQ(tta_tags_frame_count(t.p), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string id;
        EXPECT_EQ(frame_body(t.p, i, &id), kept[i].data) << kept[i].id;
        EXPECT_EQ(id, kept[i].id);
    }
    // Rewritten: each frame, USLT included, is in the new 2.4 tag as it was.
    const bytes tag = render(t.p, TTA_TAG_ID3V2);
    for (const frame &f : frames) {
        if (f.id == "TIT2") continue;
        const bytes whole = id3v2_frame(4, f, false);
        EXPECT_TRUE(contains(tag, whole)) << f.id;
    }
    tags_ptr back(through(t.p, TTA_TAG_ID3V2));
    EXPECT_EQ(tta_tags_frame_count(back.p), kept.size());
    EXPECT_EQ(values(back.p, "LYRICS"), std::vector<std::string>{lyrics});

    // A new LYRICS value is a new USLT frame; the old one goes.
    ASSERT_EQ(tta_tags_set(t.p, "LYRICS", "New words"), TTA_OK);
    const bytes changed = render(t.p, TTA_TAG_ID3V2);
    EXPECT_FALSE(contains(changed, uslt));
    tags_ptr again(through(t.p, TTA_TAG_ID3V2));
    EXPECT_EQ(values(again.p, "LYRICS"), std::vector<std::string>{"New words"});
    // APEv2 holds LYRICS as text and cannot hold the frames.
    tags_ptr ape(through(t.p, TTA_TAG_APEV2));
    EXPECT_EQ(values(ape.p, "LYRICS"), std::vector<std::string>{"New words"});
    EXPECT_EQ(tta_tags_frame_count(ape.p), 0u);

    // Frames added and removed by index.
    EXPECT_EQ(tta_tags_add_frame(t.p, "ABC", "x", 1), TTA_E_TAG_FORMAT);
    EXPECT_EQ(tta_tags_add_frame(t.p, "abcd", "x", 1), TTA_E_TAG_FORMAT);
    EXPECT_EQ(tta_tags_add_frame(t.p, "MCDI", "x", 0), TTA_E_TAG_FORMAT);
    ASSERT_EQ(tta_tags_add_frame(t.p, "MCDI", "toc", 3), TTA_OK);
    std::string id;
    EXPECT_EQ(frame_body(t.p, kept.size(), &id), of("toc"));
    ASSERT_EQ(tta_tags_remove_frame(t.p, 0), TTA_OK);
    EXPECT_EQ(tta_tags_remove_frame(t.p, kept.size()), TTA_E_TAG_NO_FIELD);
    EXPECT_EQ(frame_body(t.p, 0, &id), kept[1].data);
}

// A frame kept whole keeps its status flags (tag and file alter
// preservation, read only) when the tag is written again: ID3v2.3's move
// to where ID3v2.4 has them, and a frame added new has none.
TEST(TagFrames, KeptFramesKeepTheirStatusFlags) {
    struct Row {
        int version;
        std::uint8_t status;  // as the tag read has it
        std::uint8_t written;  // in the ID3v2.4 tag written
    };
    const bytes uslt = cat(cat(bytes{3, 'e', 'n', 'g'}, bytes{'d', 0}), of("words"));
    const bytes geob = cat(of(std::string("\0application/x\0f\0d\0", 20)), bytes{1, 2});
    for (const Row row : {Row{3, 0x80, 0x40}, Row{3, 0x40, 0x20}, Row{3, 0xE0, 0x70}, Row{4, 0x40, 0x40},
                          Row{4, 0x70, 0x70}, Row{4, 0x10, 0x10}, Row{4, 0x00, 0x00}}) {
        SCOPED_TRACE("ID3v2." + std::to_string(row.version) + " status " + std::to_string(row.status));
        const std::vector<frame> frames = {{"GEOB", geob, 0, row.status}, {"USLT", uslt, 0, row.status},
                                           {"TIT2", text_frame_data(3, "T"), 0, row.status}};
        const bytes tag = id3v2_tag(frames, {row.version});
        tta_tags *read = nullptr;
        ASSERT_EQ(tta_tags_parse(&read, tag.data(), tag.size()), TTA_OK);
        tags_ptr t(read);
        ASSERT_EQ(tta_tags_add_frame(t.p, "MCDI", "toc", 3), TTA_OK);
        const bytes written = render(t.p, TTA_TAG_ID3V2);
        EXPECT_TRUE(contains(written, id3v2_frame(4, {"GEOB", geob, 0, row.written}, false)));
        EXPECT_TRUE(contains(written, id3v2_frame(4, {"USLT", uslt, 0, row.written}, false)));
        EXPECT_TRUE(contains(written, id3v2_frame(4, {"MCDI", of("toc")}, false)));
        // A field is written anew, without them.
        EXPECT_TRUE(contains(written, id3v2_frame(4, {"TIT2", text_frame_data(3, "T")}, false)));
        // And they survive a second round.
        tags_ptr back(through(t.p, TTA_TAG_ID3V2));
        EXPECT_TRUE(contains(render(back.p, TTA_TAG_ID3V2), id3v2_frame(4, {"GEOB", geob, 0, row.written}, false)));
    }
}

// A USLT frame whose text does not parse is kept whole, as every frame
// was before USLT became LYRICS: the tag still reads.
TEST(TagFrames, LyricsThatDoNotParseAreKeptWhole) {
    for (const bytes &body : {bytes{3, 'e'}, bytes{1, 'e', 'n', 'g', 0, 0, 0xFF, 0xFE, 0x00, 0xDC}}) {
        const bytes tag = id3v2_tag({{"USLT", body}, {"TIT2", text_frame_data(3, "T")}});
        tta_tags *read = nullptr;
        ASSERT_EQ(tta_tags_parse(&read, tag.data(), tag.size()), TTA_OK);
        tags_ptr t(read);
        EXPECT_EQ(tta_tags_value_count(t.p, "LYRICS"), 0u);
        ASSERT_EQ(tta_tags_frame_count(t.p), 1u);
        std::string id;
        EXPECT_EQ(frame_body(t.p, 0, &id), body);
        EXPECT_EQ(id, "USLT");
    }
}

// Two PRIV frames of one owner: the first is the binary item, the second a
// frame kept whole, and so they read back.
TEST(TagFrames, ASecondPrivateFrameOfAnOwnerStaysSecond) {
    const bytes first = of(std::string("Chunks\0one", 10)), second = of(std::string("Chunks\0two", 10));
    const bytes tag = id3v2_tag({{"PRIV", first}, {"PRIV", second}});
    tta_tags *read = nullptr;
    ASSERT_EQ(tta_tags_parse(&read, tag.data(), tag.size()), TTA_OK);
    tags_ptr t(read);
    tags_ptr back(through(t.p, TTA_TAG_ID3V2));
    for (const tta_tags *set : {static_cast<const tta_tags *>(t.p), static_cast<const tta_tags *>(back.p)}) {
        EXPECT_EQ(binary_of(set, "Chunks"), of("one"));
        ASSERT_EQ(tta_tags_frame_count(set), 1u);
        std::string id;
        EXPECT_EQ(frame_body(set, 0, &id), second);
    }
}

// The C++ layer's tag set over the same calls.
TEST(TagCxx, FieldsBinaryItemsAndErrors) {
    tta::tag_set t;
    t.set("Artist", "One");
    t.add("ARTIST", "");
    t.set("TITLE", "T");
    t.set_binary("Chunks", "\0\1", 2);
    const tta::tag_set back = tta::tag_set::parse(t.render(TTA_TAG_APEV2).data(), t.render(TTA_TAG_APEV2).size());
    EXPECT_EQ(back.names(), (std::vector<std::string>{"ARTIST", "TITLE"}));
    EXPECT_EQ(back.values("artist"), (std::vector<std::string>{"One", ""}));
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(back.binary("chunks", data));
    EXPECT_EQ(data, (bytes{0, 1}));
    EXPECT_FALSE(back.binary("none", data));
    EXPECT_TRUE(t.remove_binary("CHUNKS"));
    EXPECT_EQ(t.remove("artist"), 2u);
    EXPECT_EQ(t.value("ARTIST"), nullptr);
    try {
        t.set("A=B", "x");
        ADD_FAILURE() << "no error";
    } catch (const tta::error &e) {
        EXPECT_EQ(e.status(), TTA_E_TAG_NAME);
    }
    EXPECT_THROW(tta::tag_set("/nonexistent/file.tta"), tta::error);
}

// Pictures and kept frames through the C++ layer, a stream rewritten with
// the set and read back through callbacks, and the tags after the frames
// merged into the front tag's set as a whole read gives them.
TEST(TagCxx, PicturesFramesRewriteAndRead) {
    tta::tag_set t;
    t.set("TITLE", "Song");
    const bytes image = jpeg();
    const tta_picture front{3, "image/jpeg", "cover", image.data(), image.size()};
    EXPECT_EQ(t.add_picture(front), 0u);
    EXPECT_EQ(t.add_picture(tta_picture{4, "image/png", "", image.data(), 1}), 1u);
    t.set_picture_dimensions(0, tta_picture_dimensions{600, 400, 24, 0});
    t.remove_picture(1);
    const bytes geob = {0, 'x', 0, 0, 0, 1, 2};
    t.add_frame("GEOB", geob.data(), geob.size());
    EXPECT_THROW(t.add_frame("bad", geob.data(), geob.size()), tta::error);
    EXPECT_THROW(t.picture(5), tta::error);

    const bytes &stream = plain_stream();
    memory_in in{&stream};
    const tta_io in_io{&memory_in::read, nullptr, &memory_in::seek, &memory_in::size};
    memory_out out;
    const tta_io out_io{nullptr, &memory_out::write, nullptr, nullptr};
    t.rewrite(TTA_TAG_ID3V2 | TTA_TAG_APEV2, in_io, &in, out_io, &out);

    memory_in back_in{&out.data};
    const tta::tag_set back(in_io, &back_in);
    EXPECT_EQ(back.field_count(), 1u);
    EXPECT_STREQ(back.field(0).first, "TITLE");
    EXPECT_STREQ(back.field(0).second, "Song");
    ASSERT_EQ(back.picture_count(), 1u);
    const tta_picture p = back.picture(0);
    EXPECT_EQ(p.type, 3u);
    EXPECT_STREQ(p.mime, "image/jpeg");
    EXPECT_EQ(bytes(static_cast<const std::uint8_t *>(p.data), static_cast<const std::uint8_t *>(p.data) + p.size),
              image);
    EXPECT_EQ(back.picture_dimensions(0).width, 600u);
    EXPECT_EQ(back.frame_count(), 1u);
    const tta_tags_layout l = back.layout();
    EXPECT_EQ(l.kinds, TTA_TAG_ID3V2 | TTA_TAG_APEV2);

    // The ID3v2 tag alone, then what follows the frames merged in.
    tta::tag_set front_only = tta::tag_set::parse(out.data.data(), static_cast<std::size_t>(l.id3v2_size));
    tta::tag_set ape;
    ape.set("ALBUM", "After");
    const bytes after = ape.render(TTA_TAG_APEV2);
    front_only.read_trailing(after.data(), after.size());
    EXPECT_STREQ(front_only.value("ALBUM"), "After");
    EXPECT_STREQ(front_only.value("TITLE"), "Song");
    front_only.clear();
    EXPECT_EQ(front_only.field_count() + front_only.picture_count() + front_only.frame_count(), 0u);

    tta::tag_set adopted = tta::tag_set::adopt(nullptr);
    EXPECT_EQ(adopted.get(), nullptr);
    tta_tags *raw = nullptr;
    ASSERT_EQ(tta_tags_create(&raw), TTA_OK);
    adopted = tta::tag_set::adopt(raw);
    EXPECT_EQ(adopted.get(), raw);
}

}  // namespace
