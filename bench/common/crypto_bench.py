#!/usr/bin/env python3
"""What the cryptography seam on CNG costs under Wine: bench-bin/crypto_bench.exe
seals and opens MouseRecord (5 bytes) and KeyRecord (3 bytes) datagrams in
batches; seals straight on CNG with a key object made for each seal (what
keeping it for the link saves); seals from 8 threads at once (each its own
link, as the send threads will), both ways; and runs PBKDF2-HMAC-SHA256 with
100,000 iterations. Prints the median, lowest and highest batch.

Usage: crypto_bench.py [--batches N] [--per-batch N] [--pbkdf2-runs N]
"""
import argparse
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import harness  # noqa: E402

CRYPTO_BENCH = ROOT / "build" / "win" / "bench-bin" / "crypto_bench.exe"
FIGURES = [
    ("seal5", "seal, MouseRecord (30-byte datagram)", "us", 1e-3),
    ("seal3", "seal, KeyRecord (28-byte datagram)", "us", 1e-3),
    ("open5", "open, MouseRecord, window included", "us", 1e-3),
    ("seal5_key_per_call", "seal, 5 bytes, a key object made for each (CNG)", "us", 1e-3),
    ("seal5_8_threads", "seal, 8 threads at once: wall time per datagram", "us", 1e-3),
    ("seal5_8_threads_key_per_call", "the same, a key object made for each seal", "us", 1e-3),
    ("pbkdf2_100000", "PBKDF2-HMAC-SHA256, 100,000 iterations", "ms", 1.0),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--batches", type=int, default=10)
    parser.add_argument("--per-batch", type=int, default=20000)
    parser.add_argument("--pbkdf2-runs", type=int, default=5)
    args = parser.parse_args()
    if not CRYPTO_BENCH.is_file():
        raise harness.HarnessError("not built (run ./scripts/build.sh): %s" % CRYPTO_BENCH)
    with harness.Desktop("cbench") as desktop:
        proc = desktop.start(str(CRYPTO_BENCH), args.batches, args.per_batch, args.pbkdf2_runs)
        if proc.wait(600) != 0:
            raise harness.HarnessError("crypto_bench.exe failed: " + proc.log())
        values = {}
        for line in proc.log().splitlines():
            name, *numbers = line.split()
            values[name] = [float(n) for n in numbers]
    print("%-50s %10s %10s %10s" % ("figure (per %d datagrams a batch)" % args.per_batch,
                                     "median", "lowest", "highest"))
    for name, text, unit, scale in FIGURES:
        got = [v * scale for v in values.get(name, [])]
        if not got:
            raise harness.HarnessError("no figure %s in: %s" % (name, proc.log()))
        print("%-50s %7.2f %s %7.2f %s %7.2f %s" % (text, statistics.median(got), unit, min(got),
                                                  unit, max(got), unit))
    return 0


if __name__ == "__main__":
    sys.exit(main())
