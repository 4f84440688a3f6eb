/* Faults for pelk's output, preloaded into a pelk run (LD_PRELOAD).
 *
 * PELK_FAULT lists what fails, for files in the folder PELK_FAULT_DIR:
 *   fsync    fsync() fails with EIO
 *   close    close() closes the file, then reports EIO (as NFS may)
 *   tmpfile  open() with O_TMPFILE fails as on a file system without it
 *            (for any folder)
 *   flip     write() changes the byte at the file offset PELK_FAULT_AT on
 *            its way to the file, as a bad disk or cable might
 *   dirsync  fsync() of the folder PELK_FAULT_DIR itself fails with EIO
 *   replace  the first fsync() of a file in the folder renames the file
 *            PELK_FAULT_FROM over PELK_FAULT_TO first: an input replaced
 *            under its name while pelk works
 * Each fault taken appends its name to the file PELK_FAULT_MARK, so that a
 * test can tell a fault that was not reached from one that was handled. The
 * first open() of a run, a call every run makes, marks "loaded": the calls
 * are interposed at all (a sanitizer's own wrappers might come first). */
#define _GNU_SOURCE
/* open and open64 are interposed as the two names they are: the header must
 * not turn one into the other (as 64-bit offsets on 32-bit targets do). */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int wanted(const char *fault) {
    const char *list = getenv("PELK_FAULT");
    return list && strstr(list, fault);
}

static void mark(const char *fault) {
    const char *path = getenv("PELK_FAULT_MARK");
    if (!path) return;
    FILE *f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s\n", fault);
    fclose(f);
}

/* Whether fd is a regular file in PELK_FAULT_DIR. */
static int in_fault_dir(int fd) {
    const char *dir = getenv("PELK_FAULT_DIR");
    char link[64], target[4096];
    struct stat st;
    if (!dir || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    const size_t length = strlen(dir);
    return strncmp(target, dir, length) == 0 && target[length] == '/';
}

/* Whether fd is the folder PELK_FAULT_DIR. */
static int is_fault_dir(int fd) {
    const char *dir = getenv("PELK_FAULT_DIR");
    char link[64], target[4096];
    struct stat st;
    if (!dir || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = '\0';
    return strcmp(target, dir) == 0;
}

int fsync(int fd) {
    static int (*real)(int);
    static int replaced;
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (wanted("dirsync") && is_fault_dir(fd)) {
        mark("dirsync");
        errno = EIO;
        return -1;
    }
    if (wanted("replace") && !replaced && in_fault_dir(fd) && getenv("PELK_FAULT_FROM") && getenv("PELK_FAULT_TO")) {
        replaced = 1;
        if (rename(getenv("PELK_FAULT_FROM"), getenv("PELK_FAULT_TO")) == 0) mark("replace");
    }
    if (wanted("fsync") && in_fault_dir(fd)) {
        mark("fsync");
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const int fault = wanted("close") && in_fault_dir(fd);
    const int result = real(fd);
    if (fault && result == 0) {
        mark("close");
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t write(int fd, const void *data, size_t size) {
    static ssize_t (*real)(int, const void *, size_t);
    if (!real) real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const char *at_text = getenv("PELK_FAULT_AT");
    if (!wanted("flip") || !at_text || size == 0 || !in_fault_dir(fd)) return real(fd, data, size);
    const off_t from = lseek(fd, 0, SEEK_CUR);
    const long long at = atoll(at_text);
    if (from < 0 || at < from || at >= from + (off_t)size) return real(fd, data, size);
    unsigned char *copy = malloc(size);
    if (!copy) return real(fd, data, size);
    memcpy(copy, data, size);
    copy[at - from] ^= 0x20;
    mark("flip");
    const ssize_t written = real(fd, copy, size);
    free(copy);
    return written;
}

static int open_with(const char *symbol, const char *path, int flags, mode_t mode) {
    static int loaded;
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, symbol);
    if (!loaded) {
        loaded = 1;
        mark("loaded");
    }
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE && wanted("tmpfile")) {
        mark("tmpfile");
        errno = EOPNOTSUPP;
        return -1;
    }
#endif
    return real(path, flags, mode);
}

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return open_with("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    return open_with("open64", path, flags, mode);
}
