// White-box checks of the component's helpers, against its static variant:
// line formatting limits, the sink slot left empty, the description text
// conversion, the last-error mapping and the memory source.
#include <gtest/gtest.h>

#include <faults.h>

#include <string>

#include "component_support.h"
#include "decode.h"
#include "log.h"
#include "memory_source.h"

namespace {

using component_test::test_sink;

class Internals : public ::testing::Test {
protected:
    void SetUp() override {
        sink = test_sink::create();
        ASSERT_EQ(pelk::set_logger(sink), S_OK);
    }
    void TearDown() override {
        pelk_platform::clear_faults();
        pelk::release_log_sink();
        sink->Release();
    }
    test_sink *sink = nullptr;
};

TEST_F(Internals, LongLinesAreCutAt1023Characters) {
    const std::basic_string<WCHAR> text(5000, PELK_TEXT('q'));
    EXPECT_EQ(pelk::log_message(PELK_TEXT("DecoderImpl.Decode: %s"), text.c_str()), S_OK);
    ASSERT_EQ(sink->lengths().size(), 1u);
    EXPECT_EQ(sink->lengths()[0], 1023u);
    EXPECT_EQ(sink->lines()[0].substr(0, 20), "DecoderImpl.Decode: ");

    // An empty line reaches no sink; the result is the last error's.
    SetLastError(0);
    EXPECT_EQ(pelk::log_message(PELK_TEXT("")), S_OK);
    EXPECT_EQ(sink->lines().size(), 1u);
}

TEST_F(Internals, LinesWithoutASinkAreDropped) {
    pelk::release_log_sink();
    EXPECT_EQ(sink->refs(), 1u);
    EXPECT_EQ(pelk::log_message(PELK_TEXT("Progress: %02d%%"), 10), S_FALSE);
    const component_test::bytes stream = component_test::encode_samples({1, 16, 245, 3000});
    SAFEARRAY *array = nullptr;
    EXPECT_EQ(pelk::decode_request(stream.data(), static_cast<std::uint32_t>(stream.size()), &array),
              S_OK);
    SafeArrayDestroy(array);
    EXPECT_TRUE(sink->lines().empty());
    ASSERT_EQ(pelk::set_logger(sink), S_OK);
}

TEST_F(Internals, UnallocatableLineThrowsCAtlException) {
    pelk_platform::arm_fault(PELK_FAULT_BSTR_ALLOC, 0, 1);
    bool caught = false;
    try {
        pelk::log_message(PELK_TEXT("DecoderImpl.Decode"));
    } catch (const std::exception &) {
        FAIL() << "not a standard exception";
    } catch (const CAtlException &e) {
        caught = true;
        EXPECT_EQ(static_cast<HRESULT>(e), E_OUTOFMEMORY);
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(sink->lines().empty());
}

TEST_F(Internals, DescriptionTextConversion) {
    EXPECT_EQ(pelk::wide_text(nullptr).get(), nullptr);

    const std::string short_text(127, 'a');
    const pelk::wide_text inline_text(short_text.c_str());
    EXPECT_FALSE(inline_text.on_heap());
    EXPECT_EQ(component_test::narrow(inline_text.get(), 127), short_text);
    EXPECT_EQ(inline_text.get()[127], 0);

    // 200 characters go through a heap block and show whole in the line.
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text.push_back(static_cast<char>('a' + i % 26));
    const pelk::wide_text heap_text(long_text.c_str());
    EXPECT_TRUE(heap_text.on_heap());
    pelk::log_message(PELK_TEXT("DecoderImpl.Decode: %s"), heap_text.get());
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"DecoderImpl.Decode: " + long_text});

#if !defined(_WIN32)
    // Multi-byte text converts to fewer wide characters (our own layer's
    // narrow code page is UTF-8; the system's depends on its settings).
    const pelk::wide_text accented("caf\xC3\xA9");
    EXPECT_EQ(std::basic_string<WCHAR>(accented.get()), PELK_TEXT("caf\u00e9"));
#endif

    // An insufficient buffer is retried with the size the platform asks for.
    pelk_platform::arm_fault(PELK_FAULT_TEXT_CONVERSION, 0, 1);
    EXPECT_EQ(component_test::narrow(pelk::wide_text(long_text.c_str()).get(), 200), long_text);

    // A conversion that keeps failing raises the last error's HRESULT.
    pelk_platform::arm_fault(PELK_FAULT_TEXT_CONVERSION, 0, -1);
    try {
        pelk::wide_text failing("text");
        FAIL() << "no exception";
    } catch (const CAtlException &e) {
        EXPECT_EQ(static_cast<HRESULT>(e), static_cast<HRESULT>(0x8007007Au));
    }
}

TEST(HresultFromLastError, MapsLikeHresultFromWin32) {
    const struct {
        DWORD error;
        std::uint32_t expected;
    } cases[] = {
        {0, 0},
        {122, 0x8007007Au},
        {8, 0x80070008u},
        {0x1234ABCDu, 0x8007ABCDu},
        {0x80004005u, 0x80004005u},  // already an HRESULT: unchanged
    };
    for (const auto &c : cases) {
        SetLastError(c.error);
        EXPECT_EQ(static_cast<std::uint32_t>(pelk::hresult_from_last_error()), c.expected) << c.error;
    }
    SetLastError(0);
}

TEST(MemorySource, ReadsAndSeeks) {
    const std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    pelk::memory_source source;
    pelk::init_memory_source(source, data, sizeof data);
    EXPECT_EQ(static_cast<void *>(&source), static_cast<void *>(&source.io_callback));
    EXPECT_EQ(source.io_callback.write_bytes, nullptr);

    std::uint8_t out[16] = {};
    EXPECT_EQ(source.io_callback.read_bytes(&source.io_callback, out, 4), 4);
    EXPECT_EQ(out[3], 3);
    EXPECT_EQ(source.io_callback.read_bytes(&source.io_callback, out, 5120), 6);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(source.io_callback.read_bytes(&source.io_callback, out, 5120), 0);

    // Only the low 32 bits of a position count; past the end nothing is left.
    EXPECT_EQ(source.io_callback.seek_to(&source.io_callback, 0x100000007ull), 0);
    EXPECT_EQ(source.offset, 7u);
    EXPECT_EQ(source.io_callback.read_bytes(&source.io_callback, out, 2), 2);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(source.io_callback.seek_to(&source.io_callback, 500), 0);
    EXPECT_EQ(source.io_callback.read_bytes(&source.io_callback, out, 2), 0);

    pelk::memory_source none;
    pelk::init_memory_source(none, nullptr, 0);
    EXPECT_EQ(none.io_callback.read_bytes(&none.io_callback, out, 5120), 0);
}

TEST_F(Internals, ProgressArithmetic) {
    pelk::report_progress(0, 1, 0);  // no frames: nothing to report, no fault
    pelk::report_progress(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    pelk::report_progress(0, 0x80000000u, 0xFFFFFFFFu);  // 50% without overflow
    pelk::report_progress(0, 1, 3);
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"Progress: 100%", "Progress: 50%"}));
}

}  // namespace
