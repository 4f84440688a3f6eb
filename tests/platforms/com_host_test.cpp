// A COM host of PelkNative: loads the module at run time (LoadLibraryW and
// GetProcAddress on Windows, dlopen elsewhere), reaches DecoderImpl through
// DllGetClassObject and checks what a host relies on. Under Wine the arrays
// and lines are those of the real OLE Automation: arrays are destroyed with
// the system's SafeArrayDestroy, lines are the system's BSTRs.
#include <gtest/gtest.h>

#include <pelk/pelk_native.h>
#include <tta/codec.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../component/component_support.h"
#include "host_module.h"

namespace {

using component_test::bytes;
using component_test::stream_params;
using component_test::test_sink;

// {5D1E0F37-26B1-4B8A-9C1D-2E7A3F6B8C90}: a class the module does not serve.
constexpr CLSID kOtherClass = {0x5D1E0F37, 0x26B1, 0x4B8A,
                               {0x9C, 0x1D, 0x2E, 0x7A, 0x3F, 0x6B, 0x8C, 0x90}};

// There is no bounds check here, so a caller must know that at + 4 lies inside the buffer. The WAV
// test asserts the image size before its first call.
std::uint32_t le32(const bytes &b, std::size_t at) { return component_test::get_le(b.data() + at, 4); }
// Returns 32 bits although two bytes are read, so the header fields compare with the unsigned
// expectations without casts.
std::uint32_t le16(const bytes &b, std::size_t at) { return component_test::get_le(b.data() + at, 2); }

// gtest builds a new fixture for each test, so each one loads the module itself and ends by
// expecting DllCanUnloadNow to return S_OK. A test must therefore release every COM reference and
// balance every server lock before its body ends, or TearDown reports it.
class ComHost : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, so unload() has
    // to cope with entry points that were never resolved.
    void SetUp() override {
        ASSERT_TRUE(module.load(PELK_NATIVE_MODULE_PATH)) << module.error();
        get_class_object = module.symbol<PelkDllGetClassObject>("DllGetClassObject");
        can_unload_now = module.symbol<PelkDllCanUnloadNow>("DllCanUnloadNow");
        ASSERT_NE(get_class_object, nullptr);
        ASSERT_NE(can_unload_now, nullptr);
    }

    void TearDown() override { unload(); }

    // Releases the module once nothing holds it any more; its entry points
    // are gone afterwards.
    void unload() {
        // The pointer is null when SetUp failed early or when a test has already called unload()
        // itself. TearDown's second call then skips the check instead of calling into a library
        // that is gone.
        if (can_unload_now) {
            EXPECT_EQ(can_unload_now(), S_OK) << "something still holds the module";
        }
        module.unload();
        get_class_object = nullptr;
        can_unload_now = nullptr;
    }

    // The caller owns the returned reference and must release it. The check is EXPECT because
    // gtest's ASSERT macros need a function returning void, so a failure shows up as a null result
    // that callers test.
    IClassFactory *factory() {
        IClassFactory *f = nullptr;
        EXPECT_EQ(get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&f)), S_OK);
        return f;
    }

    // Gives a decoder with one reference owned by the caller. The factory reference is dropped
    // before returning, so from then on the decoder itself has to keep the module from reporting
    // that it can unload.
    IDecoder *decoder() {
        IClassFactory *f = factory();
        if (!f) return nullptr;
        IDecoder *d = nullptr;
        EXPECT_EQ(f->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&d)), S_OK);
        f->Release();
        return d;
    }

    pelk_host::Module module;
    PelkDllGetClassObject get_class_object = nullptr;
    PelkDllCanUnloadNow can_unload_now = nullptr;
};

