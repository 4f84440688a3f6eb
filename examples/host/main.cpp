// A minimal COM host of PelkNative: loads the library at run time, follows
// the host calling order, decodes a TTA file to a WAV file and prints the
// component's log lines to stderr.
//
// usage: pelk_host [--library PATH] INPUT.tta OUTPUT.wav
#include <pelk/pelk_native.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// UTF-16 to UTF-8 for the terminal.
std::string to_utf8(const WCHAR *text, UINT length) {
    std::string out;
    for (UINT i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The log sink: a counted object that prints every line to stderr.
class StderrSink final : public ILogSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        std::fprintf(stderr, "%s\n", to_utf8(line, SysStringLen(line)).c_str());
        return S_OK;
    }

private:
    ~StderrSink() = default;
    std::atomic<ULONG> refs_{1};
};

int fail(const char *what, HRESULT hr) {
    std::fprintf(stderr, "pelk_host: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
    return 1;
}

int run(const char *library, const char *input, const char *output) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "pelk_host: cannot read %s\n", input);
        return 2;
    }
    const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (stream.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "pelk_host: %s is too large\n", input);
        return 2;
    }

    // Load the library and find its entry points.
    void *module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "pelk_host: cannot load %s: %s\n", library, dlerror());
        return 2;
    }
    auto get_class_object = reinterpret_cast<PelkDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    auto can_unload_now = reinterpret_cast<PelkDllCanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
    if (get_class_object == nullptr || can_unload_now == nullptr) {
        std::fprintf(stderr, "pelk_host: %s is not a COM server\n", library);
        dlclose(module);
        return 2;
    }

    int status = 0;
    IClassFactory *factory = nullptr;
    IDecoder *decoder = nullptr;
    StderrSink *sink = new StderrSink;
    HRESULT hr = get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(hr)) {
        status = fail("DllGetClassObject", hr);
    } else if (FAILED(hr = factory->CreateInstance(nullptr, IID_IDecoder,
                                                   reinterpret_cast<void **>(&decoder)))) {
        status = fail("CreateInstance", hr);
    } else if (FAILED(hr = decoder->SetLogger(sink))) {
        status = fail("SetLogger", hr);
    } else {
        SAFEARRAY *image = nullptr;
        hr = decoder->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &image);
        if (hr != S_OK) {
            status = fail("Decode", hr);
        } else {
            void *bytes = nullptr;
            std::ofstream out(output, std::ios::binary);
            if (SUCCEEDED(SafeArrayAccessData(image, &bytes))) {
                out.write(static_cast<const char *>(bytes), image->rgsabound[0].cElements);
                SafeArrayUnaccessData(image);
            }
            if (!out) {
                std::fprintf(stderr, "pelk_host: cannot write %s\n", output);
                status = 2;
            }
            SafeArrayDestroy(image);
        }
    }
    // Release the object and the class object, then unload when allowed.
    if (decoder != nullptr) decoder->Release();
    if (factory != nullptr) factory->Release();
    if (can_unload_now() == S_OK) dlclose(module);  // also releases the sink
    sink->Release();
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    const char *library = PELK_LIBRARY_NAME;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--library") == 0) {
        library = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--library PATH] INPUT.tta OUTPUT.wav\n", argv[0]);
        return 2;
    }
    return run(library, argv[first], argv[first + 1]);
}
