// The component loaded at run time, as a host does it: entry points found
// with dlsym, a full session, unload and a fresh load; and the example host
// decoding a file end to end.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "component_support.h"

namespace {

using namespace component_test;

// Holds the module handle and the two entry points looked up in it. There is no destructor, so
// whoever calls load must also call unload. After unload the function pointers keep their old
// addresses and must not be called until another load replaces them.
struct loaded_component {
    void *module = nullptr;
    PelkDllGetClassObject get_class_object = nullptr;
    PelkDllCanUnloadNow can_unload_now = nullptr;

    bool load() {
        // RTLD_NOW makes an unresolved symbol fail here instead of at its first call. RTLD_LOCAL
        // keeps the module's names out of the global scope, so they are reached through this
        // handle.
        module = dlopen(PELK_NATIVE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) return false;
        get_class_object = reinterpret_cast<PelkDllGetClassObject>(dlsym(module, "DllGetClassObject"));
        can_unload_now = reinterpret_cast<PelkDllCanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
        return get_class_object != nullptr && can_unload_now != nullptr;
    }
    bool unload() {
        const bool ok = dlclose(module) == 0;
        module = nullptr;
        return ok;
    }
};

// One host session over a loaded component; returns the decoded image.
bytes decode_in_session(loaded_component &c, ILogSink *sink, const bytes &stream) {
    IClassFactory *factory = nullptr;
    IDecoder *decoder = nullptr;
    EXPECT_EQ(c.get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              S_OK);
    // EXPECT_EQ records a failure but does not return, hence the explicit null checks here and on
    // the decoder.
    if (factory == nullptr) return {};
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)), S_OK);
    bytes image;
    if (decoder != nullptr) {
        EXPECT_EQ(decoder->SetLogger(sink), S_OK);
        SAFEARRAY *array = nullptr;
        EXPECT_EQ(decoder->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array), S_OK);
        image = array_bytes(array);
        SafeArrayDestroy(array);
        EXPECT_EQ(c.can_unload_now(), S_FALSE);
        decoder->Release();
    }
    // The factory alone still keeps the module in use after the decoder is gone. Only releasing it
    // as well turns the answer to S_OK.
    EXPECT_EQ(c.can_unload_now(), S_FALSE);
    factory->Release();
    EXPECT_EQ(c.can_unload_now(), S_OK);
    return image;
}

TEST(RunTimeLoading, SessionUnloadAndFreshLoad) {
    const stream_params p{2, 16, 44100, 60000};
    const bytes stream = encode_samples(p);
    const bytes pcm = pack_pcm(make_samples(p), p.bits);

    test_sink *sink = test_sink::create();
    loaded_component c;
    ASSERT_TRUE(c.load()) << dlerror();
    bytes image = decode_in_session(c, sink, stream);
    // 60000 frames of 2 channels at 2 bytes give 240000 bytes of PCM, so the image is 240044 bytes
    // long. This must be an ASSERT: std::equal below takes its length from pcm and would read past
    // a shorter image.
    ASSERT_EQ(image.size(), 44 + pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), image.begin() + 44));
    // One reference is the test's own. The other outlives the decoder and the factory, and does
    // not stop DllCanUnloadNow from answering S_OK.
    EXPECT_EQ(sink->refs(), 2u);
    // Unloading releases the sink the component held.
    EXPECT_TRUE(c.unload());
    EXPECT_EQ(sink->refs(), 1u);

    // A fresh load starts without a sink and serves again.
    ASSERT_TRUE(c.load());
    test_sink *second = test_sink::create();
    image = decode_in_session(c, second, stream);
    EXPECT_EQ(image.size(), 44 + pcm.size());
    EXPECT_EQ(second->lines().front(), "DecoderImpl.Decode");
    // Each sink saw one session over the same stream, so equal counts show that the second load
    // logs as fully as the first.
    EXPECT_EQ(sink->lines().size(), second->lines().size());
    EXPECT_TRUE(c.unload());
    EXPECT_EQ(second->refs(), 1u);
    second->Release();
    sink->Release();
}

