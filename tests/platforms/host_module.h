// Loading PelkNative at run time as a host does: LoadLibraryW, GetProcAddress
// and FreeLibrary on Windows; dlopen, dlsym and dlclose elsewhere.
#ifndef PELK_TESTS_HOST_MODULE_H
#define PELK_TESTS_HOST_MODULE_H

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pelk_host {

class Module {
public:
    Module() = default;
    explicit Module(const char *path) { load(path); }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    ~Module() { unload(); }

    bool load(const char *path) {
        unload();
        path_ = path;
#if defined(_WIN32)
        const std::wstring wide(path_.begin(), path_.end());
        handle_ = LoadLibraryW(wide.c_str());
        if (!handle_) {
            system_error_ = GetLastError();
            error_ = "LoadLibraryW failed, error " + std::to_string(system_error_);
        }
#else
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) error_ = dlerror();
#endif
        return handle_ != nullptr;
    }

    void unload() {
        if (!handle_) return;
#if defined(_WIN32)
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

    // Whether the module is still mapped in the process after unload():
    // a library the dynamic loader keeps (for instance for its unique
    // symbols) runs no unload notification.
    bool still_mapped() const {
#if defined(_WIN32)
        const std::wstring wide(path_.begin(), path_.end());
        return GetModuleHandleW(wide.c_str()) != nullptr;
#else
        void *probe = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (probe) dlclose(probe);
        return probe != nullptr;
#endif
    }

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    // The system's error code of a failed load (Windows).
    unsigned long system_error() const { return system_error_; }

    template <typename F>
    F symbol(const char *name) const {
        if (!handle_) return nullptr;
#if defined(_WIN32)
        return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<F>(dlsym(handle_, name));
#endif
    }

private:
#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void *handle_ = nullptr;
#endif
    std::string path_;
    std::string error_;
    unsigned long system_error_ = 0;
};

}  // namespace pelk_host

#endif  // PELK_TESTS_HOST_MODULE_H
