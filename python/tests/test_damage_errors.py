"""Damaged frames, strict reads, keyed streams and what is refused."""
import io
import struct
import threading
import warnings
import sys

import numpy as np
import pytest

import pelk
from conftest import FRAME, RATE, frame_span, header, signal


@pytest.fixture(scope="module")
def stream():
    data = signal(3 * FRAME, 2, 16).astype(np.int16)
    b = io.BytesIO()
    pelk.write(b, data, RATE)
    return data, b.getvalue()


def damaged(raw, frame):
    offset, size = frame_span(raw, frame)
    out = bytearray(raw)
    out[offset + size // 2] ^= 0x55
    return bytes(out)


def test_a_damaged_frame_is_silence_and_a_warning(stream):
    data, raw = stream
    with pytest.warns(pelk.DamageWarning) as record:
        got, _ = pelk.read(damaged(raw, 1), dtype="int16")
    assert len(record) == 1
    w = record[0].message
    assert (w.damage.frame, w.damage.first_sample, w.damage.sample_count, w.damage.kind) == (1, FRAME, FRAME, "crc")
    assert "frame 1 at 0:01.045" in str(w) and "<bytes>" in str(w)
    assert record[0].filename == __file__
    np.testing.assert_array_equal(got[:FRAME], data[:FRAME])
    assert not got[FRAME:2 * FRAME].any()
    np.testing.assert_array_equal(got[2 * FRAME:], data[2 * FRAME:])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pelk.SoundFile(damaged(raw, 2)) as f:
            f.read()
            assert [d.frame for d in f.damage] == [2]


def test_strict_raises_naming_the_frame(stream, tmp_path):
    _, raw = stream
    path = tmp_path / "bad.tta"
    path.write_bytes(damaged(raw, 2))
    with pytest.raises(pelk.Error) as e:
        pelk.read(path, strict=True)
    assert e.value.status == 24 and "frame 2 at 0:02.090" in str(e.value) and str(path) in str(e.value)
    # Seeking past it reads on.
    got, _ = pelk.read(path, start=FRAME, frames=FRAME, strict=True, dtype="int16")
    assert len(got) == FRAME


def test_a_cut_stream_ends_early_with_a_warning(stream):
    data, raw = stream
    offset, size = frame_span(raw, 1)
    with pytest.warns(pelk.DamageWarning, match="frame 1"):
        got, _ = pelk.read(raw[:offset + size // 2], dtype="int16")
    np.testing.assert_array_equal(got, data[:FRAME])


def test_a_header_claiming_more_than_the_input_holds_is_not_believed():
    # Four billion sample frames of 6 channels claimed by 400 kB of table
    # and a few frame bytes: the read allocates what comes, not the claim.
    frames = 2 ** 32 - 1
    count = -(-frames // FRAME)
    table = struct.pack("<%dI" % count, *([64] * count))
    raw = header(6, 24, RATE, frames) + table + struct.pack("<I", __import__("zlib").crc32(table)) + bytes(1000)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got, _ = pelk.read(raw)
    assert len(got) < 10 * FRAME


@pytest.mark.parametrize("data, status", [
    (b"", 11), (b"RIFF" + bytes(40), 10), (header(2, 16, RATE, 10)[:-1] + b"\0", 3),
    (header(9, 16, RATE, 10), 14), (header(2, 32, RATE, 10), 15),
])
def test_bad_streams_raise_with_their_status(tmp_path, data, status):
    path = tmp_path / "bad.tta"
    path.write_bytes(data)
    for source in (path, data, io.BytesIO(data)):
        with pytest.raises(pelk.Error) as e:
            pelk.read(source)
        assert e.value.status == status and e.value.text in str(e.value)
        assert isinstance(e.value, RuntimeError)
    with pytest.raises(pelk.Error, match=str(path)):
        pelk.info(path)


def test_keyed_streams(tmp_path):
    data = signal(50000, 2, 16).astype(np.int16)
    path = tmp_path / "k.tta"
    pelk.write(path, data, RATE, password="sésame")
    assert pelk.info(path).keyed
    np.testing.assert_array_equal(pelk.read(path, password="sésame", dtype="int16")[0], data)
    np.testing.assert_array_equal(pelk.read(path, password="sésame".encode(), dtype="int16")[0], data)
    with pytest.raises(pelk.Error) as e:
        pelk.read(path)
    assert e.value.status == 8


def test_errors_of_sources_and_arguments(stream, tmp_path):
    _, raw = stream

    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, m):
            raise OSError("the disk went away")

    with pytest.raises(OSError, match="went away"):
        pelk.read(Failing())
    with pytest.raises(pelk.Error) as e:
        pelk.read(tmp_path / "missing.tta")
    assert e.value.status == 28 and "missing.tta" in str(e.value)
    with pytest.raises(ValueError):
        pelk.read(raw, dtype="int8")
    with pytest.raises(ValueError):
        pelk.read(raw, out=np.empty((10, 3)))
    with pytest.raises(TypeError):
        pelk.read(12)
    f = pelk.SoundFile(raw)
    f.close()
    with pytest.raises(ValueError):
        f.read()


def test_the_gil_is_free_while_the_library_decodes(tmp_path):
    """While one thread is inside pelk.read, another runs Python code: with
    a long switch interval a thread holding the GIL would not let it."""
    data = signal(60 * RATE, 2, 16).astype(np.int16)
    path = tmp_path / "long.tta"
    pelk.write(path, data, RATE)
    order, go = [], threading.Event()

    def other():
        go.wait()
        sum(range(20000))
        order.append("python")

    interval = sys.getswitchinterval()
    sys.setswitchinterval(5.0)
    try:
        # Opened first, so that the read is the only call that can let go.
        with pelk.SoundFile(path) as f:
            t = threading.Thread(target=other)
            t.start()
            go.set()
            got = f.read(dtype="int16")
            order.append("read")
        t.join()
    finally:
        sys.setswitchinterval(interval)
    assert order == ["python", "read"]
    np.testing.assert_array_equal(got, data)


def test_threads_read_files_side_by_side(tmp_path):
    datas = [signal(5 * FRAME, 2, 16, seed=s).astype(np.int16) for s in range(4)]
    paths = []
    for k, d in enumerate(datas):
        paths.append(tmp_path / ("%d.tta" % k))
        pelk.write(paths[-1], d, RATE)
    results = [None] * 4

    def work(k):
        results[k] = pelk.read(paths[k], dtype="int16", threads=2)[0]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, datas):
        np.testing.assert_array_equal(got, want)


def test_the_audio_md5_is_stored_and_catches_a_wrong_password(tmp_path):
    import hashlib
    data = signal(50000, 2, 24)
    path = tmp_path / "k.tta"
    pelk.write(path, data << 8, RATE, subtype="PCM_24", password="right")
    packed = (data.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3]).tobytes()
    assert pelk.info(path).md5 == hashlib.md5(packed).hexdigest() == pelk.read_tags(path).md5
    np.testing.assert_array_equal(pelk.read(path, password="right", dtype="int32")[0] >> 8, data)
    with pytest.raises(pelk.Error) as e:
        pelk.read(path, password="wrong")
    assert e.value.status == 31 and "wrong password" in str(e.value)
    # Edits keep it; it is not a field to set.
    pelk.write_tags(path, {"TITLE": "t"})
    assert pelk.read_tags(path).md5 == hashlib.md5(packed).hexdigest()
    with pytest.raises(ValueError):
        pelk.write_tags(path, {"audio_md5": "0" * 32})
    pelk.write(path, data << 8, RATE, subtype="PCM_24", md5=False)
    assert pelk.info(path).md5 is None and pelk.read_tags(path).layout["kinds"] == 0


def test_a_file_in_use_is_refused_not_shared(stream):
    """A call on a SoundFile while another has let go of the GIL (here: from
    the source's own read, which runs inside the library's read) is refused."""
    _, raw = stream

    class Reentrant(io.RawIOBase):
        def __init__(self):
            self.b, self.f, self.calls = io.BytesIO(raw), None, 0

        def readable(self):
            return True

        def readinto(self, m):
            self.calls += 1
            if self.f is not None:
                self.f.seek(0)
            return self.b.readinto(m[:4096])

    source = Reentrant()
    with pelk.SoundFile(source) as f:
        source.f = f
        with pytest.raises(RuntimeError, match="in use by another thread"):
            f.read(FRAME * 2)
