// A COM host built against the installed package: loads the installed
// component by its versioned name, decodes a stream made with the installed
// codec and checks the WAV image. Prints "component host ok".
#include <pelk/pelk_native.h>
#include <tta/codec.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "memory_stream.h"

namespace {

// Makes a stream in memory with the codec, then loads the component with dlopen and goes from
// DllGetClassObject to a class factory, to a decoder, to a SAFEARRAY holding the WAV image. Each
// step needs the pointer from the one before, so the first failure prints its cause and ends the
// program with 1. The image must be a 44-byte header followed by the exact PCM bytes that were
// encoded.
int fail(const char *what, HRESULT hr) {
    std::printf("%s: 0x%08X\n", what, static_cast<unsigned>(hr));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::puts("usage: host LIBDIR");
        return 2;
    }
    const std::uint32_t samples = 20000;
    std::vector<std::uint8_t> pcm(samples * 2);
    // Only low bytes are set, so samples stay within 0 to 255; the product wraps, as i = 37 gives
    // 259, stored as 3.
    for (std::uint32_t i = 0; i < samples; ++i) pcm[2 * i] = static_cast<std::uint8_t>(i * 7);
    // No read callback is given, since this record is only encoded into; the component gets the
    // finished bytes directly.
    Memory stream{{nullptr, memory_write, memory_seek}, {}, 0};
    tta::tta_encoder encoder(&stream.io);
    TTA_info info{1, 1, 16, 44100, samples};
    encoder.init_set_info(&info, 0);
    encoder.process_stream(pcm.data(), static_cast<std::uint32_t>(pcm.size()));
    encoder.finalize();

    const std::string path = std::string(argv[1]) + "/" + PELK_NATIVE_LIBRARY_NAME;
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("cannot load %s: %s\n", path.c_str(), dlerror());
        return 1;
    }
    auto get_class_object = reinterpret_cast<PelkDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    if (get_class_object == nullptr) {
        std::puts("no DllGetClassObject");
        return 1;
    }
    IClassFactory *factory = nullptr;
    IDecoder *decoder = nullptr;
    HRESULT hr = get_class_object(CLSID_DecoderImpl, IID_IClassFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(hr)) return fail("DllGetClassObject", hr);
    hr = factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder));
    if (FAILED(hr)) return fail("CreateInstance", hr);
    SAFEARRAY *image = nullptr;
    hr = decoder->Decode(stream.bytes.data(), static_cast<std::uint32_t>(stream.bytes.size()), &image);
    // Stricter than FAILED: a success code other than S_OK is refused too.
    if (hr != S_OK) return fail("Decode", hr);
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(image, &data))) return fail("SafeArrayAccessData", E_FAIL);
    const auto *wav = static_cast<const std::uint8_t *>(data);
    // 20000 samples make 40000 bytes, so the array must have 40044 elements. The verdict is taken
    // now because wav points into the array, which is destroyed below.
    const bool good = image->rgsabound[0].cElements == 44 + pcm.size() && std::memcmp(wav, "RIFF", 4) == 0 &&
                      std::memcmp(wav + 44, pcm.data(), pcm.size()) == 0;
    // Access locks the array, and a locked array cannot be destroyed, so this comes first.
    SafeArrayUnaccessData(image);
    SafeArrayDestroy(image);
    decoder->Release();
    factory->Release();
    if (!good) {
        std::puts("the WAV image differs");
        return 1;
    }
    std::puts("component host ok");
    return 0;
}
