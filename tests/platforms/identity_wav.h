// WAV images for the identity program, made the way a host makes them: the
// component loaded at run time, its class object, one DecoderImpl, Decode.
#ifndef PELK_TESTS_IDENTITY_WAV_H
#define PELK_TESTS_IDENTITY_WAV_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../component/component_support.h"
#include "host_module.h"

class WavDecoder {
public:
    // Goes from module to class object to decoder and stops at the first failure, leaving the
    // reason in error_ and decoder_ null. Callers check ready() before decode, which uses decoder_
    // without a test.
    WavDecoder() : module_(PELK_NATIVE_MODULE_PATH) {
        if (!module_.loaded()) {
            error_ = module_.error();
            return;
        }
        auto get_class_object = module_.symbol<PelkDllGetClassObject>("DllGetClassObject");
        if (!get_class_object) {
            error_ = "no DllGetClassObject";
            return;
        }
        IClassFactory *factory = nullptr;
        HRESULT hr = get_class_object(CLSID_DecoderImpl, IID_IClassFactory,
                                      reinterpret_cast<void **>(&factory));
        if (FAILED(hr) || !factory) {
            error_ = "DllGetClassObject: " + hex(hr);
            return;
        }
        hr = factory->CreateInstance(nullptr, IID_IDecoder, reinterpret_cast<void **>(&decoder_));
        // The factory has done its work whether or not it made an object, so it is released before
        // the result is looked at.
        factory->Release();
        if (FAILED(hr) || !decoder_) {
            error_ = "CreateInstance: " + hex(hr);
            decoder_ = nullptr;
            return;
        }
        decoder_->SetLogger(sink_);
    }
    WavDecoder(const WavDecoder &) = delete;
    WavDecoder &operator=(const WavDecoder &) = delete;
    // Both objects are released in the body; module_ is destroyed after it, so the library is
    // still loaded while its decoder's Release runs.
    ~WavDecoder() {
        if (decoder_) decoder_->Release();
        sink_->Release();
    }

    bool ready() const { return decoder_ != nullptr; }
    const std::string &error() const { return error_; }

    // On success image holds a copy of the returned bytes. On failure image is left as it was and
    // why gets the HRESULT, followed by the lines logged during this call.
    bool decode(const std::vector<std::uint8_t> &stream, std::vector<std::uint8_t> &image,
                std::string &why) {
        // Drops the lines of earlier calls, which would otherwise appear in why.
        sink_->clear();
        SAFEARRAY *array = nullptr;
        const HRESULT hr = decoder_->Decode(stream.data(), static_cast<std::uint32_t>(stream.size()), &array);
        if (FAILED(hr) || !array) {
            why = hex(hr);
            for (const std::string &line : sink_->lines()) why += " | " + line;
            return false;
        }
        void *data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) {
            why = "array data not reachable";
            SafeArrayDestroy(array);
            return false;
        }
        // The array is read as one dimension of bytes, so its element count is the image size.
        const std::size_t n = array->rgsabound[0].cElements;
        image.assign(static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + n);
        // Ends the access before the destroy, which refuses an array that is still locked.
        SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
        return true;
    }

private:
    static std::string hex(HRESULT hr) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
        return text;
    }

    pelk_host::Module module_;
    // Created before the constructor's body runs, so the destructor has a sink to release even
    // after an early return.
    component_test::test_sink *sink_ = component_test::test_sink::create();
    IDecoder *decoder_ = nullptr;
    std::string error_;
};

#endif  // PELK_TESTS_IDENTITY_WAV_H
