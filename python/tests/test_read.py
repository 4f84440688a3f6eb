"""Reading: every dtype, width and channel count against soundfile reading
the same audio as WAV; seeks and blocks against whole reads; sources."""
import io

import numpy as np
import pytest
import soundfile

import pelk

DTYPES = ["int16", "int32", "float32", "float64"]


@pytest.mark.parametrize("bits", [16, 24])
@pytest.mark.parametrize("channels", [1, 2, 6])
@pytest.mark.parametrize("dtype", DTYPES)
def test_read_equals_soundfile_of_the_wav(make_pair, bits, channels, dtype):
    wav, tta = make_pair(50000, channels, bits)
    want, rate = soundfile.read(wav, dtype=dtype)
    got, got_rate = pelk.read(tta, dtype=dtype)
    assert got_rate == rate and got.dtype == want.dtype and got.shape == want.shape
    np.testing.assert_array_equal(got, want)
    got2d, _ = pelk.read(tta, dtype=dtype, always_2d=True)
    assert got2d.shape == (50000, channels)


def test_read_ranges_and_out_as_soundfile(make_pair):
    wav, tta = make_pair(100000, 2, 16)
    for kw in [dict(start=1000, stop=5000), dict(start=-700), dict(frames=10, start=46075),
               dict(start=99990, frames=50), dict(start=5000, stop=10), dict(frames=0)]:
        want, _ = soundfile.read(wav, dtype="int32", **kw)
        got, _ = pelk.read(tta, dtype="int32", **kw)
        np.testing.assert_array_equal(got, want, err_msg=str(kw))
    out = np.zeros((300, 2), dtype="float32")
    got, _ = pelk.read(tta, frames=200, start=46000, out=out)
    assert len(got) == 200 and np.shares_memory(got, out)
    np.testing.assert_array_equal(out[:200], soundfile.read(wav, frames=200, start=46000, dtype="float32")[0])
    assert not out[200:].any()
    filled, _ = pelk.read(tta, frames=20, start=99990, dtype="int16", fill_value=7)
    assert len(filled) == 20 and (filled[10:] == 7).all()
    with pytest.raises(TypeError):
        pelk.read(tta, frames=5, stop=10)


def test_seeks_are_exact(make_pair):
    _, tta = make_pair(100000, 2, 24)
    whole, _ = pelk.read(tta, dtype="int32")
    rng = np.random.default_rng(3)
    with pelk.SoundFile(tta) as f:
        assert f.seekable() and (f.samplerate, f.channels, f.frames) == (44100, 2, 100000)
        for target in list(rng.integers(0, 100000, 20)) + [0, 46079, 46080, 92160, 99999, 100000]:
            assert f.seek(target) == target and f.tell() == target
            np.testing.assert_array_equal(f.read(50, dtype="int32"), whole[target:target + 50])
        f.seek(10)
        assert f.seek(5, pelk.SEEK_CUR) == 15
        assert f.seek(-3, pelk.SEEK_END) == 99997
        np.testing.assert_array_equal(f.read(dtype="int32"), whole[-3:])
        assert len(f.read(10)) == 0
        with pytest.raises(pelk.Error) as e:
            f.seek(100001)
        assert e.value.status == 23


@pytest.mark.parametrize("blocksize, overlap, frames", [(4096, 0, -1), (46080, 1000, -1), (3000, 2999, 20000),
                                                        (7, 3, 100)])
def test_blocks_as_soundfile(make_pair, blocksize, overlap, frames):
    wav, tta = make_pair(100000, 2, 16)
    with soundfile.SoundFile(wav) as s, pelk.SoundFile(tta) as p:
        s.seek(123)
        p.seek(123)
        want = list(s.blocks(blocksize, overlap, frames, dtype="int16"))
        got = list(p.blocks(blocksize, overlap, frames, dtype="int16"))
    assert len(got) == len(want)
    for g, w in zip(got, want):
        np.testing.assert_array_equal(g, w)


def test_sources_give_the_same_samples(make_pair, tmp_path):
    _, tta = make_pair(50000, 2, 16)
    data = tta.read_bytes()
    whole, _ = pelk.read(tta, dtype="int16")

    class Pipe(io.RawIOBase):
        """Forward only, a few bytes a call, as a pipe gives them."""
        def __init__(self, b):
            self.b = io.BytesIO(b)

        def readable(self):
            return True

        def readinto(self, m):
            return self.b.readinto(m[:1000])

    class ReadOnly:
        """Only read(): no readinto, no seek."""
        def __init__(self, b):
            self.b = io.BytesIO(b)

        def read(self, n):
            return self.b.read(n)

    offset = io.BytesIO(b"container" + data)
    offset.seek(9)
    sources = [str(tta), tta, data, bytearray(data), memoryview(data), io.BytesIO(data), offset,
               Pipe(data), ReadOnly(data), open(tta, "rb")]
    for source in sources:
        got, rate = pelk.read(source, dtype="int16")
        np.testing.assert_array_equal(got, whole, err_msg=repr(source))
    sources[-1].close()
    with pytest.raises(ValueError):
        pelk.read(Pipe(data), start=10)
    offset.seek(9)
    np.testing.assert_array_equal(pelk.read(offset, start=46000, dtype="int16")[0], whole[46000:])


def test_info(make_pair):
    _, tta = make_pair(50000, 6, 24)
    i = pelk.info(tta)
    assert (i.samplerate, i.channels, i.frames, i.bits, i.subtype) == (44100, 6, 50000, 24, "PCM_24")
    assert i.duration == pytest.approx(50000 / 44100) and not i.keyed and i.seek_table_usable
    assert i.layout.frame_count == 2 and i.layout.frame_length == 46080 and i.layout.last_frame_length == 3920
    # After any tag in front (what pelk encode keeps of the WAV goes there):
    # the header, two seek-table entries and the table's CRC.
    assert i.layout.frames_offset == i.layout.tag_offset + i.layout.tag_size + 22 + 2 * 4 + 4
    assert "44100 Hz" in repr(i)