TEST_F(ComHost, ExportsTheServerEntryPointsAndTheCodecButNoRegistration) {
    EXPECT_EQ(module.symbol<void *>("DllRegisterServer"), nullptr);
    EXPECT_EQ(module.symbol<void *>("DllUnregisterServer"), nullptr);
    // The codec's classes and function, under their C++ names.
    for (const char *name : {"_Z18tta_binary_versionv", "_ZN3tta11tta_decoderC1EP20_tag_TTA_io_callback",
                             "_ZN3tta11tta_decoder14process_streamEPhjPFvjjjE",
                             "_ZN3tta11tta_encoderC1EP20_tag_TTA_io_callback", "_ZN3tta11tta_encoder8finalizeEv",
                             "_ZN3tta13tta_exceptionD1Ev", "_ZTIN3tta13tta_exceptionE"}) {
        // Looking a name up as void * proves only that it is exported. The names follow the
        // Itanium C++ ABI (_ZTI marks type information, C1 and D1 a complete-object constructor
        // and destructor), so the list fits compilers using that ABI, such as GCC and Clang.
        EXPECT_NE(module.symbol<void *>(name), nullptr) << name;
    }
    // Unlike the names above, this one is cast to a function type and called, so the export is
    // shown to work and to report the generic build.
    auto version = module.symbol<CPU_ARCH_TYPE (*)()>("_Z18tta_binary_versionv");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), CPU_ARCH_GENERIC);
}

TEST_F(ComHost, ClassObjectIsCachedAndLocksTheModuleWhileAHostHoldsIt) {
    EXPECT_EQ(can_unload_now(), S_OK);
    IClassFactory *first = factory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    IUnknown *second = nullptr;
    ASSERT_EQ(get_class_object(CLSID_DecoderImpl, IID_IUnknown, reinterpret_cast<void **>(&second)), S_OK);
    // Both sides are compared as IUnknown pointers because COM defines object identity on that
    // interface. Equal addresses while the first reference is still held mean one shared class
    // object.
    EXPECT_EQ(static_cast<IUnknown *>(first), second);
    // Two references are out at this point. Dropping one must leave the module held, and S_OK may
    // return only after the other is released.
    second->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    first->Release();
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(ComHost, DllGetClassObjectRefusals) {
    struct Row {
        const char *what;
        const CLSID *clsid;
        const IID *iid;
        HRESULT expected;
    };
    const Row rows[] = {
        {"other class", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"other interface", &CLSID_DecoderImpl, &IID_IDecoder, E_NOINTERFACE},
    };
    for (const Row &row : rows) {
        // Seeding the variable with its own address makes it non-null, so the null check below
        // proves that the call cleared it on refusal.
        void *out = &out;
        EXPECT_EQ(get_class_object(*row.clsid, *row.iid, &out), row.expected) << row.what;
        EXPECT_EQ(out, nullptr) << row.what;
    }
    EXPECT_EQ(get_class_object(CLSID_DecoderImpl, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(ComHost, CreateInstanceAndObjectIdentity) {
    IClassFactory *f = factory();
    ASSERT_NE(f, nullptr);

    IDecoder *d = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&d)), S_OK);
    EXPECT_EQ(d->AddRef(), 2u);  // created with one reference
    IUnknown *identity = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)), S_OK);
    EXPECT_EQ(static_cast<IUnknown *>(d), identity);
    void *none = &none;
    EXPECT_EQ(d->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(d->QueryInterface(IID_IDecoder, nullptr), E_POINTER);
    // The count belongs to the object, not to one interface: 1 at creation, 2 after AddRef, 3
    // after the IUnknown query, so this release returns 2. The two refused queries must not have
    // added to it.
    EXPECT_EQ(identity->Release(), 2u);
    EXPECT_EQ(d->Release(), 1u);

    // Aggregation is refused whatever the interface; so is an interface the
    // object lacks, which leaves no object behind.
    IUnknown *outer = f;  // any non-null outer object
    // COM lets an aggregating caller ask for IUnknown alone. Including it shows that the outer
    // object itself is the ground for refusal, not the requested interface.
    for (const IID *iid : {&IID_IUnknown, &IID_IDecoder}) {
        void *out = &out;
        EXPECT_EQ(f->CreateInstance(outer, *iid, &out), CLASS_E_NOAGGREGATION);
        EXPECT_EQ(out, nullptr);
    }
    void *out = &out;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IDecoder, nullptr), E_POINTER);

    EXPECT_EQ(d->Release(), 0u);
    f->Release();
    // With the decoder and factory gone, S_OK also shows that the refused CreateInstance calls
    // above left no live object counted.
    EXPECT_EQ(can_unload_now(), S_OK);
}

