// pelk decode --via-component writes exactly the image the component's
// IDecoder::Decode returns, and reports the component's failures.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <pelk/pelk_native.h>

#include "pelk_test_util.h"
#include "support/log_sink.h"

using namespace pelk_test;

namespace {

// The image straight from the component.
std::vector<std::uint8_t> component_image(const std::vector<std::uint8_t> &stream) {
    void *lib = dlopen(PELK_NATIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // A fatal ASSERT returns without a value, which a function returning a vector cannot do. So
    // the checks here are EXPECTs, and a failed load returns an empty image, which the caller's
    // own ASSERT stops on.
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) return {};
    auto get = reinterpret_cast<PelkDllGetClassObject>(dlsym(lib, "DllGetClassObject"));
    IClassFactory *factory = nullptr;
    EXPECT_EQ(get(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
    // The factory only makes the decoder. Each is a reference of its own, so both are released at
    // the end.
    IDecoder *decoder = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)), S_OK);
    // Never destroyed: the component may still hold it when it unloads.
    static test_support::test_sink &sink = *new test_support::test_sink;
    decoder->SetLogger(&sink);
    SAFEARRAY *array = nullptr;
    std::vector<std::uint8_t> image;
    // A refused stream leaves image empty, and array is touched only after S_OK.
    if (decoder->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array) == S_OK) {
        void *data = nullptr;
        SafeArrayAccessData(array, &data);
        const auto *bytes = static_cast<const std::uint8_t *>(data);
        // The element count serves as the byte count, so the array must hold single bytes. The
        // copy is made while the array is locked, because the pointer holds only until
        // SafeArrayUnaccessData, and the unlock comes before the destroy, which a locked array
        // refuses.
        image.assign(bytes, bytes + array->rgsabound[0].cElements);
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
    }
    decoder->Release();
    factory->Release();
    return image;
}

struct Case {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    int channels;
    int bits;
    std::int64_t frames;
};

// The instantiated tests run as the suite Streams/ViaComponent, apart from the plain TESTs below
// that are called ViaComponent.
class ViaComponent : public ::testing::TestWithParam<Case> {};

TEST_P(ViaComponent, WritesTheComponentsImage) {
    const Case &c = GetParam();
    ScratchDir dir;
    const Audio audio = make_audio(c.channels, 8000, c.frames, c.bits);
    // Above two channels the header is WAVEX, so six24 takes that path and the others plain WAV.
    // Any depth but 16 is written as 24 bits.
    ASSERT_TRUE(write_audio(dir / "a.wav", audio,
                            (c.channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) |
                                (c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24)));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    const Result r = run_pelk({"decode", "--via-component", "--component-library", PELK_NATIVE_LIBRARY,
                               dir / "a.tta", "-o", dir / "c.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::uint8_t> expected = component_image(read_file(dir / "a.tta"));
    // This holds for the zero-frame case too: a stream without samples must still give an image.
    // It also keeps two empty results from passing as equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(read_file(dir / "c.wav") == expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, ViaComponent,
                         ::testing::Values(Case{"stereo16", 2, 16, 20000}, Case{"mono24", 1, 24, 9001},
                                           Case{"six24", 6, 24, 10000}, Case{"empty", 2, 16, 0}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(ViaComponent, FailureShowsTheComponentsLog) {
    ScratchDir dir;
    // Seven bytes that do not begin with a TTA signature, so the component fails while reading the
    // header.
    write_file(dir / "x.tta", {'n', 'o', 't', ' ', 't', 't', 'a'});
    const Result r = run_pelk({"decode", "--via-component", "--component-library", PELK_NATIVE_LIBRARY,
                               dir / "x.tta"});
    EXPECT_EQ(r.status, 1);
    // The text after "component: " is the component's own log line, passed on to standard error.
    EXPECT_TRUE(contains(r.err, "component: init_get_info: 2")) << r.err;
    EXPECT_TRUE(contains(r.err, "could not decode")) << r.err;
    // Without -o the output would be x.wav beside the input, so that is the name that must not
    // appear.
    EXPECT_FALSE(exists(dir / "x.wav"));

    // A protected stream: the component takes no password, and the message says so.
    ASSERT_TRUE(write_audio(dir / "p.wav", make_audio(1, 8000, 5000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    write_file(dir / "pw", {'k', 'e', 'y', '\n'});
    ASSERT_EQ(run_pelk({"encode", dir / "p.wav", "--password-file", dir / "pw"}).status, 0);
    const Result keyed = run_pelk({"decode", "--via-component", "--component-library", PELK_NATIVE_LIBRARY,
                                   dir / "p.tta", "-o", dir / "p2.wav"});
    EXPECT_EQ(keyed.status, 1);
    EXPECT_TRUE(contains(keyed.err, "p.tta: the component could not decode the stream (0x80004005): it is "
                                    "password-protected, and --via-component takes no password"))
        << keyed.err;
    EXPECT_FALSE(exists(dir / "p2.wav"));

    // x.tta is no valid stream either, yet the message must be about the library, which cannot be
    // loaded.
    const Result missing = run_pelk({"decode", "--via-component", "--component-library", dir / "none.so",
                                     dir / "x.tta", "-o", dir / "y.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "cannot load the component")) << missing.err;
}

}  // namespace

// A stream whose seek table is spoiled and whose second frame is damaged:
// the component's image ends after the frames it could find, so pelk warns
// and fails.
TEST(ViaComponent, ShortImageIsReportedAsDamage) {
    ScratchDir dir;
    // A TTA frame lasts 256 * rate / 245 samples, which is 8359 at 8000 Hz, so this makes exactly
    // three full frames.
    ASSERT_TRUE(write_audio(dir / "a.wav", make_audio(2, 8000, 3 * 8359, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(run_pelk({"encode", dir / "a.wav"}).status, 0);
    std::vector<std::uint8_t> tta = read_file(dir / "a.tta");
    // The header takes 22 bytes. The seek table follows with four bytes for each frame and four
    // for its CRC, so the first frame starts at 22 + 4 * 4 = 38.
    const std::size_t table = 22, frames = 3, first = table + 4 * (frames + 1);
    // The first table entry, little-endian, is the byte size of frame 0. The top byte is widened
    // before the shift so that it cannot run into the sign bit of an int.
    const std::uint32_t size0 = tta[table] | tta[table + 1] << 8 | tta[table + 2] << 16 | std::uint32_t{tta[table + 3]} << 24;
    tta[table + 4 * frames] ^= 0xFF;  // the table's CRC
    // Byte 50 of the second frame. Without a usable table its place cannot be looked up, and one
    // flipped bit is enough to break the frame.
    tta[first + size0 + 50] ^= 0x10;  // inside frame 1
    write_file(dir / "bad.tta", tta);
    const Result r = run_pelk({"decode", "--via-component", "--component-library", PELK_NATIVE_LIBRARY,
                               dir / "bad.tta", "-o", dir / "bad.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "bad.tta: warning: the component's WAV image is")) << r.err;
    EXPECT_TRUE(contains(r.err, "shorter than its header declares")) << r.err;
    // Unlike the refused streams above, a short image is kept on disk although the exit status is
    // 1.
    EXPECT_TRUE(exists(dir / "bad.wav"));
}
