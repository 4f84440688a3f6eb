// Every failure point of the component's platform layer (task memory,
// BSTRs, SAFEARRAY creation and data access, lock initialisation, text
// conversion), made to fail at every call index of a whole host session:
// load, class object, object, sink, decodes of a good and of a failing
// stream, releases. Each step answers one of its documented HRESULTs with
// *result as documented, and the module lock count is back to 0.
#include <gtest/gtest.h>

#include <pelk/pelk_test_hooks.h>

#include <string>

#include "component_host.h"
#include "hostile_support.h"

namespace {

using namespace hostile;

const pelk_test_hooks_api &hooks() { return *pelk_test_hooks(); }
SAFEARRAY *const untouched = reinterpret_cast<SAFEARRAY *>(0x5A5A);

const bytes &good_stream() {
    static const bytes s = encode({1, 2, 16, 490, 1500}, make_pcm(2, 16, 1500));
    return s;
}

struct session_outcome {
    BOOL loaded = FALSE;
    HRESULT class_object = E_FAIL, class_object_retry = E_FAIL, instance = E_FAIL, logger = E_FAIL;
    HRESULT good = E_FAIL, failing = E_FAIL;
    unsigned lines = 0;
    bool operator==(const session_outcome &o) const {
        return loaded == o.loaded && class_object == o.class_object && class_object_retry == o.class_object_retry &&
               instance == o.instance && logger == o.logger && good == o.good && failing == o.failing &&
               lines == o.lines;
    }
};

std::string describe(const session_outcome &o) {
    char text[200];
    std::snprintf(text, sizeof text, "load %d, class object %08X/%08X, instance %08X, logger %08X, good %08X, failing %08X",
                  o.loaded, static_cast<unsigned>(o.class_object), static_cast<unsigned>(o.class_object_retry),
                  static_cast<unsigned>(o.instance), static_cast<unsigned>(o.logger), static_cast<unsigned>(o.good),
                  static_cast<unsigned>(o.failing));
    return text;
}

// One host session from a fresh load, with the fault armed before it.
session_outcome run_session(pelk_fault_point point, int pass, int fail, const bytes &expected_pcm) {
    session_outcome o;
    test_sink sink;  // owned here: Release never deletes it
    hooks().clear_faults();
    hooks().unload_module();
    if (fail) hooks().arm_fault(point, pass, fail);
    o.loaded = hooks().load_module();

    void *factory_ptr = reinterpret_cast<void *>(1);
    o.class_object = DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &factory_ptr);
    if (o.class_object != S_OK) {
        EXPECT_EQ(factory_ptr, nullptr);
        EXPECT_TRUE(o.class_object == E_OUTOFMEMORY || (!o.loaded && o.class_object == E_UNEXPECTED))
            << std::hex << o.class_object;
        EXPECT_EQ(hooks().module_lock_count(), 0);
        // Nothing was cached: a later call tries again.
        o.class_object_retry = DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &factory_ptr);
    }
    auto *factory = static_cast<IClassFactory *>(factory_ptr);
    IDecoder *decoder = nullptr;
    if (o.class_object == S_OK || o.class_object_retry == S_OK) {
        const LONG before = hooks().module_lock_count();
        void *p = reinterpret_cast<void *>(1);
        o.instance = factory->CreateInstance(nullptr, IID_IDecoder, &p);
        if (o.instance == S_OK) {
            decoder = static_cast<IDecoder *>(p);
        } else {
            EXPECT_EQ(o.instance, E_OUTOFMEMORY);
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(hooks().module_lock_count(), before);
        }
    }
    if (decoder) {
        o.logger = decoder->SetLogger(&sink);
        EXPECT_EQ(o.logger, S_OK);

        SAFEARRAY *result = untouched;
        o.good = decoder->Decode(good_stream().data(), static_cast<std::uint32_t>(good_stream().size()), &result);
        if (o.good == S_OK) {
            const bytes image = array_bytes(result);
            EXPECT_EQ(image.size(), 44 + expected_pcm.size());
            EXPECT_TRUE(image.size() >= 44 && std::equal(expected_pcm.begin(), expected_pcm.end(), image.begin() + 44));
            SafeArrayDestroy(result);
        } else if (o.good == E_FAIL) {
            EXPECT_EQ(result, nullptr);  // the array could not be made
        } else {
            EXPECT_EQ(o.good, E_UNEXPECTED);  // a line of the request could not be allocated
            EXPECT_EQ(result, untouched);
        }

        // A codec error: E_FAIL, or E_UNEXPECTED when its line cannot be
        // allocated; *result stays as the caller set it.
        result = untouched;
        const bytes truncated(good_stream().begin(), good_stream().begin() + 100);
        o.failing = decoder->Decode(truncated.data(), static_cast<std::uint32_t>(truncated.size()), &result);
        EXPECT_TRUE(o.failing == E_FAIL || o.failing == E_UNEXPECTED) << std::hex << o.failing;
        EXPECT_EQ(result, untouched);
        EXPECT_EQ(decoder->Release(), 0u);
    }
    if (factory) factory->Release();
    o.lines = sink.line_count();
    EXPECT_EQ(hooks().module_lock_count(), 0) << describe(o);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    hooks().clear_faults();
    hooks().unload_module();
    EXPECT_EQ(sink.refs(), 1u) << "the sink is released at unload";
    EXPECT_TRUE(hooks().load_module());
    return o;
}

TEST(ComponentFaults, EveryFailurePointAtEveryCall) {
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    const bytes expected_pcm = [] {
        memory_io source(good_stream());
        tta::tta_decoder decoder(source.io());
        TTA_info info{};
        decoder.init_get_info(&info, 0);
        bytes area(4 * 5120), out;
        for (std::int32_t n; (n = decoder.process_stream(area.data(), 4 * 5120)) > 0;)
            out.insert(out.end(), area.begin(), area.begin() + 4 * n);
        return out;
    }();
    const session_outcome baseline = run_session(PELK_FAULT_TASK_ALLOC, 0, 0, expected_pcm);
    ASSERT_EQ(baseline.good, S_OK) << describe(baseline);

    const struct {
        pelk_fault_point point;
        const char *name;
    } points[] = {
        {PELK_FAULT_TASK_ALLOC, "task memory"},     {PELK_FAULT_BSTR_ALLOC, "BSTR"},
        {PELK_FAULT_SAFEARRAY_CREATE, "SAFEARRAY"}, {PELK_FAULT_SAFEARRAY_ACCESS, "SAFEARRAY data"},
        {PELK_FAULT_LOCK_INIT, "lock"},             {PELK_FAULT_TEXT_CONVERSION, "text conversion"},
    };
    int sessions = 0, faulted = 0;
    for (const auto &p : points) {
        for (int fail : {1, -1}) {
            // Call indexes until two sessions in a row meet no fault.
            int quiet = 0;
            for (int pass = 0; pass < 200 && quiet < 2; ++pass) {
                const session_outcome o = run_session(p.point, pass, fail, expected_pcm);
                ++sessions;
                if (o == baseline) {
                    ++quiet;
                } else {
                    quiet = 0;
                    ++faulted;
                }
                if (HasFailure()) {
                    ADD_FAILURE() << p.name << " failing after " << pass << " calls (" << fail
                                  << "): " << describe(o);
                    return;
                }
            }
        }
    }
    RecordProperty("sessions", sessions);
    RecordProperty("sessions_with_a_fault", faulted);
    std::printf("%d sessions, %d met a fault\n", sessions, faulted);
}

}  // namespace