TEST_F(ComHost, LockServerKeepsTheModuleUntilBalanced) {
    IClassFactory *f = factory();
    ASSERT_NE(f, nullptr);
    // The lock count goes 1, 2, 1 over the three calls. Once the factory is released, that one
    // remaining lock is all that keeps the answer at S_FALSE.
    f->LockServer(TRUE);
    f->LockServer(TRUE);
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    // Locks belong to the module rather than to the factory reference that took them, so a newly
    // fetched factory can undo the last one.
    f = factory();
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(can_unload_now(), S_OK);

    // An unlock without a lock drives the count below zero: not unloadable.
    f = factory();
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    f = factory();
    // Brings the count from -1 back to 0. Without it TearDown would get S_FALSE and fail the test.
    f->LockServer(TRUE);
    f->Release();
}

// Adds a stream shape as a parameter to the same fixture, so each shape is decoded in a freshly
// loaded module.
class ComHostDecode : public ComHost, public ::testing::WithParamInterface<stream_params> {};

TEST_P(ComHostDecode, ReturnsTheWavImageInARealByteArray) {
    const stream_params p = GetParam();
    const bytes stream = component_test::encode_samples(p, 11);
    const bytes pcm = component_test::decode_directly(stream);
    // Bytes for one sample across the channels: 16-bit stereo gives 2 * 2 = 4, so 100000 samples
    // make 400000 bytes of PCM.
    const std::uint32_t block = p.channels * component_test::sample_bytes_of(p.bits);
    ASSERT_EQ(pcm.size(), std::size_t{p.samples} * block);

    IDecoder *d = decoder();
    ASSERT_NE(d, nullptr);
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(d->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array), S_OK);
    ASSERT_NE(array, nullptr);

    // A one-dimensional, unlocked array of bytes with lower bound 0.
    EXPECT_EQ(array->cDims, 1u);
    EXPECT_EQ(array->cbElements, 1u);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(array->rgsabound[0].lLbound, 0);
    // The image is a 44-byte header plus the samples, with no pad byte when their size is odd:
    // 30001 mono 24-bit samples take 90003 bytes and the array holds 90047.
    EXPECT_EQ(array->rgsabound[0].cElements, 44u + pcm.size());
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    // An upper bound is inclusive, hence the -1. The stream without samples gives 44 elements and
    // an upper bound of 43.
    EXPECT_EQ(upper, static_cast<LONG>(44 + pcm.size()) - 1);
#if defined(_WIN32)
    // An element size of 1 would fit a signed byte array too, so the element type is asked of the
    // system.
    VARTYPE type = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
    EXPECT_EQ(type, VT_UI1);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 1u);
#endif

    // The bytes are copied out first because the array is destroyed on the next line while the
    // checks go on reading.
    const bytes image = component_test::array_bytes(array);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    // Fatal on a mismatch, since the reads below use fixed offsets into the header and compare
    // pcm.size() bytes from offset 44.
    ASSERT_EQ(image.size(), 44u + pcm.size());
    EXPECT_EQ(std::memcmp(image.data(), "RIFF", 4), 0);
    // The RIFF size leaves out the first 8 bytes of the file, so it is 44 - 8 = 36 plus the data:
    // 400036 for 400000 bytes of samples.
    EXPECT_EQ(le32(image, 4), 36u + pcm.size());
    EXPECT_EQ(std::memcmp(image.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(le32(image, 16), 16u);
    EXPECT_EQ(le16(image, 20), 1u);
    EXPECT_EQ(le16(image, 22), p.channels);
    EXPECT_EQ(le32(image, 24), p.rate);
    // Bytes per second: 44100 * 4 = 176400 for 16-bit stereo.
    EXPECT_EQ(le32(image, 28), p.rate * block);
    EXPECT_EQ(le16(image, 32), block);
    // The header must carry the stream's own depth, so the 20-bit shape expects 20 here and not a
    // width rounded up to whole bytes.
    EXPECT_EQ(le16(image, 34), p.bits);
    EXPECT_EQ(std::memcmp(image.data() + 36, "data", 4), 0);
    EXPECT_EQ(le32(image, 40), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), image.begin() + 44)) << "samples differ";
    EXPECT_EQ(d->Release(), 0u);
}

