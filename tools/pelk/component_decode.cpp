/*
 * Decodes a TTA stream by handing it whole to a COM-style component loaded with dlopen, and writes
 * out the WAV image that comes back. The input is read into one buffer, the library's class
 * factory makes a decoder, and the decoder returns a SAFEARRAY whose bytes go to the output file.
 * Log lines gathered on the way are reported only when the decode fails. Interface pointers have
 * to be released before the library is asked whether it can be unloaded, which the scopes and the
 * order of declarations see to.
 */
#include "component_decode.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <pelk/pelk_native.h>
#include <tta/tta.hpp>

#include "input_stream.h"
#include "output_file.h"
#include "report.h"

namespace pelk {
namespace {

// Keeps the component's log lines; shown when a request fails.
class LogCollector : public ILogSink {
public:
    // Hands out IUnknown alone, adding the reference that COM expects the caller to release; for
    // other ids *ppv is cleared, so the caller is not left with a stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Reaching zero deletes nothing: the one sink made by collector() is never freed, and the
    // count serves only as the return value.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        std::string text;
        // A BSTR carries its own length, so no terminator is looked for; a null one is an empty
        // string and gives an empty line.
        const UINT n = line ? SysStringLen(line) : 0;
        // Each character outside ASCII becomes one '?', so the stored text is plain ASCII, though
        // it may still hold control characters.
        for (UINT i = 0; i < n; ++i) text.push_back(line[i] < 0x80 ? static_cast<char>(line[i]) : '?');
        lines.push_back(text);
        return S_OK;
    }
    std::vector<std::string> lines;

private:
    ULONG references_ = 1;
};

// The component keeps its sink until it is unloaded, so the sink lives as
// long as the program.
LogCollector &collector() {
    static LogCollector *sink = new LogCollector;
    return *sink;
}

// E_FAIL comes out as 0x80004005: ten characters and the terminator, which fit the 16 bytes.
std::string hresult_text(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The loaded library, closed at the end of the request once it agrees.
class Library {
public:
    explicit Library(const std::string &path) {
        // The versioned name: a runtime install has no unversioned one.
        const std::string name = path.empty() ? PELK_NATIVE_LIBRARY_NAME : path;
        // RTLD_NOW resolves every symbol here, so an incomplete library fails at loading and not
        // in the middle of a decode; RTLD_LOCAL keeps its symbols out of other libraries' lookups.
        handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // dlerror clears its message once read, so it is called a single time and the result
            // kept.
            const char *why = dlerror();
            throw Failure("cannot load the component " + name + ": " + (why ? why : "unknown error") +
                          (path.empty() ? " (name it with --component-library PATH)" : ""));
        }
        get_class_object = reinterpret_cast<PelkDllGetClassObject>(dlsym(handle_, "DllGetClassObject"));
        can_unload_now = reinterpret_cast<PelkDllCanUnloadNow>(dlsym(handle_, "DllCanUnloadNow"));
        if (!get_class_object || !can_unload_now) {
            // The destructor does not run when a constructor throws, so the handle has to be
            // closed here.
            dlclose(handle_);
            throw Failure(name + " is not the PelkNative component (its entry points are missing)");
        }
    }
    // Any answer but S_OK means that the component's code is still needed, and the library then
    // stays loaded. Both pointers are set by now, as the constructor throws otherwise.
    ~Library() {
        if (can_unload_now() == S_OK) dlclose(handle_);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    PelkDllGetClassObject get_class_object = nullptr;
    PelkDllCanUnloadNow can_unload_now = nullptr;

private:
    void *handle_ = nullptr;
};

// Owns one reference, filled in by passing &p to a call. It is given back when the scope ends, on
// a throw too; a call that left p null costs nothing.
template <typename T>
struct Released {
    T *p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// Whether the library finds the stream in memory password-protected.
bool protected_stream(const std::vector<std::uint8_t> &data) {
    // Only chooses the hint in a failure message, so a stream that the reader refuses simply
    // counts as not protected.
    try {
        return tta::reader(data.data(), data.size()).info().keyed != 0;
    } catch (const tta::error &) {
        return false;
    }
}

// The bytes a WAV image says it holds (its RIFF size and the 8 bytes before
// it); 0 when it is too short to say.
std::uint64_t declared_image_bytes(const std::uint8_t *image, std::size_t size) {
    if (size < 8) return 0;
    // Bytes 24 10 00 00 (hex) at offset 4 are 4132, which gives 4140. The sum is 64-bit because of
    // 8ull, so a size field of 0xFFFFFFFF does not wrap.
    return 8ull + (std::uint32_t{image[4]} | std::uint32_t{image[5]} << 8 | std::uint32_t{image[6]} << 16 |
                   std::uint32_t{image[7]} << 24);
}

}  // namespace

// Returns false when the image is shorter than its header declares; the output is committed and
// counted in the summary even so. The other failures found here are thrown before the commit.
bool decode_via_component(const std::string &input, const std::string &target, const std::string &library, bool force,
                          Summary &summary) {
    const std::string name = display_name(input);
    // The component takes the whole stream in memory, up to 4 GiB.
    InputStream in(input);
    std::vector<std::uint8_t> data;
    if (in.size()) {
        // Decode takes the length as 32 bits; a larger size would be cut by the cast in that call.
        if (in.size() > 0xFFFFFFFFull) throw Failure("is larger than the 4 GiB the component can take");
        data.resize(static_cast<std::size_t>(in.size()));
        // The second resize trims the buffer to what was really read, in case the input ended
        // early.
        data.resize(in.read(data.data(), data.size()));
    } else {
        // With no size to go by, the input comes in 64 KiB chunks, and the limit is tested before
        // each one is added.
        std::uint8_t chunk[1 << 16];
        for (std::size_t n; (n = in.read(chunk, sizeof chunk)) > 0;) {
            if (std::uint64_t{data.size()} + n > 0xFFFFFFFFull) throw Failure("is larger than the 4 GiB the component can take");
            data.insert(data.end(), chunk, chunk + n);
        }
    }

    OutputFile out(target, force, false, input == "-" ? nullptr : &in.identity());
    Library lib(library);
    LogCollector &log = collector();
    // The sink is shared by all calls, so lines left from an earlier input must not show up under
    // this name.
    log.lines.clear();
    SAFEARRAY *image = nullptr;
    HRESULT hr;
    {
        // The block ends before lib is destroyed, so decoder and then factory are released by the
        // time can_unload_now is asked. The image is a separate array and outlives them.
        Released<IClassFactory> factory;
        hr = lib.get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory.p));
        if (FAILED(hr)) throw Failure("the component offers no decoder class (" + hresult_text(hr) + ")");
        Released<IDecoder> decoder;
        hr = factory.p->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder.p));
        if (FAILED(hr)) throw Failure("the component could not create a decoder (" + hresult_text(hr) + ")");
        decoder.p->SetLogger(&log);
        hr = decoder.p->Decode(data.data(), static_cast<std::uint32_t>(data.size()), &image);
    }
    // A success code without an image counts as a failure too.
    if (FAILED(hr) || !image) {
        for (const std::string &line : log.lines) report_error(name, "component: " + line);
        throw Failure("the component could not decode the stream (" + hresult_text(hr) + ")" +
                      (protected_stream(data) ? ": it is password-protected, and --via-component takes no password"
                                              : ""));
    }
    void *bytes = nullptr;
    // Access locks the array, and SafeArrayDestroy refuses a locked one, so each path after this
    // must unaccess before it destroys.
    if (FAILED(SafeArrayAccessData(image, &bytes))) {
        SafeArrayDestroy(image);
        throw Failure("the component's result cannot be read");
    }
    const std::size_t size = image->rgsabound[0].cElements;
    try {
        out.write(bytes, size);
    } catch (...) {
        SafeArrayUnaccessData(image);
        SafeArrayDestroy(image);
        throw;
    }
    // The component ends its image early when the stream is damaged past
    // what it can silence; the header still states the whole length.
    const std::uint64_t declared = declared_image_bytes(static_cast<const std::uint8_t *>(bytes), size);
    // The declared size is read before this line because bytes points into the array and may not
    // be used after it.
    SafeArrayUnaccessData(image);
    SafeArrayDestroy(image);
    out.commit();
    // An image of 900044 bytes whose header declares 1000044 is reported as 100000 short. A longer
    // image passes without a warning.
    if (size < declared) {
        report_warning(name, "the component's WAV image is " + std::to_string(declared - size) +
                                 " bytes shorter than its header declares: the stream is damaged ('pelk test' "
                                 "names the frames)");
        summary.in_bytes += double(data.size());
        summary.out_bytes += double(size);
        return false;
    }
    summary.in_bytes += double(data.size());
    summary.out_bytes += double(size);
    report_note(name + " -> " + display_name(target, true) + ": WAV image of " + format_bytes(double(size)) +
                " from the component");
    return true;
}

}  // namespace pelk
