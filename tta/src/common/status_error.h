// A C interface status carried as an exception inside the library, and the
// one place where exceptions become statuses at the C boundary.
#ifndef TTA_STATUS_ERROR_H
#define TTA_STATUS_ERROR_H

#include <tta/codec.h>
#include <tta/tta.h>

#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <type_traits>

namespace tta {

class status_error : public std::exception {
public:
    explicit status_error(tta_status status, std::uint32_t frame = UINT32_MAX) : status_(status), frame_(frame) {}
    tta_status status() const { return status_; }
    // The frame the failure concerns, UINT32_MAX for none.
    std::uint32_t frame() const { return frame_; }
    const char *what() const noexcept override { return tta_strerror(status_); }

private:
    tta_status status_;
    std::uint32_t frame_;
};

// The status of the exception being handled (call inside a catch block).
inline tta_status status_of_current_exception() {
    try {
        throw;
    } catch (const status_error &e) {
        return e.status();
    } catch (const std::bad_alloc &) {
        return TTA_E_MEMORY;
    } catch (const std::system_error &) {
        return TTA_E_THREAD;
    } catch (const tta_exception &e) {
        // The codec's codes 2..8 are the C interface's values.
        return e.code() >= TTA_E_FORMAT && e.code() <= TTA_E_PASSWORD ? e.code() : TTA_E_FORMAT;
    } catch (...) {
        return TTA_E_MEMORY;
    }
}

// The boundary of every C entry point: runs body and gives the status it
// returns (TTA_OK for a body that returns nothing), or the status of
// whatever it throws. No exception gets past it.
template <class Body>
tta_status guarded(Body &&body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body &>>) {
            body();
            return TTA_OK;
        } else {
            return body();
        }
    } catch (...) {
        return status_of_current_exception();
    }
}

}  // namespace tta

#endif  // TTA_STATUS_ERROR_H
