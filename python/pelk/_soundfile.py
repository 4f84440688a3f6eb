"""SoundFile: a stream open for reading or writing."""

import io
import tempfile
import warnings

import numpy as np

from . import _pelk
from ._files import (DTYPES, SUBTYPES, Replacement, caller_level, fields_of, is_bytes, is_path, name_of,
                     open_reader, password_bytes, picture_tuples, seekable)
from ._tags import read_tags
from ._types import _DAMAGE_KINDS, Damage, DamageWarning, Error, Info, Layout, Tags

SEEK_SET, SEEK_CUR, SEEK_END = io.SEEK_SET, io.SEEK_CUR, io.SEEK_END


class SoundFile:
    """A TTA stream opened for reading ('r') or writing ('w').

    Reading: SoundFile(file, password=None, threads=1, strict=False).
    Writing: SoundFile(file, 'w', samplerate, channels, subtype='PCM_16',
    frames=None, password=None, threads=1, verify=False, tags=None,
    pictures=None); with frames (the exact total) the stream is coded as it
    comes, without it the samples are kept in a temporary file and coded at
    close(). file is a path, bytes (reading only) or a binary file object.
    """

    def __init__(self, file, mode="r", samplerate=None, channels=None, subtype=None, *, frames=None,
                 password=None, threads=1, strict=False, verify=False, tags=None, pictures=None, md5=True):
        if mode not in ("r", "w", "rb", "wb"):
            raise ValueError("mode must be 'r' or 'w', not %r" % (mode,))
        self._mode = mode[0]
        self._file = file
        self._name = name_of(file)
        self._closed = False
        self._reader = None
        self._writer = None
        if self._mode == "r":
            if samplerate is not None or channels is not None or subtype is not None:
                raise TypeError("samplerate, channels and subtype are given for writing only")
            self._open_read(file, password, threads, strict)
        else:
            self._open_write(file, samplerate, channels, subtype, frames, password, threads, verify,
                             tags, pictures, md5)

    # -- common
    name = property(lambda self: self._name)
    mode = property(lambda self: self._mode)
    closed = property(lambda self: self._closed)
    samplerate = property(lambda self: self._samplerate)
    channels = property(lambda self: self._channels)
    subtype = property(lambda self: self._subtype)
    format = property(lambda self: "TTA")

    @property
    def frames(self):
        """Sample frames of the stream (when writing: written so far)."""
        return self._frames

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            self._abort()

    def __del__(self):
        if not getattr(self, "_closed", True):
            self._abort()

    def __repr__(self):
        return "SoundFile(%r, mode=%r, samplerate=%d, channels=%d, subtype=%r)" % (
            self._name, self._mode, self._samplerate, self._channels, self._subtype)

    def __len__(self):
        return self._frames

    def _check_open(self):
        if self._closed:
            raise ValueError("I/O operation on closed file")

    # -- reading
    def _open_read(self, file, password, threads, strict):
        self._file_base = file.tell() if hasattr(file, "read") and seekable(file) else 0
        self._reader, self._source_size = open_reader(file, self._name)
        i = self._reader.info()
        self._raw = i
        self._samplerate = i["samplerate"]
        self._channels = i["channels"]
        self._bits = i["bits"]
        self._frames = i["frames"]
        self._subtype = "PCM_%d" % self._bits
        self._strict = bool(strict)
        self._damage = []
        self._tags = None
        self._file_seekable = not hasattr(file, "read") or seekable(file)
        if password is not None:
            self._reader.set_password(password_bytes(password))
        self._reader.set_threads(int(threads))
        self._reader.set_strict(self._strict)
        # A keyed stream's samples are checked against the MD5 it stores (the
        # only way to tell a wrong password), and every stream's when strict.
        self._md5_pending = self._strict or (i["keyed"] and password is not None)
        if self._md5_pending:
            self._reader.set_md5(True)

    @property
    def damage(self):
        """The damaged frames met so far, a list of Damage."""
        return list(self._damage)

    @property
    def missing_frames(self):
        """Sample frames the input lacks at its end (known once it is reached)."""
        return self._reader.missing_samples() if self._reader else 0

    @property
    def info(self):
        return _info_of(self._name, self._raw, self)

    def seekable(self):
        return self._mode == "r" and self._file_seekable and bool(self._raw["seek_table_usable"])

    def _reading(self):
        self._check_open()
        if self._mode != "r":
            raise ValueError("the file is open for writing")
        return self._reader

    def _note_damage(self):
        for frame, first, count, kind in self._reader.damage()[len(self._damage):]:
            d = Damage(frame, first, count, _DAMAGE_KINDS.get(kind, str(kind)), first / self._samplerate)
            self._damage.append(d)
            if not self._strict:
                warnings.warn(DamageWarning(self._name, d), stacklevel=caller_level())

    def _stored_md5(self):
        try:
            return self.tags.md5
        except (ValueError, Error):
            return None

    def _check_md5(self):
        """Once the reads have covered the whole stream: its samples against
        the MD5 it stores."""
        self._md5_pending = False
        stored = self._stored_md5()
        if stored and self._reader.md5_check(stored) == _pelk.E_MD5:
            raise Error(_pelk.E_MD5, _pelk.strerror(_pelk.E_MD5), self._name,
                        "a wrong password" if self._raw["keyed"] else "damage the frames' checks did not catch")

    def _read_into(self, out, frames):
        reader = self._reading()
        try:
            n = reader.read(out, frames)
            if self._md5_pending and reader.tell() >= self._frames:
                self._check_md5()
            return n
        except Error as e:
            if e.status == _pelk.E_DAMAGED_FRAME:
                self._note_damage()
                if self._damage:
                    raise Error(e.status, e.text, e.name, str(self._damage[-1])) from None
            raise
        finally:
            self._note_damage()

    def _plausible_frames(self):
        # The samples the input can hold: digital silence costs about a bit a
        # sample, so a header claiming more is not believed before they come.
        if self._source_size is None:
            return 1 << 20
        return max(1 << 16, self._source_size * 8 // self._channels + self._raw["frame_length"])

    def _shape(self, frames, always_2d):
        return (frames, self._channels) if always_2d or self._channels > 1 else (frames,)

    def read(self, frames=-1, dtype="float64", always_2d=False, fill_value=None, out=None):
        """Up to `frames` sample frames (-1: to the end) from the position as
        an array (frames,) for mono, (frames, channels) otherwise; into out if
        given (its dtype then rules). Fewer at the end, unless fill_value is
        given, which fills the rest."""
        self._reading()
        remaining = max(0, self._frames - self.tell())
        if out is None:
            if dtype not in DTYPES and np.dtype(dtype).name not in DTYPES:
                raise ValueError("dtype must be one of %r, not %r" % (list(DTYPES), dtype))
            if frames < 0 or (frames > remaining and fill_value is None):
                frames = remaining
            wanted = frames
            limit = self._plausible_frames()
            if wanted <= limit:
                out = np.empty(self._shape(wanted, always_2d), dtype=dtype)
                n = self._read_into(out, wanted)
            else:
                pieces, n, size = [], 0, limit
                while n < wanted:
                    piece = np.empty(self._shape(min(size, wanted - n), always_2d), dtype=dtype)
                    got = self._read_into(piece, len(piece))
                    pieces.append(piece[:got])
                    n += got
                    if got < len(piece):
                        break
                    size *= 2
                out = np.concatenate(pieces) if len(pieces) != 1 else pieces[0]
                if fill_value is not None and n < wanted:
                    out = np.concatenate([out, np.empty(self._shape(wanted - n, always_2d), dtype=dtype)])
        else:
            _check_out(out, self._channels)
            if frames < 0 or frames > len(out):
                frames = len(out)
            n = self._read_into(out, frames)
        if n < len(out):
            if fill_value is None:
                out = out[:n]
            else:
                out[n:] = fill_value
        return out

    def seek(self, frames, whence=SEEK_SET):
        """To an exact sample frame; the new position."""
        reader = self._reading()
        base = {SEEK_SET: 0, SEEK_CUR: reader.tell(), SEEK_END: self._frames}.get(whence)
        if base is None:
            raise ValueError("whence must be SEEK_SET, SEEK_CUR or SEEK_END")
        target = base + int(frames)
        if target < 0:
            raise ValueError("cannot seek before the start (to frame %d)" % target)
        try:
            reader.seek(target)
        finally:
            self._note_damage()
        return target

    def tell(self):
        """The sample frame the next read starts at (when writing: frames written)."""
        if self._mode == "w":
            return self._frames
        return self._reading().tell()

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype="float64", always_2d=False,
               fill_value=None, out=None):
        """Blocks of blocksize sample frames (the last may be shorter), each
        beginning blocksize - overlap after the one before, as soundfile's."""
        self._reading()
        if out is None:
            if blocksize is None:
                raise TypeError("One of {blocksize, out} must be specified")
            out = np.empty(self._shape(blocksize, always_2d), dtype=dtype)
            copy_out = True
        else:
            if blocksize is not None:
                raise TypeError("Only one of {blocksize, out} may be specified")
            blocksize = len(out)
            copy_out = False
        if not 0 <= overlap < blocksize:
            raise ValueError("overlap must be at least 0 and less than blocksize")
        remaining = self._frames - self.tell()
        if frames < 0 or (frames > remaining and fill_value is None):
            frames = remaining
        return self._blocks(out, blocksize, overlap, frames, fill_value, copy_out)

    def _blocks(self, out, blocksize, overlap, frames, fill_value, copy_out):
        overlap_memory = None
        while frames > 0:
            offset = 0 if overlap_memory is None else len(overlap_memory)
            if offset:
                out[:offset] = overlap_memory
            toread = min(blocksize - offset, frames)
            got = len(self.read(toread, out.dtype, fill_value=fill_value, out=out[offset:offset + toread]))
            if fill_value is not None and offset + toread < blocksize:
                out[offset + toread:] = fill_value
            if overlap:
                overlap_memory = np.copy(out[blocksize - overlap:])
            if got < toread and fill_value is None:
                block = out[:offset + got]
                frames = 0
            elif blocksize > frames + offset and fill_value is None:
                block = out[:frames + offset]
            else:
                block = out
            yield np.copy(block) if copy_out else block
            frames -= toread

    @property
    def tags(self):
        """The stream's tags (Tags); read once, on first use."""
        self._check_open()
        if self._tags is None:
            if self._mode == "w":
                self._tags = Tags(self._write_fields, self._write_pictures)
            else:
                file = self._file
                if hasattr(file, "read") and not is_path(file):
                    if not seekable(file):
                        raise ValueError("the tags of a file object that cannot seek are not read; "
                                         "read its bytes and give them to pelk.read_tags")
                    here = file.tell()
                    try:
                        file.seek(self._file_base)
                        self._tags = read_tags(file)
                    finally:
                        file.seek(here)
                else:
                    self._tags = read_tags(file)
        return self._tags

    # -- writing
    def _open_write(self, file, samplerate, channels, subtype, frames, password, threads, verify, tags,
                    pictures, md5):
        if samplerate is None or channels is None:
            raise TypeError("samplerate and channels are needed for writing")
        subtype = subtype or "PCM_16"
        if subtype not in SUBTYPES:
            raise ValueError("subtype must be 'PCM_16' or 'PCM_24', not %r" % (subtype,))
        if is_bytes(file):
            raise TypeError("bytes cannot be written to; give a path or a binary file object")
        if not (is_path(file) or hasattr(file, "write")):
            raise TypeError("file must be a path or a binary file object, not %s" % type(file).__name__)
        self._samplerate = int(samplerate)
        self._channels = int(channels)
        self._subtype = subtype
        self._bits = SUBTYPES[subtype]
        self._frames = 0
        self._total = None if frames is None else int(frames)
        self._password = password_bytes(password)
        self._threads = int(threads)
        self._verify = bool(verify)
        self._md5 = bool(md5)
        self._write_fields = fields_of(tags)
        self._write_pictures = picture_tuples(pictures)
        self._tags = None
        self._replacement = None
        self._spool = None
        self._target = None
        if not 1 <= self._channels <= 6:
            raise ValueError("channels must be 1 to 6, not %d" % self._channels)
        if self._total is None:
            self._spool = tempfile.TemporaryFile()
        else:
            self._start_stream(self._total)

    def _tag_bytes(self, digest):
        """(front, back): the tags given in an ID3v2 tag in front, as pelk
        encode writes them, with the audio's MD5 among them; with no other
        tags the MD5 goes into an APEv2 tag after the frames, so that the
        header stays at the start."""
        fields = list(self._write_fields)
        if self._md5:
            fields.append((_pelk.TAG_AUDIO_MD5, digest))
        if self._write_fields or self._write_pictures:
            return _pelk.render_tags(fields, self._write_pictures, _pelk.TAG_ID3V2, self._name), b""
        if fields:
            return b"", _pelk.render_tags(fields, [], _pelk.TAG_APEV2, self._name)
        return b"", b""

    def _start_stream(self, total):
        """Opens the library's writer on the target, after the front tag (with
        a digest of zeros, which takes the room of the real one)."""
        file = self._file
        front, _ = self._tag_bytes("0" * 32)
        if is_path(file):
            self._replacement = Replacement(file)
            self._target = self._replacement.file
        elif seekable(file):
            self._target = file
        else:
            # The seek table is written last: a pipe gets the stream whole.
            self._target = tempfile.SpooledTemporaryFile(max_size=64 << 20)
        self._tag_start = self._target.tell()
        self._target.write(front)
        self._stream_start = self._target.tell()
        self._writer = _pelk.Writer.open_file(self._target, self._name, self._channels, self._bits,
                                              self._samplerate, total)
        if self._password:
            self._writer.set_password(self._password)
        self._writer.set_threads(self._threads)
        self._writer.set_verify(self._verify)
        self._writer.set_md5(self._md5)

    def _writing(self):
        self._check_open()
        if self._mode != "w":
            raise ValueError("the file is open for reading")

    def write(self, data):
        """Sample frames, an array (frames,) or (frames, channels) of int16,
        int32, float32 or float64 (floats clipped to -1.0 .. 1.0 as soundfile
        does, rounded to nearest)."""
        self._writing()
        data = np.ascontiguousarray(data)
        if data.dtype.name not in DTYPES:
            raise ValueError("dtype must be one of %r, not %r" % (list(DTYPES), data.dtype.name))
        if self._writer is not None:
            self._writer.write(data)
        else:
            self._spool.write(_pelk.pack_pcm(data, self._channels, self._bits))
        self._frames += len(data)

    def close(self):
        """Ends the stream (writing: codes what is kept, writes the seek table,
        puts the file in place) and frees everything."""
        if self._closed:
            return
        if self._mode == "r":
            self._closed = True
            self._reader.close()
            return
        try:
            self._finish()
        except BaseException:
            self._abort()
            raise
        self._closed = True

    def _finish(self):
        if self._writer is None:
            self._start_stream(self._frames)
            self._spool.seek(0)
            piece = (1 << 20) * self._channels * (2 if self._bits == 16 else 3)
            while True:
                chunk = self._spool.read(piece)
                if not chunk:
                    break
                self._writer.write_pcm(chunk)
            self._spool.close()
            self._spool = None
        self._writer.finish()
        front, back = self._tag_bytes(self._writer.md5().hex() if self._md5 else "")
        end = self._stream_start + self._writer.bytes()
        if front:
            if self._tag_start + len(front) != self._stream_start:
                raise Error(_pelk.E_STATE, _pelk.strerror(_pelk.E_STATE), self._name,
                            "the tag in front changed its size with the audio's MD5")
            self._target.seek(self._tag_start)
            self._target.write(front)
        self._target.seek(end)
        self._target.write(back)
        self._writer.close()
        if self._replacement is not None:
            self._replacement.__exit__(None, None, None)
            self._replacement = None
        elif self._target is not None and self._target is not self._file:
            self._target.seek(0)
            while True:
                chunk = self._target.read(1 << 20)
                if not chunk:
                    break
                self._file.write(chunk)
            self._target.close()
        self._target = None

    def _abort(self):
        """Closes without ending a stream being written: a path is left as it
        was; a file object keeps what was written into it."""
        self._closed = True
        if self._reader is not None:
            self._reader.close()
        if self._writer is not None:
            self._writer.close()
        if getattr(self, "_spool", None) is not None:
            self._spool.close()
            self._spool = None
        if getattr(self, "_replacement", None) is not None:
            self._replacement.__exit__(Error, None, None)
            self._replacement = None


def _check_out(out, channels):
    if not isinstance(out, np.ndarray):
        raise TypeError("out must be a numpy array")
    if out.dtype.name not in DTYPES:
        raise ValueError("dtype must be one of %r, not %r" % (list(DTYPES), out.dtype.name))
    if out.ndim not in (1, 2) or (out.ndim == 1 and channels != 1) or (out.ndim == 2 and out.shape[1] != channels):
        raise ValueError("out must be (frames,) for mono or (frames, %d)" % channels)
    if not out.flags.c_contiguous:
        raise ValueError("out must be C-contiguous")


def _info_of(name, raw, f):
    layout = Layout(**{k: raw[k] for k in Layout.__dataclass_fields__})
    return Info(name=name, samplerate=raw["samplerate"], channels=raw["channels"], frames=raw["frames"],
                duration=raw["frames"] / raw["samplerate"], subtype="PCM_%d" % raw["bits"], bits=raw["bits"],
                keyed=raw["keyed"], seek_table_usable=raw["seek_table_usable"], md5=f._stored_md5(),
                layout=layout)
