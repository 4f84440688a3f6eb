/*
 * Serves decoder objects to COM clients from inside the module. DllGetClassObject finds the CLSID
 * in class_table, creates the class object on first use and caches it; CreateInstance on that
 * object then reaches create_decoder, whose objects pass Decode and SetLogger on to the decoding
 * and logging code. Living decoders, outside holders of the class object and LockServer calls
 * share one module count, which decides whether the module may unload. init_class_table must
 * succeed before requests are served, and term_class_table ends the service.
 */
#include "server.h"

#include <atomic>
#include <new>
#include <utility>

#include "decode.h"
#include "log.h"
#include "module.h"

namespace pelk {
namespace {

// The class object is not tied to one class: create_factory is given an instance_creator from the
// table and stores it for CreateInstance.
typedef HRESULT (*instance_creator)(IUnknown *outer, REFIID riid, void **ppv);
typedef HRESULT (*class_object_creator)(instance_creator create, REFIID riid, void **ppv);

// Objects live in task memory so that an allocation failure is a null
// result, never an exception.
template <class T, class... Args>
T *allocate_object(Args &&...args) {
    void *memory = CoTaskMemAlloc(sizeof(T));
    if (memory == nullptr) return nullptr;
    // The object is built in raw task memory, so it must end through its class's destroy, never
    // through delete.
    return new (memory) T(std::forward<Args>(args)...);
}

// An object starts with a count of 0 and gets its first reference from the QueryInterface in
// create_decoder. It holds one module lock from its constructor until destroy.
class DecoderImpl final : public IDecoder {
public:
    DecoderImpl() { lock_module(); }

    // Reached from Release at 0, and from create_decoder for an object that never got a reference.
    // The destructor is called by hand because the memory came from CoTaskMemAlloc.
    static void destroy(DecoderImpl *object) {
        // Stray reference calls during destruction cannot reach 0 again.
        object->ref_count_ = static_cast<LONG>(0xC0000001u);
        unlock_module();
        object->~DecoderImpl();
        CoTaskMemFree(object);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown *>(this);
        } else if (IsEqualGUID(riid, IID_IDecoder)) {
            *ppv = static_cast<IDecoder *>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&ref_count_));
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = InterlockedDecrement(&ref_count_);
        // destroy frees the object, so after it only the local count may be used.
        if (count == 0) destroy(this);
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE SetLogger(ILogSink *sink) override {
        // set_logger calls into the sinks' own AddRef and Release; no exception from them may
        // cross the COM interface.
        try {
            return set_logger(sink);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    HRESULT STDMETHODCALLTYPE Decode(const std::uint8_t *data, std::uint32_t size,
                                     SAFEARRAY **result) override {
        return decode_request(data, size, result);
    }

private:
    ~DecoderImpl() = default;

    LONG volatile ref_count_ = 0;
};

HRESULT create_decoder(IUnknown *outer, REFIID riid, void **ppv) {
    if (outer != nullptr) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    DecoderImpl *object = allocate_object<DecoderImpl>();
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    if (hr != S_OK) {
        // A failed QueryInterface leaves the count at 0. Release would take it to -1 and never
        // free the object, so it is destroyed directly.
        DecoderImpl::destroy(object);
        return hr;
    }
    return S_OK;
}

class DecoderImplFactory final : public IClassFactory {
public:
    explicit DecoderImplFactory(instance_creator create) : create_(create) {}

    static void destroy(DecoderImplFactory *factory) {
        factory->~DecoderImplFactory();
        CoTaskMemFree(factory);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown *>(this);
        } else if (IsEqualGUID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory *>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // The class table holds the first reference; any further holder keeps
    // the module loaded.
    ULONG STDMETHODCALLTYPE AddRef() override {
        const LONG count = InterlockedIncrement(&ref_count_);
        // The table's own reference makes the count 1 and locks nothing. The first outside holder
        // makes it 2 and locks the module, a second makes it 3 without another lock, and only the
        // step back to 1 in Release unlocks.
        if (count == 2) lock_module();
        return static_cast<ULONG>(count);
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG count = InterlockedDecrement(&ref_count_);
        if (count == 0) {
            destroy(this);
        } else if (count == 1) {
            unlock_module();
        }
        return static_cast<ULONG>(count);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // COM lets an aggregating caller ask only for IUnknown. A request that passes this test
        // still fails in create_decoder, which refuses every outer object.
        if (outer != nullptr && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return create_(outer, riid, ppv);
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // The count is shared with living objects, so each LockServer(FALSE) must match an earlier
        // LockServer(TRUE).
        if (lock) {
            lock_module();
        } else {
            unlock_module();
        }
        return S_OK;
    }

private:
    ~DecoderImplFactory() = default;

    LONG volatile ref_count_ = 0;
    instance_creator create_;
};

HRESULT create_factory(instance_creator create, REFIID riid, void **ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    DecoderImplFactory *factory = allocate_object<DecoderImplFactory>(create);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    if (FAILED(hr)) DecoderImplFactory::destroy(factory);
    return hr;
}

// Ties a CLSID to the function that makes its class object and the one that makes its instances.
struct class_entry {
    const CLSID *clsid;
    class_object_creator create_class_object;
    instance_creator create_instance;
    // The class object once created; the table owns one reference.
    std::atomic<IUnknown *> class_object_cache;
};

// Every member has a constant initialiser, so the table is ready before any
// code runs, the load notification included.
struct class_table_state {
    CRITICAL_SECTION lock{};  // serialises the first creation of a class object
    bool lock_ready = false;
    HINSTANCE module = nullptr;
    std::atomic<bool> in_service{false};
    class_entry entries[1] = {
        {&CLSID_DecoderImpl, create_factory, create_decoder, {nullptr}}};
};

class_table_state class_table;

}  // namespace

bool init_class_table(HINSTANCE module) {
    class_table.module = module;
    class_table.lock_ready = InitializeCriticalSectionAndSpinCount(&class_table.lock, 0) != FALSE;
    // Service depends on the lock, so DllGetClassObject never enters a critical section that was
    // not initialised.
    class_table.in_service.store(class_table.lock_ready);
    return class_table.lock_ready;
}

void stop_class_table_service() { class_table.in_service.store(false); }

void term_class_table() {
    // New requests are turned away first, before the lock and the class objects go. Nothing here
    // waits for a request already under way, so none may be running.
    class_table.in_service.store(false);
    // The flag keeps the section from being deleted twice, or at all when its initialisation
    // failed, as on a detach after a failed attach.
    if (class_table.lock_ready) {
        DeleteCriticalSection(&class_table.lock);
        class_table.lock_ready = false;
    }
    for (class_entry &entry : class_table.entries) {
        // The slot is emptied before the table's reference is given up. A class object without
        // outside holders is destroyed by this Release.
        IUnknown *cached = entry.class_object_cache.exchange(nullptr);
        if (cached != nullptr) cached->Release();
    }
}

}  // namespace pelk

extern "C" PELK_NATIVE_API HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                       void **ppv) {
    using pelk::class_table;
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!class_table.in_service.load()) return E_UNEXPECTED;