// The values are channels, bits, rate and samples. The fourth shape yields 400000 * 2 * 3 =
// 2400000 bytes against the 2097152 of 2 MiB, and the last one must give a bare header with a data
// size of 0.
INSTANTIATE_TEST_SUITE_P(Shapes, ComHostDecode,
                         ::testing::Values(stream_params{2, 16, 44100, 100000},
                                           stream_params{1, 24, 48000, 30001},
                                           stream_params{3, 20, 8000, 20000},
                                           // more than the 2 MiB reserved up front
                                           stream_params{2, 24, 48000, 400000},
                                           stream_params{2, 16, 44100, 0}));

TEST_F(ComHost, LinesAreBstrsAndProgressComesAtEveryFifthOfTwentyFiveFrames) {
    // 25 frames at 8000 Hz (8359 sample frames each, the last one short).
    const stream_params p{1, 16, 8000, 8359 * 24 + 100};
    // A TTA frame spans 256 * rate / 245 samples, rounded down: 8000 Hz gives 8359. Twenty-four
    // full frames and 100 more samples make 25, so five frames are exactly 20%.
    ASSERT_EQ(component_test::frame_count_of(p.rate, p.samples), 25u);
    const bytes stream = component_test::encode_samples(p);

    test_sink sink;
    IDecoder *d = decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->SetLogger(&sink), S_OK);
    SAFEARRAY *array = nullptr;
    ASSERT_EQ(d->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array), S_OK);
    SafeArrayDestroy(array);
    const std::vector<std::string> expected = {"DecoderImpl.Decode", "Progress: 20%", "Progress: 40%",
                                               "Progress: 60%", "Progress: 80%", "Progress: 100%"};
    // Comparing the whole list fixes the order as well, and rules out extra lines such as a
    // progress report for every frame.
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_FALSE(sink.malformed()) << "a line was not a well-formed BSTR";
    d->Release();
    // The module still holds the sink until it is unloaded.
    EXPECT_EQ(sink.refs(), 2u);
    // Called here and not left to TearDown because the sink is a local: the module's reference to
    // it has to go before the test body ends.
    unload();
    if (!module.still_mapped()) {
        EXPECT_EQ(sink.refs(), 1u) << "the unload released the sink";
    }
}

TEST_F(ComHost, FailuresAreLoggedAndReported) {
    const stream_params p{2, 16, 44100, 60000};
    const bytes good = component_test::encode_samples(p);
    bytes bad_crc = good;
    bad_crc[8] ^= 0x01;  // a header field, so the header CRC fails
    const bytes keyed = component_test::encode_stream(
        p, component_test::pack_pcm(component_test::make_samples(p), p.bits), "secret");
    // Half of the stream keeps the header intact, so opening succeeds and the failure comes later,
    // from process_stream instead of init_get_info.
    const bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    const bytes not_tta = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // std::exception's own description: the codec's exception carries none.
    const std::string described = std::string("DecoderImpl.Decode: ") + std::exception().what();

    struct Row {
        const char *what;
        const bytes *data;
        const char *code_line;
    };
    const bytes nothing;
    const Row rows[] = {
        {"no bytes", &nothing, "init_get_info: 4"},
        {"not a TTA stream", &not_tta, "init_get_info: 2"},
        {"header CRC", &bad_crc, "init_get_info: 3"},
        {"password-keyed", &keyed, "init_get_info: 8"},
        {"ends inside its frames", &truncated, "process_stream: 4"},
    };

    test_sink *sink = test_sink::create();
    IDecoder *d = decoder();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->SetLogger(sink), S_OK);
    for (const Row &row : rows) {
        sink->clear();
        // A marker address that is never dereferenced. A failed Decode must leave the caller's
        // pointer as it was, unlike DllGetClassObject and CreateInstance, which set theirs to
        // null.
        auto *untouched = reinterpret_cast<SAFEARRAY *>(&sink);
        SAFEARRAY *array = untouched;
        EXPECT_EQ(d->Decode(row.data->empty() ? nullptr : row.data->data(),
                            static_cast<std::uint32_t>(row.data->size()), &array),
                  E_FAIL)
            << row.what;
        EXPECT_EQ(array, untouched) << row.what;
        const std::vector<std::string> lines = sink->lines();
        // Guards the size() - 2 index below. The first line and the last two are checked by
        // position, so progress lines from frames decoded before the failure may stand between
        // them.
        ASSERT_GE(lines.size(), 3u) << row.what;
        EXPECT_EQ(lines.front(), "DecoderImpl.Decode") << row.what;
        EXPECT_EQ(lines[lines.size() - 2], row.code_line) << row.what;
        EXPECT_EQ(lines.back(), described) << row.what;
    }

    sink->clear();
    EXPECT_EQ(d->Decode(good.data(), static_cast<std::uint32_t>(good.size()), nullptr), E_POINTER);
    // A null result pointer is refused after the entry line is logged but without any error lines,
    // unlike the decoding failures above.
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"DecoderImpl.Decode"});

    // A sink that fails every line changes nothing of the result.
    test_sink *failing = test_sink::create(E_FAIL);
    // Installing the second sink makes the module drop its reference to the first, which stays
    // valid through the test's own reference until the end.
    ASSERT_EQ(d->SetLogger(failing), S_OK);
    SAFEARRAY *array = nullptr;
    EXPECT_EQ(d->Decode(good.data(), static_cast<std::uint32_t>(good.size()), &array), S_OK);
    EXPECT_EQ(component_test::array_bytes(array).size(), 44u + 60000u * 4u);
    SafeArrayDestroy(array);
    // Shows that the failing sink really was called, so the S_OK above was not reached merely
    // because nothing was logged.
    EXPECT_FALSE(failing->lines().empty());

    d->Release();
    sink->Release();
    failing->Release();
}

