#!/usr/bin/env python3
"""Velkan's benchmarks of this build and of other builds in turn, round after
round, so that a slow spell of the machine falls on every build alike: each
round runs every named script once per build (VELKAN_BENCH_DIST names the
other build's dist/ folder to the script) and, with --links, once per link
of each build (VELKAN_BENCH_LINK: protected, plain; see velkan_rig.py).

Usage: interleave_bench.py [--also NAME=DIST ...] [--links L,L] [--rounds N] SCRIPT [SCRIPT ...]
       e.g. interleave_bench.py --also before=../old/dist --rounds 3 chain path fanout
            interleave_bench.py --links protected,plain --rounds 2 chain fanout
"""
import argparse
import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--also", action="append", default=[], metavar="NAME=DIST")
    parser.add_argument("--links", default="", metavar="L,L",
                        help="each build once per link: protected, plain")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("scripts", nargs="+")
    args = parser.parse_args()
    builds = [("this", None)]
    for item in args.also:
        name, _, dist = item.partition("=")
        if not dist or not (Path(dist) / "Velkan.exe").is_file():
            parser.error("--also %s: no Velkan.exe in %r" % (item, dist))
        builds.append((name, str(Path(dist).resolve())))
    links = [v for v in args.links.split(",") if v] or [None]
    for link in links:
        if link not in (None, "protected", "plain"):
            parser.error("--links: %r is not protected or plain" % link)
    for script in args.scripts:
        if not (HERE / ("%s_bench.py" % script)).is_file():
            parser.error("no benchmark %s_bench.py" % script)
    failed = 0
    for round_no in range(1, args.rounds + 1):
        for script in args.scripts:
            for name, dist in builds:
                for link in links:
                    env = dict(os.environ)
                    env.pop("VELKAN_BENCH_DIST", None)
                    if dist is not None:
                        env["VELKAN_BENCH_DIST"] = dist
                    if link is not None:
                        env["VELKAN_BENCH_LINK"] = link
                    print("\n== round %d, %s, %s%s" % (round_no, script, name,
                                                       ", " + link if link else ""), flush=True)
                    done = subprocess.run([sys.executable, str(HERE / ("%s_bench.py" % script))],
                                          env=env)
                    failed += done.returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
