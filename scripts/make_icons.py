#!/usr/bin/env python3
"""Draws the notifier's icons and writes them as .ico files: 32-bit images with masks
for the sizes a display at 100 % scaling draws, PNG-compressed images for the others.

    scripts/make_icons.py [output folder]   (default: Install/Client/KvTrayNotify/res)

The pictures are described in unit coordinates (0..1, y down) and rendered with 4x4
supersampling at every size, so the files are reproducible byte for byte.
"""
import math
import os
import struct
import sys
import zlib

DARK_GREY = (84, 88, 92)
LIGHT_GREY = (206, 210, 214)
GREEN = (48, 164, 72)
ARROW_FILL = (236, 238, 240)
ARROW_EDGE = (52, 56, 60)

# Grid of the tray icons: four squares with a small gap, top-left, top-right,
# bottom-left, bottom-right.
GRID_CELLS = [(0.03, 0.03, 0.47, 0.47), (0.53, 0.03, 0.97, 0.47),
              (0.03, 0.53, 0.47, 0.97), (0.53, 0.53, 0.97, 0.97)]
# Downward arrow over the grid.
ARROW = [(0.40, 0.10), (0.60, 0.10), (0.60, 0.50), (0.80, 0.50),
         (0.50, 0.88), (0.20, 0.50), (0.40, 0.50)]


def point_in_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def distance_to_polygon_edge(x, y, poly):
    best = 1e9
    for i in range(len(poly)):
        (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
    return best


def in_rect(x, y, r):
    return r[0] <= x < r[2] and r[1] <= y < r[3]


def grid_layers(colours, box=(0.0, 0.0, 1.0, 1.0)):
    """Four squares scaled into `box`, coloured top-left, top-right, bottom-left, bottom-right."""
    bx0, by0, bx1, by1 = box
    w, h = bx1 - bx0, by1 - by0
    layers = []
    for cell, colour in zip(GRID_CELLS, colours):
        r = (bx0 + cell[0] * w, by0 + cell[1] * h, bx0 + cell[2] * w, by0 + cell[3] * h)
        layers.append((lambda x, y, r=r: in_rect(x, y, r), colour))
    return layers


def tray_picture(top_right, bottom_left):
    layers = grid_layers([DARK_GREY, top_right, bottom_left, DARK_GREY])
    edge = 0.07
    layers.append((lambda x, y: point_in_polygon(x, y, ARROW) or distance_to_polygon_edge(x, y, ARROW) < edge,
                   ARROW_EDGE))
    layers.append((lambda x, y: point_in_polygon(x, y, ARROW), ARROW_FILL))
    return layers


def ring_with_arrows():
    """A green ring broken in two places, each break closed by an arrowhead pointing clockwise."""
    cx = cy = 0.5
    inner, outer = 0.37, 0.47
    gaps = [math.radians(-40), math.radians(140)]  # angles of the arrowheads
    gap_width = math.radians(34)

    def ring(x, y):
        d = math.hypot(x - cx, y - cy)
        if not inner <= d <= outer:
            return False
        a = math.atan2(y - cy, x - cx)
        return all(abs((a - g + math.pi) % (2 * math.pi) - math.pi) > gap_width / 2 for g in gaps)

    heads = []
    mid = (inner + outer) / 2
    for g in gaps:
        # The head starts where the ring ends (before the gap, going clockwise) and points along it.
        start = g - gap_width / 2
        base_x, base_y = cx + mid * math.cos(start), cy + mid * math.sin(start)
        tx, ty = -math.sin(start), math.cos(start)     # clockwise tangent (y grows downwards)
        nx, ny = math.cos(start), math.sin(start)      # outward normal
        half, length = 0.11, 0.17
        heads.append([(base_x + nx * half, base_y + ny * half),
                      (base_x + tx * length, base_y + ty * length),
                      (base_x - nx * half, base_y - ny * half)])
    layers = [(ring, GREEN)]
    layers += [(lambda x, y, h=h: point_in_polygon(x, y, h), GREEN) for h in heads]
    layers += grid_layers([DARK_GREY, GREEN, GREEN, DARK_GREY], box=(0.29, 0.29, 0.71, 0.71))
    return layers


def render(layers, size, samples=4):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied r, g, b, a
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    colour = None
                    for covers, c in layers:
                        if covers(x, y):
                            colour = c
                    if colour:
                        acc[0] += colour[0]; acc[1] += colour[1]; acc[2] += colour[2]; acc[3] += 1
            n = samples * samples
            a = acc[3] / n
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(a * 255)),))
        pixels.append(row)
    return pixels


def ico_image(pixels):
    size = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


# The sizes drawn at 100 % scaling (small and large system icon) stay uncompressed, so
# showing them needs no image decoder. The others, for higher scaling, are stored
# PNG-compressed (Windows Vista and later read both forms, and decode them to the same
# pixels): uncompressed they were most of the program's resources, which a process
# keeps in memory while a normal display never draws them.
UNCOMPRESSED_SIZES = (16, 32)


def png_image(pixels):
    size = len(pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter: the pictures are flat colours, which deflate handles well
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
            chunk(b'IEND', b''))


def write_ico(path, layers, sizes):
    images = [(ico_image if s in UNCOMPRESSED_SIZES else png_image)(render(layers, s)) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'Install', 'Client', 'KvTrayNotify', 'res')
    os.makedirs(folder, exist_ok=True)
    tray_sizes = [16, 20, 24, 32, 48]
    write_ico(os.path.join(folder, 'tray.ico'), tray_picture(GREEN, GREEN), tray_sizes)
    write_ico(os.path.join(folder, 'tray_frame1.ico'), tray_picture(LIGHT_GREY, GREEN), tray_sizes)
    write_ico(os.path.join(folder, 'tray_frame2.ico'), tray_picture(GREEN, LIGHT_GREY), tray_sizes)
    write_ico(os.path.join(folder, 'alert.ico'), ring_with_arrows(), [16, 20, 24, 32, 40, 48, 64, 96, 128])


if __name__ == '__main__':
    main()
