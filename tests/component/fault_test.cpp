// Every failure of the platform layer, forced through the test hooks of
// the loaded library, with the HRESULT a host sees; and module load and
// unload.
#include <gtest/gtest.h>

#include <pelk/pelk_test_hooks.h>

#include "component_support.h"

namespace {

using namespace component_test;

const pelk_test_hooks_api &hooks() { return *pelk_test_hooks(); }
SAFEARRAY *const untouched = reinterpret_cast<SAFEARRAY *>(0x5A5A);
const std::string entry = "DecoderImpl.Decode";
const std::string described = std::string("DecoderImpl.Decode: ") + std::exception().what();

class Faults : public ::testing::Test {
protected:
    // Each test starts from a freshly loaded module: no class object cached,
    // no sink installed.
    void SetUp() override {
        ASSERT_EQ(DllCanUnloadNow(), S_OK);
        hooks().clear_faults();
        hooks().unload_module();
        ASSERT_TRUE(hooks().load_module());
        ASSERT_EQ(hooks().module_lock_count(), 0);
    }
    void TearDown() override {
        hooks().clear_faults();
        EXPECT_EQ(hooks().module_lock_count(), 0);
    }
};

TEST_F(Faults, ClassObjectCreationFailsThenSucceedsLater) {
    hooks().arm_fault(PELK_FAULT_TASK_ALLOC, 0, 1);
    void *failed = reinterpret_cast<void *>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &failed), E_OUTOFMEMORY);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(hooks().module_lock_count(), 0);
    // Nothing was cached: the next call creates the class object.
    void *p = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &p), S_OK);
    EXPECT_EQ(hooks().module_lock_count(), 1);
    static_cast<IUnknown *>(p)->Release();
}

TEST_F(Faults, ObjectCreationFailuresLeaveTheLockCount) {
    IClassFactory *factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory)),
              S_OK);
    const LONG before = hooks().module_lock_count();
    hooks().arm_fault(PELK_FAULT_TASK_ALLOC, 0, 1);
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, &p), E_OUTOFMEMORY);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(hooks().module_lock_count(), before);
    // Objects hold no lock of their own: a failing lock initialisation
    // cannot touch their creation.
    hooks().arm_fault(PELK_FAULT_LOCK_INIT, 0, -1);
    IUnknown *object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&object)), S_OK);
    hooks().clear_faults();
    ASSERT_NE(object, nullptr);
    object->Release();
    EXPECT_EQ(hooks().module_lock_count(), before);
    p = reinterpret_cast<void *>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(hooks().module_lock_count(), before);
    factory->Release();
}

class DecodeFaults : public Faults {
protected:
    void SetUp() override {
        Faults::SetUp();
        ASSERT_EQ(session.open(), S_OK);
        sink = test_sink::create();
        ASSERT_EQ(session.decoder->SetLogger(sink), S_OK);
    }
    void TearDown() override {
        session.close();
        sink->Release();
        Faults::TearDown();
    }
    HRESULT decode(const bytes &stream) {
        sink->clear();
        result = untouched;
        const HRESULT hr = session.decoder->Decode(stream.empty() ? nullptr : stream.data(),
                                                   static_cast<std::uint32_t>(stream.size()), &result);
        if (hr == S_OK) SafeArrayDestroy(result);
        return hr;
    }
    host_session session;
    test_sink *sink = nullptr;
    SAFEARRAY *result = nullptr;
};

TEST_F(DecodeFaults, ResultArrayFailuresGiveEFailAndNull) {
    const bytes stream = encode_samples({2, 16, 245, 1000});
    for (pelk_fault_point point : {PELK_FAULT_SAFEARRAY_CREATE, PELK_FAULT_SAFEARRAY_ACCESS}) {
        hooks().arm_fault(point, 0, 1);
        EXPECT_EQ(decode(stream), E_FAIL) << point;
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(sink->lines(), (std::vector<std::string>{entry, "Progress: 50%", "Progress: 100%"}));
    }
    EXPECT_EQ(decode(stream), S_OK);
}

