/*
 * Keeps one log sink for the process and hands it formatted lines as BSTRs. set_logger and
 * release_log_sink swap the pointer atomically, and the one that takes a sink out of the slot
 * releases it. log_message formats before it looks for a sink, so a formatting error is returned
 * even when none is installed. wide_text prepares narrow texts for its wide %s.
 */
#include "log.h"

#include <atomic>
#include <climits>
#include <cstring>

namespace pelk {
namespace {

// Holds one reference to the installed sink. Read without a lock by every
// request; the host installs the sink while no request runs.
std::atomic<ILogSink *> log_sink{nullptr};

// Frees the line however log_message is left, also when the sink's Log throws.
struct bstr_holder {
    BSTR text;
    ~bstr_holder() { SysFreeString(text); }
};

}  // namespace

HRESULT set_logger(ILogSink *sink) {
    if (sink == nullptr) return E_INVALIDARG;
    ILogSink *held = log_sink.load(std::memory_order_acquire);
    if (sink == held) return S_OK;
    // The reference is taken before the pointer is published, so the slot never shows a sink it
    // does not own.
    sink->AddRef();
    held = log_sink.exchange(sink, std::memory_order_acq_rel);
    if (held != nullptr) held->Release();
    return S_OK;
}

void release_log_sink() {
    ILogSink *held = log_sink.exchange(nullptr, std::memory_order_acq_rel);
    if (held != nullptr) held->Release();
}

HRESULT log_message(LPCWSTR format, ...) {
    WCHAR buffer[PELK_FORMAT_BUFFER_CHARS];
    va_list arguments;
    va_start(arguments, format);
    int length = wvsprintfW(buffer, format, arguments);
    va_end(arguments);
    if (length <= 0) return hresult_from_last_error();
    if (length > max_line_chars) length = max_line_chars;

    ILogSink *sink = log_sink.load(std::memory_order_acquire);
    if (sink == nullptr) return S_FALSE;

    bstr_holder line{SysAllocStringLen(buffer, static_cast<UINT>(length))};
    if (line.text == nullptr) AtlThrow(E_OUTOFMEMORY);
    return sink->Log(line.text);
}

void report_progress(std::uint32_t, std::uint32_t frames_done, std::uint32_t frame_count) {
    if (frame_count == 0) return;
    // The product needs 64 bits: 50000000 frames times 100 is already past 32. The division rounds
    // down, so 995 of 1000 frames is 99 percent and logs nothing.
    const auto percent =
        static_cast<std::uint32_t>(std::uint64_t{frames_done} * 100u / frame_count);
    if (percent % 10 == 0) log_message(PELK_TEXT("Progress: %02d%%"), static_cast<int>(percent));
}

HRESULT hresult_from_last_error() {
    // Read as signed, 0 and codes that are already failure HRESULTs pass unchanged. Others get the
    // Win32 facility: error 5 becomes 0x80070005.
    const auto error = static_cast<HRESULT>(GetLastError());
    if (error <= 0) return error;
    return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

wide_text::wide_text(const char *text) {
    if (text == nullptr) return;
    const std::size_t bytes = std::strlen(text) + 1;
    if (bytes > INT_MAX) AtlThrow(E_OUTOFMEMORY);
    const int n = static_cast<int>(bytes);
    make_room(bytes);
    // The first try allows one wide character per byte, terminator included; only if that is too
    // small is the length measured and the conversion repeated.
    int written = MultiByteToWideChar(CP_ACP, 0, text, n, text_, n);
    if (written == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        const int needed = MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
        if (needed > 0) {
            make_room(static_cast<std::size_t>(needed));
            written = MultiByteToWideChar(CP_ACP, 0, text, n, text_, needed);
        }
    }
    if (written == 0) AtlThrow(hresult_from_last_error());
    // The terminator is part of the converted bytes; keep one regardless.
    text_[static_cast<std::size_t>(written) < capacity_ ? written : capacity_ - 1] = 0;
}

// Old contents are not kept. Exactly 128 characters, terminator included, still fit inline.
void wide_text::make_room(std::size_t chars) {
    if (chars <= inline_chars) {
        heap_.reset();
        text_ = inline_;
        capacity_ = inline_chars;
    } else {
        heap_.reset(new WCHAR[chars]());
        text_ = heap_.get();
        capacity_ = chars;
    }
}

}  // namespace pelk
