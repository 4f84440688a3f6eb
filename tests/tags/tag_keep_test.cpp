// What sources hold is kept: binary items, empty values, any number of
// values and pictures, ID3v2 frames the model has no field for, each
// through every tag kind that can hold it and back.
#include <gtest/gtest.h>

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
                                   std::string("Cover Art (Type 99)"), longest + "k"})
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

}  // namespace