// The n-th line of a request cannot be allocated.
TEST_F(DecodeFaults, LinesThatCannotBeAllocated) {
    const struct {
        const char *name;
        bytes stream;
        int pass;  // lines delivered before the failing one
        HRESULT expected;
        std::vector<std::string> lines;
    } cases[] = {
        // The entry line is dropped and the request goes on.
        {"entry", encode_samples({1, 16, 245, 300}), 0, S_OK, {"Progress: 50%", "Progress: 100%"}},
        // A line inside the request ends it as an exception of another type.
        {"progress", encode_samples({1, 16, 245, 300}), 1, E_UNEXPECTED,
         {entry, "DecoderImpl.Decode: Unknown error"}},
        {"codec error", bytes{}, 1, E_UNEXPECTED, {entry, "DecoderImpl.Decode: Unknown error"}},
        // A line of a handler is dropped; the handler's result stands.
        {"description", bytes{}, 2, E_FAIL, {entry, "init_get_info: 4"}},
        {"unknown error", encode_samples({1, 16, 245, 300}), 1, E_UNEXPECTED, {entry}},
    };
    for (const auto &c : cases) {
        // The last case fails the progress line and then the handler's too.
        hooks().arm_fault(PELK_FAULT_BSTR_ALLOC, c.pass, std::string(c.name) == "unknown error" ? 2 : 1);
        EXPECT_EQ(decode(c.stream), c.expected) << c.name;
        if (c.expected != S_OK) {
            EXPECT_EQ(result, untouched) << c.name;
        }
        EXPECT_EQ(sink->lines(), c.lines) << c.name;
        hooks().clear_faults();
    }
}

TEST_F(DecodeFaults, DescriptionThatCannotBeConverted) {
    hooks().arm_fault(PELK_FAULT_TEXT_CONVERSION, 0, 1);  // retried with the asked size
    EXPECT_EQ(decode(bytes{}), E_FAIL);
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{entry, "init_get_info: 4", described}));

    hooks().arm_fault(PELK_FAULT_TEXT_CONVERSION, 0, -1);
    EXPECT_EQ(decode(bytes{}), E_FAIL);
    EXPECT_EQ(result, untouched);
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{entry, "init_get_info: 4"}));
}

TEST_F(Faults, DecodeBeforeAnySinkIsInstalled) {
    host_session session;
    ASSERT_EQ(session.open(), S_OK);
    bytes image;
    EXPECT_EQ(session.decode(encode_samples({2, 16, 245, 2000}), &image), S_OK);
    EXPECT_EQ(image.size(), 44u + 8000u);
    EXPECT_EQ(session.decode(bytes{}, &image), E_FAIL);
}

TEST_F(Faults, FailedLoadLeavesTheModuleOutOfService) {
    // The class table's lock is the module's only one.
    hooks().unload_module();
    hooks().arm_fault(PELK_FAULT_LOCK_INIT, 0, 1);
    EXPECT_FALSE(hooks().load_module());
    EXPECT_TRUE(hooks().module_init_failed());
    void *failed = reinterpret_cast<void *>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &failed), E_UNEXPECTED);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    hooks().unload_module();
    EXPECT_TRUE(hooks().load_module());
    EXPECT_FALSE(hooks().module_init_failed());
    void *p = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &p), S_OK);
    static_cast<IUnknown *>(p)->Release();
}

TEST_F(Faults, UnloadReleasesTheSinkAndTheClassObject) {
    test_sink *sink = test_sink::create();
    {
        host_session session;
        ASSERT_EQ(session.open(), S_OK);
        ASSERT_EQ(session.decoder->SetLogger(sink), S_OK);
    }
    EXPECT_EQ(sink->refs(), 2u);
    hooks().unload_module();
    EXPECT_EQ(sink->refs(), 1u);
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &p), E_UNEXPECTED);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(hooks().load_module());
    sink->Release();
}

}  // namespace
