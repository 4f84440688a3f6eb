// Load: many threads creating, querying and releasing class objects and
// objects, locking the server and decoding good, damaged and invalid
// streams in parallel for a bounded number of rounds; every result is
// checked, and at the end the module can unload. Run under
// ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#if defined(PELK_TEST_HOOKS)
#include <pelk/pelk_test_hooks.h>
#endif

#include "component_host.h"
#include "hostile_support.h"

namespace {

using namespace hostile;

// The product of these two, 8 x 200 = 1600, is the exact decode count expected at the end, so a
// round that skips its decode shows up there.
constexpr int thread_count = 8;
constexpr int rounds = 200;

// One stream per outcome: good and damaged must decode with S_OK, invalid must answer E_FAIL. All
// threads read the same instance at once, so it stays const once built.
struct streams {
    bytes good, damaged, invalid;
    bytes good_pcm;
    std::size_t damaged_image_bytes = 0;
};

const streams &fixture() {
    // Built on the first call, which the test makes before any thread starts.
    static const streams s = [] {
        streams f;
        const bytes pcm = make_pcm(2, 16, 1200, 3);
        f.good = encode({1, 2, 16, 490, 1200}, pcm);
        f.good_pcm = pcm;
        f.damaged = f.good;
        // The midpoint lies past the header and seek table, so the flipped bit lands in a frame
        // and the stream still opens.
        f.damaged[f.damaged.size() / 2] ^= 0x04;
        // 1200 sample frames x 2 channels x 2 bytes = 4800 bytes of PCM, so 4844 in all.
        f.damaged_image_bytes = 44 + pcm.size();  // the damaged frame comes back silenced
        f.invalid = f.good;
        f.invalid[12] ^= 0x01;  // the header's CRC no longer matches
        return f;
    }();
    return s;
}

TEST(ComponentStress, ThreadsCreateQueryReleaseAndDecode) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    const streams &s = fixture();
    // The component holds the sink until it unloads.
    test_sink &sink = *new test_sink;
    {
        // The host installs its sink before the requests start.
        IClassFactory *factory = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)), S_OK);
        IDecoder *decoder = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)), S_OK);
        // Set through one short-lived object, yet the sink receives the lines of the decoders the
        // threads create later.
        ASSERT_EQ(decoder->SetLogger(&sink), S_OK);
        decoder->Release();
        factory->Release();
    }
    // The sink the component still holds does not keep the module loaded; only objects and server
    // locks do.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);

    std::atomic<int> ready{0}, failures{0};
    std::atomic<long> decodes{0};
    std::atomic<int> first_failure_line{0};
    // Threads record failures in atomics instead of asserting. The exchange succeeds only while
    // the stored line is 0, so later failures raise the count but keep the first line.
    auto check_at = [&](bool ok, int line) {
        if (ok) return;
        ++failures;
        int none = 0;
        first_failure_line.compare_exchange_strong(none, line);
    };
#define check(ok) check_at((ok), __LINE__)
    auto body = [&](int t) {
        // A starting gate: no thread enters its rounds until all 8 have arrived, so the calls
        // really overlap.
        ready.fetch_add(1);
        while (ready.load() < thread_count) std::this_thread::yield();
        for (int round = 0; round < rounds; ++round) {
            // The class object, asked for either interface.
            void *p = nullptr;
            // Neighbouring threads ask for different interfaces in the same round, and each thread
            // alternates between rounds.
            const IID &asked = (round + t) % 2 ? IID_IClassFactory : IID_IUnknown;
            check(DllGetClassObject(CLSID_DecoderImpl, asked, &p) == S_OK && p != nullptr);
            if (!p) continue;
            IClassFactory *factory = nullptr;
            check(static_cast<IUnknown *>(p)->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&factory)) ==
                  S_OK);
            // The reference from QueryInterface keeps the class object alive from here on.
            static_cast<IUnknown *>(p)->Release();
            if (!factory) continue;
            // Thread 4 locks in rounds 1, 4, 7 and so on. The same condition unlocks below, and
            // nothing in between leaves the round, so the locks balance.
            if (round % 3 == t % 3) factory->LockServer(TRUE);

            // Objects: created, queried, counted, and used.
            IDecoder *decoder = nullptr;
            check(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)) == S_OK);
            // A non-null start value proves that the refused call cleared the pointer.
            void *bad = reinterpret_cast<void *>(1);
            check(factory->CreateInstance(nullptr, IID_IClassFactory, &bad) == E_NOINTERFACE && bad == nullptr);
            if (decoder) {
                IUnknown *identity = nullptr;
                check(decoder->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&identity)) == S_OK);
                check(static_cast<void *>(identity) == static_cast<void *>(decoder));
                if (identity) identity->Release();
                // Exact counts hold because no other thread sees this object: 1 from creation, 2
                // here, then 1 again.
                check(decoder->AddRef() == 2);
                check(decoder->Release() == 1);
                // While this thread holds an object the module stays.
                check(DllCanUnloadNow() == S_FALSE);

                SAFEARRAY *result = nullptr;
                const bytes *which[] = {&s.good, &s.damaged, &s.invalid};
                // Threads 0, 1 and 2 start on good, damaged and invalid, then rotate. The
                // reference keeps the member's address, which the comparisons below use to tell
                // the streams apart.
                const bytes &in = *which[(round + t) % 3];
                const HRESULT hr = decoder->Decode(in.data(), static_cast<std::uint32_t>(in.size()), &result);
                ++decodes;
                if (&in == &s.invalid) {
                    check(hr == E_FAIL);
                } else {
                    check(hr == S_OK);
                    // An array that is null or cannot be read gives an empty image, which fails
                    // the size checks; the size test also runs before std::equal, so it never
                    // reads past the end.
                    const bytes image = array_bytes(result);
                    if (&in == &s.good)
                        check(image.size() == 44 + s.good_pcm.size() &&
                              std::equal(s.good_pcm.begin(), s.good_pcm.end(), image.begin() + 44));
                    else
                        check(image.size() == s.damaged_image_bytes);
                    SafeArrayDestroy(result);
                }
                check(decoder->Release() == 0);
            }
            if (round % 3 == t % 3) factory->LockServer(FALSE);
            factory->Release();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(body, t);
    // The threads use this function's locals by reference, so they must all end before the totals
    // are read.
    for (auto &thread : threads) thread.join();

#undef check
    EXPECT_EQ(failures.load(), 0) << "first at line " << first_failure_line.load();
    EXPECT_EQ(decodes.load(), long{thread_count} * rounds);
    EXPECT_GE(sink.line_count(), static_cast<unsigned>(thread_count * rounds));  // an entry line each at least
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
#if defined(PELK_TEST_HOOKS)
    // Unloading drops the component's reference to the sink, leaving the test's own, so the delete
    // must come after it. The module is loaded again for the tests that follow.
    pelk_test_hooks()->unload_module();
    EXPECT_EQ(sink.refs(), 1u);
    EXPECT_TRUE(pelk_test_hooks()->load_module());
    delete &sink;
#endif
    RecordProperty("threads", thread_count);
    RecordProperty("rounds", rounds);
    std::printf("%d threads x %d rounds, %ld decodes\n", thread_count, rounds, decodes.load());
}

}  // namespace
