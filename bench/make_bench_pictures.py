#!/usr/bin/env python3
"""Writes the 2048 x 1536 benchmark pictures (photo-like gradients with
noise) as JPEG, PNG and 24-bit BMP into the given folder, unless present."""
import sys
from pathlib import Path

from PIL import Image, ImageFilter

folder = Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
names = [folder / n for n in ("bench.jpg", "bench.png", "bench.bmp")]
if not all(p.exists() for p in names):
    noise = Image.effect_noise((2048, 1536), 60).filter(ImageFilter.GaussianBlur(2))
    gradient = Image.linear_gradient("L").resize((2048, 1536))
    picture = Image.merge("RGB", (noise, gradient, gradient.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))
    picture.save(names[0], quality=90)
    picture.save(names[1])
    picture.save(names[2])
