#!/usr/bin/env python3
"""The reference tools on the benchmark pictures: djpeg (libjpeg-turbo) for
the JPEG and PIL for all three, best of several runs, in milliseconds. Run
after bench_image_decode, which writes the pictures to /tmp/velkor-bench."""
import subprocess
import time
from pathlib import Path

from PIL import Image

folder = Path("/tmp/velkor-bench")


def best_ms(action, runs=10):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def pil_decode(path):
    with Image.open(path) as image:
        image.load()


def djpeg():
    subprocess.run(["djpeg", "-outfile", "/dev/null", str(folder / "bench.jpg")], check=True)


print(f"djpeg  bench.jpg  {best_ms(djpeg):8.1f} ms (process start included)")
for name in ("bench.jpg", "bench.png", "bench.bmp"):
    print(f"PIL    {name:10} {best_ms(lambda: pil_decode(folder / name)):8.1f} ms")
