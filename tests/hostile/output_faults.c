/* Faults for pelk's output, preloaded into a pelk run (LD_PRELOAD).
 *
 * PELK_FAULT lists what fails, for files in the folder PELK_FAULT_DIR:
 *   fsync    fsync() fails with EIO
 *   close    close() closes the file, then reports EIO (as NFS may)
 *   tmpfile  open() with O_TMPFILE fails as on a file system without it
 * Each fault taken appends its name to the file PELK_FAULT_MARK, so that a
 * test can tell a fault that was not reached (or calls that were not
 * interposed, as in sanitizer builds) from one that was handled. */
#define _GNU_SOURCE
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

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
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

static int open_with(const char *symbol, const char *path, int flags, mode_t mode) {
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, symbol);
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
