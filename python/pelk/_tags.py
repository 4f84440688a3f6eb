"""Reading a stream's tags and giving it new ones."""

import io
import os
import tempfile

from . import _pelk
from ._files import Replacement, fields_of, fs, is_bytes, is_path, name_of, picture_tuples, seekable
from ._types import Tags


def read_tags(file):
    """The stream's tags: a Tags (a dict of lists, with .pictures)."""
    name = name_of(file)
    if is_path(file):
        got = _pelk.read_tags_path(fs(file), name)
    elif is_bytes(file):
        got = _pelk.read_tags_memory(file, name)
    elif hasattr(file, "read"):
        if seekable(file):
            got = _pelk.read_tags_file(file, name)
        else:
            got = _pelk.read_tags_memory(file.read(), name)
    else:
        raise TypeError("file must be a path, bytes or a binary file object, not %s" % type(file).__name__)
    return Tags(got["fields"], got["pictures"], got["skipped"], got["layout"], got["binary"], got["frames"])


def write_tags(file, tags, pictures=None, kinds=0):
    """Gives the stream these fields (a dict of str or lists of str) in place
    of its own, the frames copied byte for byte (each checked). pictures: a
    list of Picture, None to keep the stream's. Binary items and ID3v2 frames
    kept whole stay. kinds: TAG_* bits to write, 0 for those the stream had.
    A path is rewritten beside itself and put in place (its target, for a
    link); bytes give the new bytes back; a seekable file object is rewritten
    from where it stands."""
    fields = fields_of(tags)
    pics = None if pictures is None else picture_tuples(pictures)
    name = name_of(file)
    if is_path(file):
        with open(os.fspath(file), "rb") as source, Replacement(file) as target:
            _pelk.rewrite_tags(fields, pics, kinds, source, target, name)
        return None
    if is_bytes(file):
        target = io.BytesIO()
        _pelk.rewrite_tags(fields, pics, kinds, io.BytesIO(file), target, name)
        return target.getvalue()
    if not hasattr(file, "read"):
        raise TypeError("file must be a path, bytes or a binary file object, not %s" % type(file).__name__)
    if not seekable(file):
        raise ValueError("a file object that cannot seek cannot be rewritten in place")
    start = file.tell()
    with tempfile.SpooledTemporaryFile(max_size=64 << 20) as target:
        _pelk.rewrite_tags(fields, pics, kinds, file, target, name)
        target.seek(0)
        file.seek(start)
        while True:
            chunk = target.read(1 << 20)
            if not chunk:
                break
            file.write(chunk)
        file.truncate()
    return None
