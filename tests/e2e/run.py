#!/usr/bin/env python3
"""Runs the end-to-end test modules, several at a time, each in its own process
(each module brings up its own Wine desktops), and prints one summary.

Usage: run.py [-j N] [pattern ...]   patterns select modules by substring.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def main():
    parser = argparse.ArgumentParser()
    # Four modules at a time, but no more than there are processors: each keeps
    # several Wine processes busy, and a starved one misses its waits.
    jobs = min(4, len(os.sched_getaffinity(0)))
    parser.add_argument("-j", type=int, default=int(os.environ.get("VELKAN_E2E_JOBS", jobs)))
    parser.add_argument("patterns", nargs="*")
    args = parser.parse_args()

    modules = sorted(p.stem for p in HERE.glob("test_*.py"))
    if args.patterns:
        modules = [m for m in modules if any(s in m for s in args.patterns)]
    if not modules:
        print("e2e: no test modules")
        return 1

    env = dict(os.environ)
    # One template prefix for the whole run, made before the modules start in parallel.
    sys.path.insert(0, str(HERE))
    os.environ.update(env)
    import harness  # noqa: E402
    harness.ensure_packages()
    harness.ensure_built()
    harness.template_prefix()

    pending = list(modules)
    running = {}
    results = {}
    start = time.monotonic()
    logdir = Path(tempfile.mkdtemp(prefix="velkan-e2e-logs-"))
    while pending or running:
        while pending and len(running) < args.j:
            name = pending.pop(0)
            log = open(logdir / f"{name}.log", "w")
            proc = subprocess.Popen([sys.executable, "-m", "unittest", "-v", name], cwd=HERE,
                                    env=env, stdout=log, stderr=subprocess.STDOUT)
            running[name] = (proc, log, time.monotonic())
        for name, (proc, log, began) in list(running.items()):
            if proc.poll() is not None:
                log.close()
                results[name] = (proc.returncode, time.monotonic() - began)
                del running[name]
                status = "ok" if proc.returncode == 0 else "FAILED"
                print(f"e2e: {name}: {status} ({results[name][1]:.0f} s)", flush=True)
                if proc.returncode != 0:
                    print((logdir / f"{name}.log").read_text(errors="replace"), flush=True)
        time.sleep(0.2)
    failed = [n for n, (rc, _) in results.items() if rc != 0]
    print(f"e2e: {len(results) - len(failed)} of {len(results)} modules passed "
          f"in {time.monotonic() - start:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