    pelk::class_entry *entry = nullptr;
    for (pelk::class_entry &candidate : class_table.entries) {
        if (IsEqualGUID(*candidate.clsid, rclsid)) entry = &candidate;
    }
    if (entry == nullptr) return CLASS_E_CLASSNOTAVAILABLE;

    HRESULT hr = S_OK;
    // Once the class object is cached, no lock is needed. This acquire pairs with the release
    // store below, so a thread that sees the pointer also sees the finished object.
    if (entry->class_object_cache.load(std::memory_order_acquire) == nullptr) {
        EnterCriticalSection(&class_table.lock);
        // Another thread may have created the object while this one waited for the lock; without
        // the second look it would be made twice and one would leak.
        if (entry->class_object_cache.load(std::memory_order_relaxed) == nullptr) {
            void *created = nullptr;
            // The IUnknown reference returned here, the first one, becomes the table's own and is
            // not released until term_class_table.
            hr = entry->create_class_object(entry->create_instance, IID_IUnknown, &created);
            if (SUCCEEDED(hr)) {
                entry->class_object_cache.store(static_cast<IUnknown *>(created),
                                                std::memory_order_release);
            }
        }
        LeaveCriticalSection(&class_table.lock);
    }
    IUnknown *cached = entry->class_object_cache.load(std::memory_order_acquire);
    // The caller's reference comes from this QueryInterface. If creation failed, cached is null
    // and hr still holds the reason.
    if (cached != nullptr) hr = cached->QueryInterface(riid, ppv);
    // S_OK must not reach the caller together with a null pointer.
    if (*ppv == nullptr && hr == S_OK) return CLASS_E_CLASSNOTAVAILABLE;
    return hr;
}