TEST_F(ComHost, SetLoggerHoldsOneReferenceToTheInstalledSink) {
    test_sink *a = test_sink::create();
    test_sink *b = test_sink::create();
    IDecoder *d = decoder();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->SetLogger(nullptr), E_INVALIDARG);
    ASSERT_EQ(d->SetLogger(a), S_OK);
    EXPECT_EQ(a->refs(), 2u);
    // Installing the same sink again must be neutral: a count of 3 would be a leaked reference,
    // and 1 would mean the module no longer holds it.
    ASSERT_EQ(d->SetLogger(a), S_OK);
    EXPECT_EQ(a->refs(), 2u);
    ASSERT_EQ(d->SetLogger(b), S_OK);
    EXPECT_EQ(a->refs(), 1u);
    EXPECT_EQ(b->refs(), 2u);
    d->Release();
    a->Release();
    b->Release();  // the module keeps b until it is unloaded
}

TEST_F(ComHost, ConcurrentHostsShareOneClassObjectAndDecodeIndependently) {
    const stream_params shapes[] = {{2, 16, 44100, 50000}, {1, 24, 22050, 40000}, {6, 18, 8000, 9000}};
    std::vector<bytes> streams, pcms;
    for (const stream_params &p : shapes) {
        streams.push_back(component_test::encode_samples(p, 3));
        pcms.push_back(component_test::decode_directly(streams.back()));
    }
    test_sink *sink = test_sink::create();
    {
        // The sink is installed through a decoder that is released at once. It belongs to the
        // module, so it also receives the lines of the decoders the threads create later.
        IDecoder *d = decoder();
        ASSERT_NE(d, nullptr);
        d->SetLogger(sink);
        d->Release();
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    // One slot per thread, sized up front, so the threads write without a lock and the vector
    // never reallocates under them.
    std::vector<IUnknown *> class_objects(kThreads, nullptr);
    std::atomic<int> failures{0};
    // Holds the threads back until all are created, so that their first DllGetClassObject calls
    // overlap as much as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            IClassFactory *f = nullptr;
            if (get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&f)) != S_OK) {
                ++failures;
                return;
            }
            // The reference is kept past the thread's end. Were it released here, the object could
            // be freed and its address reused, and comparing addresses later would prove nothing.
            class_objects[static_cast<std::size_t>(t)] = f;
            for (int round = 0; round < kRounds; ++round) {
                IDecoder *d = nullptr;
                if (f->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&d)) != S_OK) {
                    ++failures;
                    continue;
                }
                // Spreads the three shapes over threads and rounds: thread 0 decodes 0, 1, 2 and
                // thread 7 decodes 1, 2, 0, so different formats are in progress side by side.
                const std::size_t which = static_cast<std::size_t>(t + round) % streams.size();
                SAFEARRAY *array = nullptr;
                const HRESULT hr = d->Decode(streams[which].data(),
                                             static_cast<std::uint32_t>(streams[which].size()), &array);
                const bytes image = hr == S_OK ? component_test::array_bytes(array) : bytes{};
                // The size is tested before std::equal runs, which keeps the comparison from
                // reading past a short image.
                if (hr != S_OK || image.size() != 44 + pcms[which].size() ||
                    !std::equal(pcms[which].begin(), pcms[which].end(), image.begin() + 44)) {
                    ++failures;
                }
                if (array) SafeArrayDestroy(array);
                d->Release();
            }
        });
    }
    go = true;
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // A thread that got no class object left null in its slot, which is why the release loop below
    // tests each pointer.
    for (IUnknown *object : class_objects) EXPECT_EQ(object, class_objects[0]);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    for (IUnknown *object : class_objects) {
        if (object) object->Release();
    }
    // Every request logged its entry line, whatever the interleaving.
    std::size_t entries = 0;
    // The comparison adds 1 for each entry line and 0 for progress lines. Eight threads with three
    // rounds must give 24.
    for (const std::string &line : sink->lines()) entries += line == "DecoderImpl.Decode";
    EXPECT_EQ(entries, std::size_t{kThreads} * kRounds);
    sink->Release();
}

