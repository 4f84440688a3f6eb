"""The objects pelk hands out: errors, damage, pictures, tags, stream info."""

import dataclasses
from typing import Optional

from . import _pelk

class Error(RuntimeError):
    """A failure of the library: .status is its code, .text its text, .name
    the file's name; str(error) says all three."""

    def __init__(self, status, text, name, detail=None):
        self.status = status
        self.text = text
        self.name = name
        self.detail = detail
        message = "%s: %s" % (name, text)
        if detail:
            message += " (%s)" % detail
        super().__init__(message)

    def __reduce__(self):
        return (type(self), (self.status, self.text, self.name, self.detail))


_DAMAGE_KINDS = {1: "crc", 2: "truncated", 3: "unreadable"}
_DAMAGE_TEXTS = {"crc": "fails its CRC", "truncated": "is cut short", "unreadable": "cannot be read"}


def _clock(seconds):
    minutes, seconds = divmod(seconds, 60.0)
    hours, minutes = divmod(int(minutes), 60)
    if hours:
        return "%d:%02d:%06.3f" % (hours, minutes, seconds)
    return "%d:%06.3f" % (minutes, seconds)


@dataclasses.dataclass(frozen=True)
class Damage:
    """A damaged frame: its samples came back as silence (or, strict, raised)."""
    frame: int
    first_sample: int
    sample_count: int
    kind: str       # "crc", "truncated" or "unreadable"
    seconds: float  # where it starts

    def __str__(self):
        return "frame %d at %s %s" % (self.frame, _clock(self.seconds), _DAMAGE_TEXTS.get(self.kind, self.kind))


class DamageWarning(UserWarning):
    """Issued once for each damaged frame a read meets; .damage is the Damage
    and .name the file's name."""

    def __init__(self, name, damage):
        self.name = name
        self.damage = damage
        super().__init__("%s: %s; its %d sample frames are silence" % (name, damage, damage.sample_count))


@dataclasses.dataclass
class Picture:
    """A picture of the tags; type is ID3v2's (3: front cover)."""
    type: int = 3
    mime: str = ""
    description: str = ""
    data: bytes = b""


class Tags(dict):
    """The fields of a stream's tags as a dict of lists ({"ARTIST": ["A", "B"]}),
    names in upper case, with .pictures (a list of Picture), .binary (named
    binary items, a dict of bytes), .frames (ID3v2 frames kept whole, a list
    of (id, body) pairs), .skipped (texts of what the reader found and does
    not keep) and .layout (where the tags lie, a dict). write_tags keeps the
    binary items and frames. .md5 is the audio's MD5 the stream stores (32
    hex digits, None for none): it describes the samples, so it is not a
    field here, and write_tags keeps it."""

    def __init__(self, fields=(), pictures=(), skipped=(), layout=None, binary=(), frames=()):
        super().__init__()
        self.md5 = None
        for name, value in fields:
            if name == _pelk.TAG_AUDIO_MD5:
                self.md5 = self.md5 or value
            else:
                self.setdefault(name, []).append(value)
        self.pictures = [p if isinstance(p, Picture) else Picture(*p) for p in pictures]
        self.binary = dict(binary)
        self.frames = list(frames)
        self.skipped = list(skipped)
        self.layout = dict(layout or {})

    def __repr__(self):
        return "Tags(%s, pictures=%r)" % (dict.__repr__(self), self.pictures)


@dataclasses.dataclass(frozen=True)
class Layout:
    """Where the stream's parts lie, in bytes from its start, and its frames."""
    stream_format: int
    sample_bytes: int
    frame_length: int
    last_frame_length: int
    frame_count: int
    tag_offset: int
    tag_size: int
    header_offset: int
    seek_table_offset: int
    seek_table_size: int
    frames_offset: int
    frames_size: int
    trailing_offset: int
    trailing_size: int


@dataclasses.dataclass(frozen=True)
class Info:
    """What pelk.info() tells of a stream."""
    name: str
    samplerate: int
    channels: int
    frames: int
    duration: float
    subtype: str
    bits: int
    keyed: bool
    seek_table_usable: bool
    md5: Optional[str]  # the MD5 of the samples as 32 hex digits, None when not stored
    layout: Layout
    format: str = "TTA"

    def __repr__(self):
        lines = ["%s" % self.name,
                 "samplerate: %d Hz" % self.samplerate,
                 "channels: %d" % self.channels,
                 "duration: %s" % _clock(self.duration),
                 "format: TTA stream",
                 "subtype: %s (%d bits)" % (self.subtype, self.bits),
                 "keyed: %s" % self.keyed,
                 "seek table usable: %s" % self.seek_table_usable,
                 "md5: %s" % (self.md5 or "none stored")]
        return "\n".join(lines)
