"""Read and write TTA streams with numpy, in the shapes of soundfile.

    data, samplerate = pelk.read("song.tta", dtype="int16")
    pelk.write("out.tta", data, samplerate, subtype="PCM_24")
    with pelk.SoundFile("song.tta") as f:
        for block in f.blocks(4096):
            ...

Samples are scaled as soundfile scales PCM: int16 and int32 hold the
sample's top bits, floats are the sample over 2**(bits - 1). See
docs/python.md for the whole guide.
"""

import numpy as np

from . import _pelk
from ._types import Damage, DamageWarning, Error, Info, Layout, Picture, Tags
from ._soundfile import SEEK_CUR, SEEK_END, SEEK_SET, SoundFile
from ._tags import read_tags, write_tags

__all__ = [
    "read", "write", "info", "blocks", "read_tags", "write_tags", "SoundFile", "Info", "Layout",
    "Tags", "Picture", "Damage", "Error", "DamageWarning", "SEEK_SET", "SEEK_CUR", "SEEK_END",
    "TAG_ID3V2", "TAG_APEV2", "TAG_ID3V1",
]

for _public in (Damage, DamageWarning, Error, Info, Layout, Picture, Tags, SoundFile):
    _public.__module__ = __name__
del _public
_pelk._set_error_class(Error)
__version__ = _pelk.version()
TAG_ID3V2, TAG_APEV2, TAG_ID3V1 = _pelk.TAG_ID3V2, _pelk.TAG_APEV2, _pelk.TAG_ID3V1


def read(file, frames=-1, start=0, stop=None, dtype="float64", always_2d=False, fill_value=None, out=None,
         password=None, threads=1, strict=False):
    """(data, samplerate) of a stream, as soundfile.read gives them. start and
    stop as in a slice; frames and stop are not given together."""
    with SoundFile(file, password=password, threads=threads, strict=strict) as f:
        if frames >= 0 and stop is not None:
            raise TypeError("Only one of {frames, stop} may be used")
        start, stop, _ = slice(start, stop).indices(f.frames)
        stop = max(stop, start)
        if frames < 0:
            frames = stop - start
        if start != 0:
            if not f.seekable():
                raise ValueError("start is only allowed for seekable files (and streams with a usable seek table)")
            f.seek(start)
        data = f.read(frames, dtype, always_2d, fill_value, out)
    return data, f.samplerate


def blocks(file, blocksize=None, overlap=0, frames=-1, start=0, stop=None, dtype="float64", always_2d=False,
           fill_value=None, out=None, password=None, threads=1, strict=False):
    """The blocks of a stream, as SoundFile.blocks gives them."""
    with SoundFile(file, password=password, threads=threads, strict=strict) as f:
        if frames >= 0 and stop is not None:
            raise TypeError("Only one of {frames, stop} may be used")
        start, stop, _ = slice(start, stop).indices(f.frames)
        if frames < 0:
            frames = max(stop, start) - start
        if start != 0:
            f.seek(start)
        yield from f.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


def write(file, data, samplerate, subtype="PCM_16", password=None, threads=1, verify=False, tags=None,
          pictures=None, md5=True):
    """A stream of data (frames,) or (frames, channels) at samplerate, 16 or
    24 bits (subtype), with the MD5 of its samples stored in its tags (as
    pelk encode stores it; md5=False leaves it out). A path is replaced only
    by a complete stream."""
    data = np.asarray(data)
    if data.ndim not in (1, 2):
        raise ValueError("data must be (frames,) or (frames, channels)")
    channels = 1 if data.ndim == 1 else data.shape[1]
    with SoundFile(file, "w", samplerate, channels, subtype, frames=len(data), password=password,
                   threads=threads, verify=verify, tags=tags, pictures=pictures, md5=md5) as f:
        f.write(data)


def info(file, password=None):
    """An Info of the stream: parameters, layout, whether it is keyed, its MD5."""
    with SoundFile(file, password=password) as f:
        return f.info
