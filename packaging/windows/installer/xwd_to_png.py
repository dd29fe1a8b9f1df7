#!/usr/bin/env python3
"""xwd_to_png.py IN.xwd OUT.png [X Y WIDTH HEIGHT]: a true-colour X window dump (xwd -root)
as a PNG file, cut to the given rectangle; or, without one, to the part that differs from the
colour of the dump's top left corner (the empty desktop around the windows)."""
import struct
import sys
import zlib


def read_xwd(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask,
     _bits_rgb, _entries, ncolors) = fields[:20]
    size = bits_per_pixel // 8
    if (version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32) or
            bytes_per_line < size * width):
        sys.exit(f"xwd_to_png: {path}: only true-colour dumps of 24 or 32 bits a pixel are read")
    pixels = data[header_size + 12 * ncolors:]
    order = "little" if byte_order == 0 else "big"
    shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + size * width]
        values = [int.from_bytes(line[i:i + size], order) for i in range(0, size * width, size)]
        rows.append([tuple((v & m) >> s for m, s in shifts) for v in values])
    return width, height, rows


def content_box(width, height, rows):
    background = rows[0][0]
    xs = [x for y in range(height) for x in range(width) if rows[y][x] != background]
    ys = [y for y in range(height) if any(p != background for p in rows[y])]
    if not xs:
        sys.exit("xwd_to_png: the dump shows nothing but the background")
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    if len(sys.argv) not in (3, 7):
        sys.exit("usage: xwd_to_png.py IN.xwd OUT.png [X Y WIDTH HEIGHT]")
    width, height, rows = read_xwd(sys.argv[1])
    if len(sys.argv) == 7:
        x, y, w, h = (int(v) for v in sys.argv[3:])
    else:
        x, y, w, h = content_box(width, height, rows)
    if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
        sys.exit(f"xwd_to_png: {w}x{h}+{x}+{y} lies outside the {width}x{height} dump")
    write_png(sys.argv[2], w, h, [row[x:x + w] for row in rows[y:y + h]])


if __name__ == "__main__":
    main()
