// The in-process server as a host meets it: class object identity and
// caching, object creation, reference counts, LockServer, DllCanUnloadNow
// and SetLogger.
#include <gtest/gtest.h>

#include "component_support.h"

namespace {

using component_test::host_session;
using component_test::test_sink;

void *const garbage = reinterpret_cast<void *>(0x1234);

IClassFactory *get_factory() {
    void *p = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, &p), S_OK);
    return static_cast<IClassFactory *>(p);
}

class Server : public ::testing::Test {
protected:
    // Every test leaves the module unlocked.
    void SetUp() override { ASSERT_EQ(DllCanUnloadNow(), S_OK); }
    void TearDown() override { EXPECT_EQ(DllCanUnloadNow(), S_OK); }
};

TEST_F(Server, ClassObjectIsCachedAndLocksTheModuleWhileHeld) {
    IClassFactory *first = get_factory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    IClassFactory *second = get_factory();
    EXPECT_EQ(second, first);
    void *unknown = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<void *>(first));
    void *again = nullptr;
    EXPECT_EQ(first->QueryInterface(IID_IUnknown, &again), S_OK);
    EXPECT_EQ(again, unknown);

    // The table's reference plus four of ours.
    EXPECT_EQ(first->AddRef(), 6u);
    EXPECT_EQ(first->Release(), 5u);
    static_cast<IUnknown *>(again)->Release();
    static_cast<IUnknown *>(unknown)->Release();
    second->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(first->Release(), 1u);  // only the table holds it now
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Still the same object afterwards.
    IClassFactory *later = get_factory();
    EXPECT_EQ(later, first);
    later->Release();
}

TEST_F(Server, DllGetClassObjectRefusals) {
    CLSID other = CLSID_DecoderImpl;
    other.Data4[7] ^= 1;  // all 16 bytes count
    void *p = garbage;
    EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = garbage;
    EXPECT_EQ(DllGetClassObject(IID_IDecoder, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IClassFactory, nullptr), E_POINTER);

    // An interface the class object lacks: refused, the object stays cached
    // and the module unlocked.
    IClassFactory *before = get_factory();
    p = garbage;
    EXPECT_EQ(DllGetClassObject(CLSID_DecoderImpl, IID_IDecoder, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    before->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory *after = get_factory();
    EXPECT_EQ(after, before);
    after->Release();
}

TEST_F(Server, CreateInstanceGivesOneCountedObject) {
    IClassFactory *factory = get_factory();
    factory->Release();  // an object alone keeps the module locked
    IDecoder *decoder = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder)),
              S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(decoder->AddRef(), 2u);

    void *as_unknown = nullptr;
    void *as_decoder = nullptr;
    EXPECT_EQ(decoder->QueryInterface(IID_IUnknown, &as_unknown), S_OK);
    EXPECT_EQ(decoder->QueryInterface(IID_IDecoder, &as_decoder), S_OK);
    EXPECT_EQ(as_unknown, as_decoder);
    EXPECT_EQ(as_unknown, static_cast<void *>(decoder));
    EXPECT_EQ(decoder->AddRef(), 5u);
    void *p = garbage;
    EXPECT_EQ(decoder->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(decoder->QueryInterface(IID_IDecoder, nullptr), E_POINTER);

    for (ULONG expected = 4; expected >= 1; --expected) EXPECT_EQ(decoder->Release(), expected);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(decoder->Release(), 0u);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A second object is a new object.
    IUnknown *one = nullptr;
    IUnknown *two = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&one)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&two)), S_OK);
    EXPECT_NE(one, two);
    one->Release();
    two->Release();
}

TEST_F(Server, CreateInstanceRefusals) {
    IClassFactory *factory = get_factory();
    IUnknown *outer = test_sink::create();
    struct refusal {
        IUnknown *outer;
        const IID *iid;
        HRESULT expected;
    };
    const refusal cases[] = {
        {outer, &IID_IUnknown, CLASS_E_NOAGGREGATION},
        {outer, &IID_IDecoder, CLASS_E_NOAGGREGATION},
        {outer, &IID_IClassFactory, CLASS_E_NOAGGREGATION},
        {nullptr, &IID_IClassFactory, E_NOINTERFACE},
        {nullptr, &CLSID_DecoderImpl, E_NOINTERFACE},
    };
    for (const refusal &c : cases) {
        void *p = garbage;
        EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &p), c.expected);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDecoder, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);
    outer->Release();
    // No refused object is left alive: only our hold on the class object
    // keeps the module.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    factory->Release();
}

TEST_F(Server, LockServerBalance) {
    IClassFactory *factory = get_factory();
    factory->Release();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Unbalanced: the count goes negative, which also keeps the module.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
}

TEST_F(Server, SetLoggerHoldsOneReferenceToTheCurrentSink) {
    std::vector<std::string> events;
    test_sink *a = test_sink::create(S_OK, &events, "A");
    test_sink *b = test_sink::create(S_OK, &events, "B");
    host_session one, two;
    ASSERT_EQ(one.open(), S_OK);
    ASSERT_EQ(two.open(), S_OK);

    EXPECT_EQ(one.decoder->SetLogger(nullptr), E_INVALIDARG);
    EXPECT_EQ(one.decoder->SetLogger(a), S_OK);
    EXPECT_EQ(a->refs(), 2u);
    EXPECT_EQ(two.decoder->SetLogger(a), S_OK);  // already installed: untouched
    EXPECT_EQ(a->refs(), 2u);
    EXPECT_EQ(one.decoder->SetLogger(nullptr), E_INVALIDARG);
    EXPECT_EQ(a->refs(), 2u);  // null leaves the sink installed

    // The sink is process-wide: a line from another object reaches it.
    component_test::bytes image;
    EXPECT_EQ(two.decode(component_test::empty_stream(2, 16, 44100), &image),
              S_OK);
    EXPECT_EQ(a->lines(), std::vector<std::string>{"DecoderImpl.Decode"});

    events.clear();
    EXPECT_EQ(two.decoder->SetLogger(b), S_OK);
    EXPECT_EQ(events, (std::vector<std::string>{"B+", "A-"}));
    EXPECT_EQ(a->refs(), 1u);
    EXPECT_EQ(b->refs(), 2u);
    EXPECT_EQ(a->query_calls.load(), 0);  // never asked for an interface
    // The component keeps b until it is unloaded, after this test.
    a->forget_events();
    b->forget_events();
    a->Release();
    b->Release();
}

}  // namespace
