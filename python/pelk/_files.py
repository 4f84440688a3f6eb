"""The files pelk takes: paths, bytes and binary file objects, and a path's
replacement put in place only when complete."""

import os
import stat
import sys
import tempfile

from . import _pelk
from ._types import Error, Picture

DTYPES = ("float64", "float32", "int16", "int32")
SUBTYPES = {"PCM_16": 16, "PCM_24": 24}
_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def caller_level():
    """The stack level of the first caller outside the package, for warnings."""
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE:
        frame, level = frame.f_back, level + 1
    return level


def is_path(file):
    return isinstance(file, (str, bytes, os.PathLike)) and not isinstance(file, bytes)


def is_bytes(file):
    return isinstance(file, (bytes, bytearray, memoryview))


def seekable(file):
    try:
        return bool(file.seekable())
    except (AttributeError, OSError, ValueError):
        return False


def name_of(file):
    if is_path(file):
        return os.fsdecode(os.fspath(file))
    if is_bytes(file):
        return "<bytes>"
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else "<%s>" % type(file).__name__


def fs(path):
    return os.fsencode(os.fspath(path))


def password_bytes(password):
    if password is None:
        return None
    return password.encode("utf-8") if isinstance(password, str) else bytes(password)


def open_reader(file, name):
    if is_path(file):
        return _pelk.Reader.open_path(fs(file), name), os.stat(os.fspath(file)).st_size
    if is_bytes(file):
        return _pelk.Reader.open_memory(file, name), memoryview(file).nbytes
    if hasattr(file, "read"):
        can_seek = seekable(file)
        size = None
        if can_seek:
            here = file.tell()
            size = file.seek(0, os.SEEK_END) - here
            file.seek(here)
        return _pelk.Reader.open_file(file, can_seek, name), size
    raise TypeError("file must be a path, bytes or a binary file object, not %s" % type(file).__name__)


def fields_of(tags):
    """(name, value) pairs of a dict of str or lists of str."""
    if tags is None:
        return []
    pairs = []
    for name, values in dict(tags).items():
        if isinstance(values, str):
            values = [values]
        for value in values:
            if not isinstance(value, str):
                raise TypeError("tag values must be str, not %s" % type(value).__name__)
            if str(name).upper() == _pelk.TAG_AUDIO_MD5:
                raise ValueError("%s is the writer's: it holds the MD5 of the samples" % _pelk.TAG_AUDIO_MD5)
            pairs.append((str(name), value))
    return pairs


def picture_tuples(pictures):
    out = []
    for p in pictures or ():
        if not isinstance(p, Picture):
            p = Picture(*p)
        out.append((int(p.type), p.mime, p.description, bytes(p.data)))
    return out


def umask_of_process():
    """The process's umask, read without setting it where the system tells it
    (setting it, even for a moment, would loosen files other threads make)."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    mask = os.umask(0o077)
    os.umask(mask)
    return mask


class Replacement:
    """A new file beside `path` that takes its place when complete: with the
    old file's permission bits (or the umask's for a new one), owner and group
    where allowed; on failure it is removed and the old file stays. A link is
    followed: its target is replaced."""

    def __init__(self, path):
        self.path = os.path.realpath(os.fspath(path))
        name = os.fsdecode(self.path)
        try:
            self.old = os.stat(self.path)
        except FileNotFoundError:
            self.old = None
        except OSError as e:
            raise Error(28, _pelk.strerror(28), name, e.strerror) from None
        if self.old is not None and self.old.st_nlink > 1:
            raise Error(28, _pelk.strerror(28), name,
                        "it has other hard links, which a replacement would leave behind")
        folder, base = os.path.split(self.path)
        try:
            fd, self.temp = tempfile.mkstemp(prefix="." + os.fsdecode(base) + ".", suffix=".part",
                                             dir=folder or ".")
        except OSError as e:
            raise Error(28, _pelk.strerror(28), name, e.strerror) from None
        self.file = os.fdopen(fd, "w+b")

    def __enter__(self):
        return self.file

    def __exit__(self, kind, value, traceback):
        try:
            if kind is None:
                self._settle()
                self.file.close()
                os.replace(self.temp, self.path)
                return False
        except BaseException:
            self.file.close()
            os.unlink(self.temp)
            raise
        self.file.close()
        os.unlink(self.temp)
        return False

    def _settle(self):
        self.file.flush()
        if self.old is None:
            os.fchmod(self.file.fileno(), 0o666 & ~umask_of_process())
        else:
            try:
                os.fchown(self.file.fileno(), self.old.st_uid, self.old.st_gid)
            except OSError:
                pass
            os.fchmod(self.file.fileno(), stat.S_IMODE(self.old.st_mode))
        os.fsync(self.file.fileno())
