#!/usr/bin/env python3
"""pelk.read of a 16-bit stereo stream into int16 against the C library's own
time for the same work (open, decode every frame into one buffer, close;
called through ctypes, which releases the GIL) and soundfile reading the FLAC
of the same audio into int16; then four Python threads reading four such
streams at once against one read. Best of several runs each.

Usage: PYTHONPATH=build/python python3 bench/python_bench.py
           [--lib build/tta/libtta_codec.so] [--seconds 120] [--runs 7] [--dir DIR]
"""
import argparse
import concurrent.futures
import ctypes
import os
import tempfile
import time

import numpy as np
import soundfile

import pelk

RATE = 44100


def material(seconds):
    """Stereo music-like audio: chords of decaying partials over soft noise."""
    rng = np.random.default_rng(7)
    n = seconds * RATE
    t = np.arange(n) / RATE
    out = np.zeros((n, 2))
    for start in range(0, seconds, 2):
        notes = rng.choice([110, 147, 165, 196, 220, 247, 294, 330, 392, 440], 3)
        span = slice(start * RATE, min(n, (start + 2) * RATE))
        env = np.exp(-2.0 * (t[span] - start))
        for k, f in enumerate(notes):
            for h in range(1, 5):
                wave = np.sin(2 * np.pi * f * h * t[span] + k) * env / h
                out[span, 0] += wave * (0.6 + 0.1 * k)
                out[span, 1] += wave * (0.9 - 0.1 * k)
    out = out / np.abs(out).max() * 0.8 + rng.normal(0, 0.003, out.shape)
    return (out * 32767).astype(np.int16)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def c_reader(lib_path):
    lib = ctypes.CDLL(lib_path)
    lib.tta_reader_open_path.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p]
    lib.tta_reader_read_pcm.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                        ctypes.POINTER(ctypes.c_size_t)]
    lib.tta_reader_set_threads.argtypes = [ctypes.c_void_p, ctypes.c_uint]
    lib.tta_reader_close.argtypes = [ctypes.c_void_p]

    def read(path, frames, channels, threads=1):
        reader = ctypes.c_void_p()
        if lib.tta_reader_open_path(ctypes.byref(reader), os.fsencode(path)) != 0:
            raise RuntimeError("the C library cannot open " + path)
        lib.tta_reader_set_threads(reader, threads)
        out = np.empty(frames * channels, np.int16)
        got, done = ctypes.c_size_t(), 0
        while done < frames:
            status = lib.tta_reader_read_pcm(reader, out.ctypes.data + done * channels * 2,
                                             (frames - done) * channels * 2, ctypes.byref(got))
            if status != 0 or got.value == 0:
                break
            done += got.value
        lib.tta_reader_close(reader)
        return out[:done * channels]
    return read


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--lib", default=os.path.join(here, "..", "build", "tta", "libtta_codec.so"))
    p.add_argument("--seconds", type=int, default=120)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--dir", default=None, help="where the material is written (default: a temporary folder)")
    args = p.parse_args()

    with tempfile.TemporaryDirectory(dir=args.dir) as folder:
        data = material(args.seconds)
        tta, flac = os.path.join(folder, "bench.tta"), os.path.join(folder, "bench.flac")
        pelk.write(tta, data, RATE)
        soundfile.write(flac, data, RATE, subtype="PCM_16")
        c_read = c_reader(args.lib)
        frames = len(data)
        assert np.array_equal(c_read(tta, frames, 2).reshape(-1, 2), data)
        assert np.array_equal(pelk.read(tta, dtype="int16")[0], data)

        c1 = best(lambda: c_read(tta, frames, 2), args.runs)
        p1 = best(lambda: pelk.read(tta, dtype="int16"), args.runs)
        c0 = best(lambda: c_read(tta, frames, 2, 0), args.runs)
        p0 = best(lambda: pelk.read(tta, dtype="int16", threads=0), args.runs)
        pf = best(lambda: pelk.read(tta, dtype="float32"), args.runs)
        sf = best(lambda: soundfile.read(flac, dtype="int16"), args.runs)
        copies = [tta] + [os.path.join(folder, "bench%d.tta" % k) for k in range(1, 4)]
        for path in copies[1:]:
            pelk.write(path, data, RATE)
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            four = best(lambda: list(pool.map(lambda p: pelk.read(p, dtype="int16"), copies)), args.runs)

        print("material: %d s of 16-bit stereo at %d Hz (TTA %.1f MB, FLAC %.1f MB), best of %d runs"
              % (args.seconds, RATE, os.path.getsize(tta) / 1e6, os.path.getsize(flac) / 1e6, args.runs))
        rows = [("C library, 1 thread (ctypes)", c1, None),
                ("pelk.read int16, threads=1", p1, c1),
                ("C library, one thread per core", c0, None),
                ("pelk.read int16, threads=0", p0, c0),
                ("pelk.read float32, threads=1", pf, c1),
                ("soundfile.read of the FLAC, int16", sf, None)]
        for name, t, ref in rows:
            extra = "  (%+.1f %% against the C library)" % ((t / ref - 1) * 100) if ref else ""
            print("  %-36s %8.1f ms  %6.0fx real time%s" % (name, t * 1e3, args.seconds / t, extra))
        print("  %-36s %8.1f ms  (%.2f single reads)" % ("4 Python threads, 4 streams, int16", four * 1e3, four / p1))
        print("pelk.read int16 within 15 %% of the C library: %s" % ("yes" if p1 <= c1 * 1.15 else "NO"))
        print("four threads' reads within about two single reads: %s" % ("yes" if four <= p1 * 2.2 else "NO"))


if __name__ == "__main__":
    main()
