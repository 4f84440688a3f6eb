// Replays every input kept under regressions/<target>/ through the same
// checks as the fuzz target of that name. An input that breaks a check
// aborts the suite, naming the input first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A table pairs folder names with C entry points, and GoogleTest makes one test of each row. The
// test gathers the folder's files, sorts them, reads each one whole and passes its bytes to the
// row's function, which must return 0. PELK_REPLAY_COMPONENT guards both the component's
// declaration and its row, so the two come and go together.
extern "C" int replay_decode_stream(const std::uint8_t *data, std::size_t size);
extern "C" int replay_decode_frame(const std::uint8_t *data, std::size_t size);
extern "C" int replay_encode_roundtrip(const std::uint8_t *data, std::size_t size);
extern "C" int replay_tags(const std::uint8_t *data, std::size_t size);
#if defined(PELK_REPLAY_COMPONENT)
extern "C" int replay_component_decode(const std::uint8_t *data, std::size_t size);
#endif

namespace {

namespace fs = std::filesystem;
using replay_fn = int (*)(const std::uint8_t *, std::size_t);

struct target {
    const char *name;
    replay_fn replay;
};

class Regressions : public ::testing::TestWithParam<target> {};

TEST_P(Regressions, ReplayEveryKeptInput) {
    const fs::path dir = fs::path(PELK_REGRESSIONS_DIR) / GetParam().name;
    std::vector<fs::path> inputs;
    // A target without a folder passes with no inputs. Names that start with a dot are skipped.
    if (fs::is_directory(dir))
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') inputs.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting keeps the replay order the same between
    // runs.
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path &input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Standard error is unbuffered, so the name is out before a failing check can abort the
        // process.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.filename().string().c_str(), data.size());
        EXPECT_EQ(GetParam().replay(data.data(), data.size()), 0) << input;
    }
    RecordProperty("inputs", static_cast<int>(inputs.size()));
}

// The name serves as folder name and as test name suffix, so it must be unique and hold only
// letters, digits and underscores.
const target targets[] = {
    {"decode_stream", replay_decode_stream},
    {"decode_frame", replay_decode_frame},
#if defined(PELK_REPLAY_COMPONENT)
    {"component_decode", replay_component_decode},
#endif
    {"encode_roundtrip", replay_encode_roundtrip},
    {"tags", replay_tags},
};

INSTANTIATE_TEST_SUITE_P(Targets, Regressions, ::testing::ValuesIn(targets),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
