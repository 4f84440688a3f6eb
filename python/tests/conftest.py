"""Material for the pelk tests: signals, the same audio as WAV (written by
soundfile, the reference reader) and as a TTA stream (written by the pelk
tool from that WAV when it is built, so that reads are checked against bytes
pelk.write did not make)."""
import os
import struct
import subprocess
import zlib

import numpy as np
import pytest
import soundfile

PELK_CLI = os.environ.get("PELK_CLI")
RATE = 44100
FRAME = 46080  # sample frames in a frame at 44.1 kHz


def signal(frames, channels, bits, seed=0):
    """int32 samples of `bits` bits: noise over a tone, with both extremes."""
    rng = np.random.default_rng(seed)
    top = 2 ** (bits - 1)
    t = np.arange(frames)[:, None]
    tone = 0.6 * top * np.sin(2 * np.pi * (220 + 110 * np.arange(channels)) * t / RATE)
    x = np.clip(tone + rng.normal(0, top / 50, (frames, channels)), -top, top - 1).astype(np.int32)
    x[: min(frames, 3)] = [[-top], [top - 1], [0]][: min(frames, 3)]
    return x


def as_wav_input(x, bits):
    """Samples as soundfile takes them for a WAV of that width."""
    return x.astype(np.int16) if bits == 16 else x << 8


def cli(*args):
    subprocess.run([PELK_CLI, *map(str, args)], check=True, capture_output=True)


@pytest.fixture(scope="session")
def make_pair(tmp_path_factory):
    """(wav, tta) paths of the same audio, made once per kind."""
    made = {}
    root = tmp_path_factory.mktemp("pairs")

    def make(frames, channels, bits, seed=0):
        key = (frames, channels, bits, seed)
        if key not in made:
            import pelk
            x = signal(frames, channels, bits, seed)
            wav = root / ("%d_%d_%d_%d.wav" % key)
            tta = wav.with_suffix(".tta")
            soundfile.write(wav, as_wav_input(x, bits), RATE, subtype="PCM_%d" % bits)
            if PELK_CLI:
                cli("encode", "-f", wav, "-o", tta)
            else:
                pelk.write(tta, as_wav_input(x, bits), RATE, subtype="PCM_%d" % bits)
            made[key] = (wav, tta)
        return made[key]
    return make


def header(channels, bits, rate, frames, stream_format=1):
    """A stream header with its CRC."""
    body = b"TTA1" + struct.pack("<HHHII", stream_format, channels, bits, rate, frames)
    return body + struct.pack("<I", zlib.crc32(body))


def frame_span(data, frame):
    """(offset, size) of a frame in a stream without a front tag, from its seek table."""
    channels, bits, rate, frames = struct.unpack("<HHII", data[6:18])
    count = -(-frames // FRAME)
    sizes = struct.unpack("<%dI" % count, data[22:22 + 4 * count])
    start = 22 + 4 * count + 4
    return start + sum(sizes[:frame]), sizes[frame]
