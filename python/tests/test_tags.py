"""Tags: written with a stream, read back, rewritten with the frames kept."""
import io
import os

import numpy as np
import pytest

import pelk
from conftest import RATE, signal

COVER = pelk.Picture(3, "image/png", "front", b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
TAGS = {"ARTIST": ["A", "Bé"], "TITLE": "ünïcode ✓", "REPLAYGAIN_TRACK_GAIN": "-6.5 dB", "MY KEY": "x"}


def frames_of(data):
    layout = pelk.read_tags(data).layout
    return data[layout["frames_offset"]:layout["frames_offset"] + layout["frames_size"]]


def test_tags_round_trip(tmp_path):
    path = tmp_path / "t.tta"
    data = signal(60000, 2, 16).astype(np.int16)
    pelk.write(path, data, RATE, tags=TAGS, pictures=[COVER])
    tags = pelk.read_tags(path)
    assert tags == {"ARTIST": ["A", "Bé"], "TITLE": ["ünïcode ✓"], "REPLAYGAIN_TRACK_GAIN": ["-6.5 dB"],
                    "MY KEY": ["x"]}
    assert tags.pictures == [COVER]
    np.testing.assert_array_equal(pelk.read(path, dtype="int16")[0], data)
    with pelk.SoundFile(path) as f:
        assert f.tags == tags
    raw = path.read_bytes()
    for source in (raw, io.BytesIO(raw)):
        assert pelk.read_tags(source) == tags


def test_write_tags_keeps_frames_pictures_and_mode(tmp_path):
    path = tmp_path / "t.tta"
    pelk.write(path, signal(100000, 1, 24) << 8, RATE, subtype="PCM_24", tags={"TITLE": "old"},
               pictures=[COVER])
    os.chmod(path, 0o604)
    before = path.read_bytes()
    pelk.write_tags(path, {"ALBUM": ["New"], "artist": "lower"})
    after = path.read_bytes()
    assert frames_of(after) == frames_of(before)
    tags = pelk.read_tags(path)
    assert tags == {"ALBUM": ["New"], "ARTIST": ["lower"]} and tags.pictures == [COVER]
    assert os.stat(path).st_mode & 0o777 == 0o604 and os.listdir(tmp_path) == ["t.tta"]

    pelk.write_tags(path, {}, pictures=[], kinds=pelk.TAG_APEV2)
    assert pelk.read_tags(path) == {} and pelk.read_tags(path).pictures == []

    # Bytes come back rewritten; a file object is rewritten where it stands.
    rewritten = pelk.write_tags(before, {"KEY": "1"}, pictures=[], kinds=pelk.TAG_APEV2)
    assert pelk.read_tags(rewritten) == {"KEY": ["1"]} and pelk.read_tags(rewritten).layout["kinds"] == pelk.TAG_APEV2
    f = io.BytesIO(b"lead" + before)
    f.seek(4)
    pelk.write_tags(f, {"Y": "2"})
    assert f.getvalue()[:4] == b"lead" and pelk.read_tags(f.getvalue()[4:]) == {"Y": ["2"]}
    assert frames_of(f.getvalue()[4:]) == frames_of(before)


def test_write_tags_refuses_damage_and_leaves_the_file(tmp_path):
    path = tmp_path / "t.tta"
    pelk.write(path, signal(60000, 2, 16).astype(np.int16), RATE)
    damaged = bytearray(path.read_bytes())
    damaged[200] ^= 0x10
    path.write_bytes(damaged)
    with pytest.raises(pelk.Error) as e:
        pelk.write_tags(path, {"TITLE": "x"})
    assert e.value.status == 24 and str(path) in str(e.value)
    assert path.read_bytes() == damaged and os.listdir(tmp_path) == ["t.tta"]
    with pytest.raises(pelk.Error) as e:
        pelk.write_tags(path, {"BAD=NAME": "x"})
    assert e.value.status == 46


def id3v24(*frames):
    """An ID3v2.4 tag of (id, body) frames."""
    def syncsafe(n):
        return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])
    body = b"".join(fid.encode() + syncsafe(len(data)) + b"\0\0" + data for fid, data in frames)
    return b"ID3\x04\x00\x00" + syncsafe(len(body)) + body


def test_write_tags_keeps_binary_items_and_frames(tmp_path):
    stream = io.BytesIO()
    pelk.write(stream, signal(1000, 1, 16).astype(np.int16), RATE)
    ufid = b"http://example.org\0id-123"
    path = tmp_path / "t.tta"
    path.write_bytes(id3v24(("TIT2", b"\x03old"), ("PRIV", b"MyApp\0\x00\x01\x02"), ("UFID", ufid))
                     + stream.getvalue())
    tags = pelk.read_tags(path)
    assert tags == {"TITLE": ["old"]} and tags.binary == {"MyApp": b"\x00\x01\x02"}
    assert tags.frames == [("UFID", ufid)]
    pelk.write_tags(path, {"TITLE": "new"})
    tags = pelk.read_tags(path)
    assert tags == {"TITLE": ["new"]} and tags.binary == {"MyApp": b"\x00\x01\x02"}
    assert tags.frames == [("UFID", ufid)]
