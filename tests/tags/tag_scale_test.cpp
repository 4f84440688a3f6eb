// Tags in time linear in their size: 160,000 fields in an ID3v2 tag and as
// many in an APEv2 tag, read, merged, listed, looked up, rendered and
// rewritten. Done in well under a second; the bound is generous (processor
// time, for slow builds and emulators) but a set that scans itself for
// every field takes minutes.
#include <gtest/gtest.h>

#include <ctime>

#include "tag_fixtures.h"

namespace {

using namespace tagfix;

constexpr std::size_t field_count = 160000;
constexpr double bound_seconds = 60;

// ID3v2 TXXX fields F0..F159999 and APE items A0..A159999 (half of them
// with the ID3v2 names, which the merge leaves out, and a second value).
bytes many_fields_stream() {
    std::vector<frame> frames;
    frames.reserve(field_count);
    for (std::size_t i = 0; i < field_count; ++i)
        frames.push_back({"TXXX", txxx_data(3, "F" + std::to_string(i), "v" + std::to_string(i))});
    std::vector<ape_item> items;
    items.reserve(field_count);
    for (std::size_t i = 0; i < field_count; ++i)
        items.push_back({(i % 2 ? "F" : "A") + std::to_string(i), of(std::string("x\0y", 3))});
    return cat(cat(id3v2_tag(frames), plain_stream()), ape_tag(items, true));
}

TEST(TagScale, ReadMergeListAndWriteInLinearTime) {
    const bytes stream = many_fields_stream();
    const std::clock_t start = std::clock();
    tta_tags *t = nullptr;
    ASSERT_EQ(tta_tags_read_memory(&t, stream.data(), stream.size()), TTA_OK);
    const std::size_t expected_names = field_count + field_count / 2;
    ASSERT_EQ(tta_tags_name_count(t), expected_names);
    ASSERT_EQ(tta_tags_count(t), field_count + field_count);  // each APE name has two values
    std::size_t values = 0;
    for (std::size_t i = 0; i < tta_tags_name_count(t); ++i) values += tta_tags_value_count(t, tta_tags_name(t, i));
    EXPECT_EQ(values, tta_tags_count(t));
    EXPECT_STREQ(tta_tags_value(t, "A158", 1), "y");
    // Edits by name: each new name is one more field, each replaced one
    // keeps its place.
    for (std::size_t i = 0; i < field_count; i += 4) {
        ASSERT_EQ(tta_tags_set(t, ("NEW" + std::to_string(i)).c_str(), "n"), TTA_OK);
        ASSERT_EQ(tta_tags_set(t, ("F" + std::to_string(i)).c_str(), "changed"), TTA_OK);
    }
    memory_in in{&stream};
    memory_out out;
    const tta_io in_io{memory_in::read, nullptr, memory_in::seek, memory_in::size};
    const tta_io out_io{nullptr, memory_out::write, nullptr, nullptr};
    ASSERT_EQ(tta_tags_rewrite(t, TTA_TAG_ID3V2 | TTA_TAG_APEV2, &in_io, &in, &out_io, &out), TTA_OK);
    tta_tags_free(t);
    ASSERT_EQ(tta_tags_read_memory(&t, out.data.data(), out.data.size()), TTA_OK);
    EXPECT_EQ(tta_tags_name_count(t), expected_names + field_count / 4);
    EXPECT_STREQ(tta_tags_get(t, "F4"), "changed");
    tta_tags_free(t);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, bound_seconds);
    std::printf("160,000 + 160,000 fields: %.2f s of processor time\n", seconds);
}

}  // namespace
