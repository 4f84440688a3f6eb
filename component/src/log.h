// The process-wide log sink, line formatting and delivery, and the
// progress lines of a decode request.
#ifndef PELK_LOG_H
#define PELK_LOG_H

#include <cstdint>
#include <memory>

#include "pelk/pelk_native.h"

namespace pelk {

// Longest line handed to a sink; longer lines are cut.
constexpr int max_line_chars = PELK_FORMAT_BUFFER_CHARS - 1;

HRESULT set_logger(ILogSink *sink);
// Releases the installed sink, leaving the slot empty (module unload).
void release_log_sink();

// Formats one line and hands it to the sink. Returns the sink's result,
// S_FALSE when no sink is installed (the line is dropped), or the last
// error's HRESULT when formatting produced nothing. Throws CAtlException
// with E_OUTOFMEMORY when the line's string cannot be allocated.
HRESULT log_message(LPCWSTR format, ...);

// The decoder's progress callback: a line at every tenth of the frames.
void report_progress(std::uint32_t bit_rate, std::uint32_t frames_done, std::uint32_t frame_count);

HRESULT hresult_from_last_error();

// A narrow description text (system code page) as a wide string, inline up
// to 128 characters, on the heap beyond. Throws CAtlException when the
// text cannot be converted.
class wide_text {
public:
    explicit wide_text(const char *text);
    wide_text(const wide_text &) = delete;
    wide_text &operator=(const wide_text &) = delete;
    LPCWSTR get() const { return text_; }
    bool on_heap() const { return heap_ != nullptr; }

private:
    void make_room(std::size_t chars);

    static constexpr std::size_t inline_chars = 128;
    WCHAR inline_[inline_chars];
    std::unique_ptr<WCHAR[]> heap_;
    WCHAR *text_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace pelk

#endif  // PELK_LOG_H