// The library exports the COM entry points and the codec's classes, and
// nothing of its own machinery or of the platform layer.
TEST(RunTimeLoading, ExportsOnlyTheEntryPointsAndTheCodec) {
    loaded_component c;
    ASSERT_TRUE(c.load()) << dlerror();
    // C++ functions are listed by mangled name, which encodes the parameter types. Update the row
    // when a signature changes, because a stale row marked false would still pass.
    const struct {
        const char *symbol;
        bool exported;
    } cases[] = {
        {"DllGetClassObject", true},
        {"DllCanUnloadNow", true},
        {"_Z18tta_binary_versionv", true},
        {"_ZN3tta11tta_decoderC1EP20_tag_TTA_io_callback", true},
        {"_ZN3tta11tta_encoderC1EP20_tag_TTA_io_callback", true},
        {"_ZTIN3tta13tta_exceptionE", true},  // hosts can catch it
        {"_ZN4pelk11log_messageEPKDsz", false},
        {"_ZN4pelk14decode_requestEPKhjPP9SAFEARRAY", false},
        {"_Z17SysAllocStringLenPKDsj", false},
        {"_Z16SafeArrayDestroyP9SAFEARRAY", false},
        {"DllRegisterServer", false},
    };
    // dlsym on a handle also searches the libraries the module depends on, so a false row requires
    // the name to be absent there too.
    for (const auto &e : cases) EXPECT_EQ(dlsym(c.module, e.symbol) != nullptr, e.exported) << e.symbol;
    EXPECT_TRUE(c.unload());
}

#if defined(PELK_HOST_PATH)
// The process id keeps concurrent runs apart: process 4321 without TMPDIR gets
// /tmp/pelk_host_4321_in.tta for "in.tta".
std::string temp_path(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/pelk_host_" + std::to_string(getpid()) + "_" + name;
}

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the host through the shell, with its stderr replacing the contents of the errors file. The
// single quotes allow spaces in the three paths, but a path must not itself contain a single
// quote.
int run_host(const std::string &input, const std::string &output, const std::string &errors) {
    const std::string command =
        std::string(PELK_HOST_PATH) + " '" + input + "' '" + output + "' 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: an exit with 1 typically arrives as
    // 256. Anything but a normal exit becomes -1, which matches neither expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

TEST(ExampleHost, DecodesAFileToWav) {
#if !defined(PELK_HOST_PATH)
    GTEST_SKIP() << "built without the example host";
#else
    const stream_params p{2, 24, 48000, 120000};
    const std::vector<std::int32_t> samples = make_samples(p);
    const bytes stream = encode_stream(p, pack_pcm(samples, p.bits));
    const std::string input = temp_path("in.tta"), output = temp_path("out.wav"),
                      errors = temp_path("err.txt");
    {
        // The enclosing block closes the stream, so all bytes are written out before the host
        // opens the file.
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char *>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    ASSERT_EQ(run_host(input, output, errors), 0) << read_text(errors);
    const std::string log = read_text(errors);
    // Searching backwards from position 0 can match only at the start, so this checks that the log
    // begins with the entry line.
    EXPECT_EQ(log.rfind("DecoderImpl.Decode\n", 0), 0u) << log;
    EXPECT_NE(log.find("Progress: 100%\n"), std::string::npos) << log;

    // libsndfile expects the format field to be zero when opening for reading.
    SF_INFO info{};
    SNDFILE *wav = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    // The buffer below is sized from the samples, 240000 values, so a different frame count must
    // stop the test before the read.
    ASSERT_EQ(info.frames, 120000);
    std::vector<int> read(samples.size());
    EXPECT_EQ(sf_readf_int(wav, read.data(), info.frames), info.frames);
    sf_close(wav);
    std::size_t mismatches = 0;
    // libsndfile scales 24-bit samples to the full int range, so the shift undoes a factor of 256:
    // -3 is read as -768 and comes back as -3. Counting gives one failure instead of one per
    // sample.
    for (std::size_t i = 0; i < samples.size(); ++i) mismatches += (read[i] >> 8) != samples[i];
    EXPECT_EQ(mismatches, 0u);

    // Not a TTA stream: the component's lines and a failure status.
    {
        // Reopening truncates the file, so nothing of the valid stream remains after these 16
        // bytes.
        std::ofstream out(input, std::ios::binary);
        out << "RIFF....WAVEfmt ";
    }
    EXPECT_EQ(run_host(input, output, errors), 1);
    EXPECT_NE(read_text(errors).find("init_get_info: 2\n"), std::string::npos) << read_text(errors);
    std::remove(input.c_str());
    std::remove(output.c_str());
    std::remove(errors.c_str());
#endif
}

}  // namespace
