#!/usr/bin/env python3
"""The time `import zelk` takes, in new interpreters (a benchmark, run by hand).

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_import.py [RUNS]

Each run starts a new interpreter, times the import statement alone and says
whether it pulled in NumPy (it should not: NumPy is imported by the first call
that takes or returns an array). Prints the median and the slowest run.
"""
import statistics
import subprocess
import sys

PROBE = """
import sys, time
t = time.perf_counter()
import zelk
t = time.perf_counter() - t
print(t * 1e3, int("numpy" in sys.modules))
"""


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    times, numpy = [], 0
    for _ in range(runs):
        out = subprocess.run([sys.executable, "-c", PROBE], capture_output=True, text=True, check=True).stdout
        ms, with_numpy = out.split()
        times.append(float(ms))
        numpy += int(with_numpy)
    print(f"import zelk: median {statistics.median(times):.2f} ms, slowest {max(times):.2f} ms over {runs} runs; "
          f"NumPy imported in {numpy} of them")


if __name__ == "__main__":
    main()
