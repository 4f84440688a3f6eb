// A minimal COM host of PelkNative: loads the library at run time, follows
// the host calling order, decodes a TTA file to a WAV file and prints the
// component's log lines to stderr.
//
// It treats the user's files as a program people copy should: the output is
// never the input, it is written to a temporary file beside it and renamed
// into place only once complete and on disk, and every failure gets a
// message and exit status 1 (2 for a wrong command line).
//
// usage: pelk_host [--library PATH] INPUT.tta OUTPUT.wav
#include <pelk/pelk_native.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- files

// The temporary output, removed if a signal ends the program.
char temporary[4096];

extern "C" void remove_temporary_and_die(int sig) {
    if (temporary[0]) unlink(temporary);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signal_handlers() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) std::signal(sig, remove_temporary_and_die);  // nohup stays nohup
    }
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit shows as a write error
}

bool report(const char *what, const char *file) {
    std::fprintf(stderr, "pelk_host: %s %s: %s\n", what, file, std::strerror(errno));
    return false;
}

// Reads a whole regular file.
bool read_input(const char *path, std::vector<std::uint8_t> &data, struct stat &info) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return report("cannot open", path);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        std::fprintf(stderr, "pelk_host: %s is not a regular file\n", path);
        return false;
    }
    if (info.st_size > 0xFFFFFFFF) {
        close(fd);
        std::fprintf(stderr, "pelk_host: %s is too large (4 GiB at most)\n", path);
        return false;
    }
    data.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // the file shrank while read
            close(fd);
            return report("cannot read", path);
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

// Refuses an output that is the input under another name (a hard or
// symbolic link) or that is no plain file. mode gets the new file's
// permissions: the usual ones, never more than those of a file replaced.
bool check_output(const char *path, const struct stat &input, mode_t &mode) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    struct stat existing {};
    if (stat(path, &existing) != 0) return true;  // a new file
    mode &= existing.st_mode;
    if (existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) {
        std::fprintf(stderr, "pelk_host: %s is the input file itself\n", path);
        return false;
    }
    if (!S_ISREG(existing.st_mode)) {
        std::fprintf(stderr, "pelk_host: %s is not a regular file\n", path);
        return false;
    }
    return true;
}

// Writes data to a temporary file beside path, syncs it, and renames it to
// path; on any failure path is left as it was and the temporary removed.
bool write_output(const char *path, const std::uint8_t *data, std::size_t size, mode_t mode) {
    const std::string pattern = std::string(path) + ".tmp-XXXXXX";
    if (pattern.size() >= sizeof temporary) {
        std::fprintf(stderr, "pelk_host: %s: name too long\n", path);
        return false;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Signals wait until the signal handler knows the temporary file.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    const int fd = mkstemp(name.data());
    if (fd >= 0) std::memcpy(temporary, name.data(), name.size());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) return report("cannot create a temporary file for", path);
    bool ok = fchmod(fd, mode) == 0 || report("cannot set the mode of", temporary);
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = report("cannot write", path);
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && (fsync(fd) == 0 || report("cannot write", path));
    ok = (close(fd) == 0 || report("cannot write", path)) && ok;
    ok = ok && (rename(temporary, path) == 0 || report("cannot create", path));
    if (!ok) unlink(temporary);
    temporary[0] = '\0';
    return ok;
}

// ---------------------------------------------------------------- the component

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
    std::vector<std::uint8_t> stream;
    struct stat input_info {};
    mode_t mode = 0;
    if (!read_input(input, stream, input_info) || !check_output(output, input_info, mode)) return 1;

    // Load the library and find its entry points.
    void *module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "pelk_host: cannot load %s: %s\n", library, dlerror());
        return 1;
    }
    auto get_class_object = reinterpret_cast<PelkDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    auto can_unload_now = reinterpret_cast<PelkDllCanUnloadNow>(dlsym(module, "DllCanUnloadNow"));
    if (get_class_object == nullptr || can_unload_now == nullptr) {
        std::fprintf(stderr, "pelk_host: %s is not a COM server\n", library);
        dlclose(module);
        return 1;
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
            if (FAILED(hr = SafeArrayAccessData(image, &bytes))) {
                status = fail("SafeArrayAccessData", hr);
            } else {
                if (!write_output(output, static_cast<const std::uint8_t *>(bytes), image->rgsabound[0].cElements, mode))
                    status = 1;
                SafeArrayUnaccessData(image);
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
    const char *library = PELK_NATIVE_LIBRARY_NAME;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--library") == 0) {
        library = argv[2];
        first = 3;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--library PATH] INPUT.tta OUTPUT.wav\n", argv[0]);
        return 2;
    }
    install_signal_handlers();
    try {
        return run(library, argv[first], argv[first + 1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "pelk_host: %s\n", e.what());
        return 1;
    }
}
