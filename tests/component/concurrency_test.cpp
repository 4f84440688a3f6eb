// Many threads at once: the first DllGetClassObject, creating and
// releasing objects, and decoding the same and different streams.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "component_support.h"

#if defined(PELK_TEST_HOOKS)
#include <pelk/pelk_test_hooks.h>
#endif

namespace {

using namespace component_test;

constexpr int thread_count = 8;

// Runs body(t) on thread_count threads released together.
template <class F>
void run_together(F body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < thread_count) {
            }
            body(t);
        });
    for (auto &thread : threads) thread.join();
}

TEST(Concurrency, FirstClassObjectRequestsCreateOne) {
#if defined(PELK_TEST_HOOKS)
    const int rounds = 100;
#else
    const int rounds = 1;  // only the first request of the process races
#endif
    for (int round = 0; round < rounds; ++round) {
#if defined(PELK_TEST_HOOKS)
        // Start from an empty class table.
        ASSERT_EQ(DllCanUnloadNow(), S_OK);
        pelk_test_hooks()->unload_module();
        ASSERT_TRUE(pelk_test_hooks()->load_module());
#endif
        std::vector<void *> got(thread_count, nullptr);
        std::vector<HRESULT> results(thread_count, E_FAIL);
        run_together([&](int t) {
            results[t] = DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &got[t]);
        });
        // A second class object would have replaced the first for some.
        for (int t = 0; t < thread_count; ++t) {
            ASSERT_EQ(results[t], S_OK) << "round " << round;
            ASSERT_EQ(got[t], got[0]);
        }
        // The table's reference and one per thread.
        auto *factory = static_cast<IClassFactory *>(got[0]);
        EXPECT_EQ(factory->AddRef(), static_cast<ULONG>(thread_count + 2));
        factory->Release();
        for (void *p : got) static_cast<IUnknown *>(p)->Release();
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
}

TEST(Concurrency, CreatingAndReleasingObjects) {
    IClassFactory *factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              S_OK);
    std::atomic<int> failures{0};
    run_together([&](int t) {
        for (int i = 0; i < 300; ++i) {
            IDecoder *decoder = nullptr;
            if (factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)) != S_OK) {
                ++failures;
                continue;
            }
            // Shared class object references and server locks change too.
            factory->AddRef();
            if (i % 3 == t % 3) factory->LockServer(TRUE);
            if (decoder->AddRef() != 2) ++failures;
            decoder->Release();
            if (i % 3 == t % 3) factory->LockServer(FALSE);
            factory->Release();
            if (decoder->Release() != 0) ++failures;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(Concurrency, DecodingTheSameAndDifferentStreams) {
    const std::vector<stream_params> params = {
        {2, 16, 8000, 30000}, {1, 24, 8000, 25000}, {2, 20, 4000, 12000}, {6, 16, 8000, 9000}};
    std::vector<bytes> streams, expected;
    for (const stream_params &p : params) {
        streams.push_back(encode_samples(p));
        expected.push_back(pack_pcm(make_samples(p), p.bits));
    }

    host_session shared;
    ASSERT_EQ(shared.open(), S_OK);
    test_sink *sink = test_sink::create();
    ASSERT_EQ(shared.decoder->SetLogger(sink), S_OK);

    std::atomic<int> mismatches{0};
    run_together([&](int t) {
        // Half the threads share one object, the others have their own.
        host_session own;
        IDecoder *decoder = shared.decoder;
        if (t % 2) {
            if (own.open() != S_OK) {
                ++mismatches;
                return;
            }
            decoder = own.decoder;
        }
        for (int round = 0; round < 4; ++round) {
            // Threads 0 to 3 all decode stream 0; the rest cycle.
            const std::size_t which = t < 4 ? 0 : (t + round) % streams.size();
            SAFEARRAY *array = nullptr;
            const bytes &s = streams[which];
            if (decoder->Decode(s.data(), static_cast<std::uint32_t>(s.size()), &array) != S_OK) {
                ++mismatches;
                continue;
            }
            const bytes image = array_bytes(array);
            SafeArrayDestroy(array);
            if (image.size() != 44 + expected[which].size() ||
                !std::equal(expected[which].begin(), expected[which].end(), image.begin() + 44))
                ++mismatches;
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    // Every request logged its entry line and its final progress line.
    const std::vector<std::string> lines = sink->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DecoderImpl.Decode"), thread_count * 4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Progress: 100%"), thread_count * 4);
    shared.close();
    sink->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
