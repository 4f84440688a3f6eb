/*
 * Turns a TTA stream held in memory into a WAV image in a byte SAFEARRAY. decode_request is the
 * way in: it checks the pointers, calls run_request and turns whatever that throws into an
 * HRESULT. run_request reads the stream's information first, writes the header from it, then
 * appends the decoded PCM chunk by chunk to a vector. make_result_array copies the vector into the
 * array at the end, so the caller gets a finished image or none.
 */
#include "decode.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "log.h"
#include "memory_source.h"
#include "tta/codec.h"

namespace pelk {
namespace {

// The array's element count and the RIFF sizes are 32-bit.
constexpr std::uint64_t max_image_bytes = 0xFFFFFFFFu;

// Stores the low 16 bits of v with the low byte first, as RIFF wants on any host: 0x1234 becomes
// the bytes 34 12.
void put_u16(std::uint8_t *p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t *p, std::uint32_t v) {
    put_u16(p, v);
    put_u16(p + 2, v >> 16);
}

void append(std::vector<std::uint8_t> &output, const std::uint8_t *bytes, std::size_t count) {
    // On 32-bit targets the vector's own limit lies below 4 GiB; beyond it
    // the buffer cannot grow either.
    const std::uint64_t limit = std::min<std::uint64_t>(max_image_bytes, output.max_size());
    // The sum is made in 64 bits, so it cannot wrap where size_t has 32. The bad_alloc ends as
    // E_OUTOFMEMORY in decode_request.
    if (output.size() + std::uint64_t{count} > limit) throw std::bad_alloc();
    output.insert(output.end(), bytes, bytes + count);
}

void append_wav_header(std::vector<std::uint8_t> &output, const TTA_info &info,
                       std::uint32_t sample_frame_bytes) {
    // run_request has already checked that this product plus 44 fits in 32 bits, so neither it nor
    // the + 36 below can wrap.
    const std::uint32_t data_bytes = info.sample_count * sample_frame_bytes;
    std::uint8_t h[wav_header_bytes];
    std::memcpy(h, "RIFF", 4);
    // A RIFF size counts what follows its own field: 36 more header bytes and the data. 1000
    // sample frames of 4 bytes give 4000 data bytes and 4036 here.
    put_u32(h + 4, data_bytes + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, info.channels);
    put_u32(h + 24, info.sample_rate);
    put_u32(h + 28, info.sample_rate * sample_frame_bytes);
    put_u16(h + 32, sample_frame_bytes);
    put_u16(h + 34, info.bits_per_sample);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_bytes);
    append(output, h, sizeof h);
}

// The finished image as a new unlocked array, or null when the array cannot
// be created or its data reached.
SAFEARRAY *make_result_array(const std::vector<std::uint8_t> &output) {
    if (output.size() > max_image_bytes) throw std::bad_alloc();
    // A null return from here on reaches the caller as E_FAIL, while the bad_alloc above becomes
    // E_OUTOFMEMORY.
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(output.size()));
    if (array == nullptr) return nullptr;
    void *elements = nullptr;
    const HRESULT access = SafeArrayAccessData(array, &elements);
    if (FAILED(access) || elements == nullptr) {
        // SafeArrayDestroy refuses a locked array, so an access that succeeded must be undone
        // first.
        if (SUCCEEDED(access)) SafeArrayUnaccessData(array);
        SafeArrayDestroy(array);
        return nullptr;
    }
    if (!output.empty()) std::memcpy(elements, output.data(), output.size());
    SafeArrayUnaccessData(array);
    return array;
}

SAFEARRAY *run_request(const std::uint8_t *data, std::uint32_t size) {
    std::vector<std::uint8_t> output;
    output.reserve(output_reserve_bytes);

    // The decoder keeps working through a pointer into source, so source is declared first and
    // destroyed last.
    memory_source source;
    init_memory_source(source, data, size);
    tta::tta_decoder decoder(&source.io_callback);

    TTA_info info{};
    try {
        decoder.init_get_info(&info, 0);
    } catch (const tta::tta_exception &e) {
        log_message(PELK_TEXT("init_get_info: %d"), static_cast<int>(e.code()));
        throw;
    }

    const std::uint32_t sample_frame_bytes = info.channels * tta_sample_bytes(info.bits_per_sample);
    // An image that cannot be represented is refused up front, as an output
    // buffer that cannot grow would be.
    if (wav_header_bytes + std::uint64_t{info.sample_count} * sample_frame_bytes >
        max_image_bytes) {
        // With 4-byte sample frames, 1073741812 of them still pass; one more would make the image
        // 4294967296 bytes long.
        throw std::bad_alloc();
    }
    const std::uint32_t pcm_bytes = sample_frame_bytes * pcm_frames_per_call;
    // 4 spare bytes take the decoder's 4-byte store of the last 3-byte sample.
    std::unique_ptr<std::uint8_t[]> pcm_area(new std::uint8_t[pcm_bytes + 4]);

    append_wav_header(output, info, sample_frame_bytes);

    try {
        for (;;) {
            std::int32_t frames = decoder.process_stream(pcm_area.get(), pcm_bytes, report_progress);
            if (frames <= 0) break;
            // The count is in sample frames, not bytes. The cap keeps append from reading past
            // pcm_area.
            if (static_cast<std::uint32_t>(frames) > pcm_frames_per_call) frames = pcm_frames_per_call;
            append(output, pcm_area.get(),
                   static_cast<std::size_t>(frames) * sample_frame_bytes);
        }
    } catch (const tta::tta_exception &e) {
        log_message(PELK_TEXT("process_stream: %d"), static_cast<int>(e.code()));
        throw;
    }

    return make_result_array(output);
}

}  // namespace

HRESULT decode_request(const std::uint8_t *data, std::uint32_t size, SAFEARRAY **result) {
    // Lines that cannot be delivered never stop a request nor escape it.
    try {
        log_message(PELK_TEXT("DecoderImpl.Decode"));
    } catch (...) {
    }
    if (result == nullptr) return E_POINTER;
    // Null data with size 0 passes as an empty stream; memory_read then returns 0 without touching
    // the pointer.
    if (data == nullptr && size != 0) return E_POINTER;

    SAFEARRAY *array = nullptr;
    try {
        // *result is written only when run_request returns. After an exception the caller's
        // variable keeps its old value; when the array could not be made it becomes null.
        array = run_request(data, size);
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler must come first or running out of
        // memory would be reported as E_FAIL.
        return E_OUTOFMEMORY;
    } catch (const std::exception &e) {
        // Converting the text and logging it can both throw, and neither may replace the E_FAIL
        // below.
        try {
            const wide_text description(e.what());
            log_message(PELK_TEXT("DecoderImpl.Decode: %s"), description.get());
        } catch (...) {
        }
        return E_FAIL;
    } catch (...) {
        try {
            log_message(PELK_TEXT("DecoderImpl.Decode: Unknown error"));
        } catch (...) {
        }
        return E_UNEXPECTED;
    }
    *result = array;
    return array != nullptr ? S_OK : E_FAIL;
}

}  // namespace pelk
