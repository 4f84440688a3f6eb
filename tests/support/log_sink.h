// One host log sink for the component's tests: counted, keeps every line,
// and checks each line's BSTR while it is valid.
#ifndef PELK_TEST_SUPPORT_LOG_SINK_H
#define PELK_TEST_SUPPORT_LOG_SINK_H

#include <pelk/pelk_native.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Wide text as ASCII for comparisons; other characters become '?'.
inline std::string narrow(const WCHAR *text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

class test_sink final : public ILogSink {
public:
    // On the heap, deleted at its last Release; starts with one reference,
    // held by the caller. `events`, when given, records "<name>+" and
    // "<name>-" for each AddRef and Release.
    static test_sink *create(HRESULT answer = S_OK, std::vector<std::string> *events = nullptr,
                             std::string name = "sink") {
        return new test_sink(answer, events, std::move(name), true);
    }
    // Owned by the caller: Release never deletes it.
    test_sink() : test_sink(S_OK, nullptr, "sink", false) {}
    ~test_sink() = default;
    test_sink(const test_sink &) = delete;
    test_sink &operator=(const test_sink &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        ++query_calls;
        if (!IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        note("+");
        return ++refs_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        note("-");
        const ULONG left = --refs_;
        if (left == 0 && owns_itself_) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Log(BSTR line) override {
        const UINT length = line == nullptr ? 0 : SysStringLen(line);
        // A well-formed BSTR: its length prefix matches the characters up
        // to the terminator.
        UINT counted = 0;
        while (line != nullptr && line[counted] != 0) ++counted;
        bool bad = line == nullptr || counted != length;
#if defined(_WIN32)
        if (line != nullptr && SysStringByteLen(line) != length * sizeof(OLECHAR)) bad = true;
#endif
        if (bad) malformed_ = true;
        ++line_count_;
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line == nullptr ? std::string() : narrow(line, length));
        lengths_.push_back(length);
        return answer_;
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lines_;
    }
    std::vector<UINT> lengths() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return lengths_;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.clear();
        lengths_.clear();
    }
    unsigned line_count() const { return line_count_.load(); }
    bool malformed() const { return malformed_.load(); }
    ULONG refs() const { return refs_.load(); }
    // Stops recording reference events (before the event list goes away).
    void forget_events() { events_ = nullptr; }
    std::atomic<int> query_calls{0};

private:
    test_sink(HRESULT answer, std::vector<std::string> *events, std::string name, bool owns_itself)
        : answer_(answer), events_(events), name_(std::move(name)), owns_itself_(owns_itself) {}
    void note(const char *what) {
        if (events_ != nullptr) events_->push_back(name_ + what);
    }

    std::atomic<ULONG> refs_{1};
    std::atomic<unsigned> line_count_{0};
    std::atomic<bool> malformed_{false};
    HRESULT answer_;
    std::vector<std::string> *events_;
    std::string name_;
    bool owns_itself_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<UINT> lengths_;
};

}  // namespace test_support

#endif  // PELK_TEST_SUPPORT_LOG_SINK_H