TEST_F(ComHost, AReloadedModuleStartsAfresh) {
    IDecoder *d = decoder();
    ASSERT_NE(d, nullptr);
    test_sink sink;
    d->SetLogger(&sink);
    const bytes stream = component_test::encode_samples({1, 16, 44100, 1000});
    SAFEARRAY *array = nullptr;
    EXPECT_EQ(d->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array), S_OK);
    SafeArrayDestroy(array);
    // Taken while the old module is still loaded, as the baseline for the last check of the test.
    const std::size_t lines_before = sink.lines().size();
    d->Release();
    unload();
    // dlclose may leave a library mapped, and its static state then survives, so a fresh start
    // cannot be observed. The skip leaves the test body, and TearDown copes with the cleared entry
    // points.
    if (module.still_mapped()) GTEST_SKIP() << "the dynamic loader keeps this library mapped";
    EXPECT_EQ(sink.refs(), 1u);

    ASSERT_TRUE(module.load(PELK_NATIVE_MODULE_PATH)) << module.error();
    // The entry points have to be looked up again, because the earlier addresses belonged to the
    // unloaded instance.
    get_class_object = module.symbol<PelkDllGetClassObject>("DllGetClassObject");
    can_unload_now = module.symbol<PelkDllCanUnloadNow>("DllCanUnloadNow");
    ASSERT_NE(get_class_object, nullptr);
    EXPECT_EQ(can_unload_now(), S_OK);
    d = decoder();
    ASSERT_NE(d, nullptr);
    // No sink installed in the new instance: lines are dropped, nothing faults.
    array = nullptr;
    EXPECT_EQ(d->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array), S_OK);
    SafeArrayDestroy(array);
    d->Release();
    EXPECT_EQ(sink.lines().size(), lines_before) << "the old sink got lines after the reload";
}

#if defined(_WIN32)
// A DLL whose process attach fails through the same entry macro as
// PelkNative's: the system loader must refuse it.
TEST(ModuleEntry, AFailedProcessAttachRefusesTheLoad) {
    pelk_host::Module refused;
    EXPECT_FALSE(refused.load(PELK_REFUSE_LOAD_MODULE));
    // This is the code Windows reports when DllMain returns FALSE on process attach. Checking it
    // tells a refused load from one that failed because the file was not found.
    EXPECT_EQ(refused.system_error(), static_cast<unsigned long>(ERROR_DLL_INIT_FAILED)) << refused.error();
}
#endif

}  // namespace
