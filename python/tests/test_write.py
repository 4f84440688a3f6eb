"""Writing: samples of every dtype converted as soundfile converts them, the
bytes of the library's own writer (through the pelk tool), and targets."""
import io
import os

import numpy as np
import pytest
import soundfile

import pelk
from conftest import PELK_CLI, RATE, cli, signal


def awkward_floats(dtype, bits):
    """Floats at the edges of conversion: ties, out of range, infinities."""
    top = 2.0 ** (bits - 1)
    k = np.arange(-4, 5)
    values = np.concatenate([
        (k + 0.5) / 2 ** 31, k / top, (k + 0.5) / top, (k + 0.4999) / top,
        [1.0, -1.0, 1.5, -1.5, 1e10, -1e10, np.inf, -np.inf, (top - 1) / top, 0.99999, -0.99999],
        np.random.default_rng(1).uniform(-1.1, 1.1, 2000)])
    return values.astype(dtype)


@pytest.mark.parametrize("subtype, bits", [("PCM_16", 16), ("PCM_24", 24)])
@pytest.mark.parametrize("dtype", ["int16", "int32", "float32", "float64"])
def test_written_samples_are_soundfiles(tmp_path, subtype, bits, dtype):
    if dtype.startswith("float"):
        data = np.stack([awkward_floats(dtype, bits)] * 2, axis=1)
    else:
        x = signal(3000, 2, 16 if dtype == "int16" else 32, seed=2)
        data = x.astype(dtype)
    wav, tta = tmp_path / "ref.wav", tmp_path / "out.tta"
    soundfile.write(wav, data, RATE, subtype=subtype)
    pelk.write(tta, data, RATE, subtype=subtype)
    np.testing.assert_array_equal(pelk.read(tta, dtype="int32")[0], soundfile.read(wav, dtype="int32")[0])
    if PELK_CLI:
        cli("encode", "-f", wav, "-o", tmp_path / "cli.tta")
        assert tta.read_bytes() == (tmp_path / "cli.tta").read_bytes()


@pytest.mark.parametrize("kw", [dict(threads=4), dict(verify=True), dict(threads=0, verify=True)])
def test_threads_and_verify_give_the_same_bytes(tmp_path, kw):
    data = signal(200000, 2, 16).astype(np.int16)
    plain, other = tmp_path / "a.tta", tmp_path / "b.tta"
    pelk.write(plain, data, RATE)
    pelk.write(other, data, RATE, **kw)
    assert plain.read_bytes() == other.read_bytes()


def test_targets_give_the_same_bytes(tmp_path):
    data = signal(100000, 2, 24) << 8
    pelk.write(tmp_path / "ref.tta", data, RATE, subtype="PCM_24")
    ref = (tmp_path / "ref.tta").read_bytes()

    seekable = io.BytesIO(b"head")
    seekable.seek(4)
    pelk.write(seekable, data, RATE, subtype="PCM_24")
    assert seekable.getvalue() == b"head" + ref and seekable.tell() == 4 + len(ref)

    class Pipe(io.RawIOBase):
        def __init__(self):
            self.got = bytearray()

        def writable(self):
            return True

        def write(self, b):
            self.got += b
            return len(b)

    pipe = Pipe()
    pelk.write(pipe, data, RATE, subtype="PCM_24")
    assert bytes(pipe.got) == ref

    # Streaming: with the total known, and without (kept until close).
    for frames in (len(data), None):
        with pelk.SoundFile(tmp_path / "s.tta", "w", RATE, 2, "PCM_24", frames=frames) as f:
            for start in range(0, len(data), 30001):
                f.write(data[start:start + 30001])
            assert f.frames == f.tell() == len(data)
        assert (tmp_path / "s.tta").read_bytes() == ref


def test_a_failed_write_leaves_an_existing_file_alone(tmp_path):
    path = tmp_path / "keep.tta"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    with pytest.raises(ZeroDivisionError):
        with pelk.SoundFile(path, "w", RATE, 1) as f:
            f.write(np.zeros(100, np.int16))
            1 / 0
    with pytest.raises(pelk.Error) as e:
        with pelk.SoundFile(path, "w", RATE, 1, frames=1000) as f:
            f.write(np.zeros(100, np.int16))
    assert e.value.status == 27 and str(path) in str(e.value)
    assert path.read_bytes() == b"old" and os.listdir(tmp_path) == ["keep.tta"]
    pelk.write(path, np.zeros(10, np.int16), RATE, tags={"TITLE": "x"})
    assert os.stat(path).st_mode & 0o777 == 0o640 and os.listdir(tmp_path) == ["keep.tta"]
    # A link's target is replaced; a file with another hard link is refused.
    os.symlink("keep.tta", tmp_path / "link.tta")
    pelk.write(tmp_path / "link.tta", np.ones(10, np.int16), RATE)
    assert os.path.islink(tmp_path / "link.tta") and (pelk.read(path, dtype="int16")[0] == 1).all()
    os.link(path, tmp_path / "hard.tta")
    with pytest.raises(pelk.Error, match="hard links"):
        pelk.write(path, np.zeros(10, np.int16), RATE)
    with pytest.raises(pelk.Error) as e:
        pelk.write(tmp_path / "no" / "such.tta", np.zeros(10, np.int16), RATE)
    assert e.value.status == 28 and "such.tta" in str(e.value)


@pytest.mark.parametrize("call, error", [
    (lambda p: pelk.write(p, np.zeros((10, 7), np.int16), RATE), ValueError),
    (lambda p: pelk.write(p, np.zeros(10, np.int64), RATE), ValueError),
    (lambda p: pelk.write(p, np.zeros(10), RATE, subtype="PCM_8"), ValueError),
    (lambda p: pelk.write(b"", np.zeros(10), RATE), TypeError),
    (lambda p: pelk.SoundFile(p, "w", RATE, 2).write(np.zeros((10, 3))), ValueError),
    (lambda p: pelk.write(p, np.zeros(10), 0), pelk.Error),
])
def test_bad_writes_are_refused(tmp_path, call, error):
    with pytest.raises(error):
        call(tmp_path / "x.tta")
