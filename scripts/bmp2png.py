#!/usr/bin/env python3
"""Converts a bottom-up 24-bit BMP (as alert_gallery writes them) to PNG: bmp2png.py IN OUT
[LEFT TOP WIDTH HEIGHT] (the optional rectangle crops the picture)"""
import struct
import sys
import zlib

data = open(sys.argv[1], 'rb').read()
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
stride = (width * 3 + 3) // 4 * 4
rows = []
for y in range(abs(height)):
    source = height - 1 - y if height > 0 else y
    line = data[offset + source * stride: offset + source * stride + width * 3]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = line[2::3], line[1::3], line[0::3]
    rows.append(b'\0' + bytes(rgb))
if len(sys.argv) == 7:
    left, top, w, h = (int(v) for v in sys.argv[3:7])
    rows = [b'\0' + row[1 + left * 3:1 + (left + w) * 3] for row in rows[top:top + h]]
    width, height = w, h


def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)


png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, abs(height), 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
