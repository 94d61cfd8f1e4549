#!/usr/bin/env python3
"""Converts the printable ASCII glyphs of an X11 PCF bitmap font into a C++ glyph table.

The diagnostic text (the 8x13 font) is drawn with glBitmap from the table this script writes,
in a window and offscreen alike. Run it on the misc-fixed 8x13 font of xfonts-base:

    python3 scripts/make-fixed-font-table.py /usr/share/fonts/X11/misc/8x13.pcf.gz \
        > source/linux/FixedFont8x13.cpp

Only the standard library is used. The glyph rows are written bottom row first, one byte per
row, most significant bit leftmost: exactly what glBitmap reads with an unpack alignment of 1.
"""

import gzip
import struct
import sys

PCF_PROPERTIES = 1 << 0
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5

PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MASK = 1 << 2  # set: integers are big-endian
PCF_BIT_MASK = 1 << 3   # set: the leftmost pixel is the most significant bit
NO_GLYPH = 0xFFFF

FIRST_CHARACTER = 0x20
LAST_CHARACTER = 0x7E
GLYPH_WIDTH = 8
GLYPH_HEIGHT = 13


class FontError(Exception):
    pass


class Reader:
    """Reads one table whose first word (always little-endian) gives its byte order."""

    def __init__(self, data, offset):
        self.data = data
        self.position = offset
        self.format = self.raw("<i")
        self.order = ">" if self.format & PCF_BYTE_MASK else "<"

    def raw(self, layout):
        size = struct.calcsize(layout)
        if self.position + size > len(self.data):
            raise FontError("table runs past the end of the file")
        (value,) = struct.unpack_from(layout, self.data, self.position)
        self.position += size
        return value

    def int32(self):
        return self.raw(self.order + "i")

    def int16(self):
        return self.raw(self.order + "h")

    def uint16(self):
        return self.raw(self.order + "H")

    def uint8(self):
        return self.raw("B")


def read_tables(data):
    if data[:4] != b"\x01fcp":
        raise FontError("not a PCF font")
    (count,) = struct.unpack_from("<i", data, 4)
    tables = {}
    for index in range(count):
        kind, _, _, offset = struct.unpack_from("<iiii", data, 8 + 16 * index)
        tables[kind] = offset
    for needed in (PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS):
        if needed not in tables:
            raise FontError("the font lacks table 0x%x" % needed)
    return tables


def read_metrics(data, offset):
    reader = Reader(data, offset)
    metrics = []
    if reader.format & PCF_COMPRESSED_METRICS:
        for _ in range(reader.int16()):
            left, right, width, ascent, descent = (reader.uint8() - 0x80 for _ in range(5))
            metrics.append((left, right, width, ascent, descent))
    else:
        for _ in range(reader.int32()):
            left, right, width, ascent, descent, _ = (reader.int16() for _ in range(6))
            metrics.append((left, right, width, ascent, descent))
    return metrics


def read_bitmaps(data, offset):
    reader = Reader(data, offset)
    glyph_count = reader.int32()
    offsets = [reader.int32() for _ in range(glyph_count)]
    sizes = [reader.int32() for _ in range(4)]
    pad_index = reader.format & 3
    start = reader.position
    bitmap = data[start:start + sizes[pad_index]]
    return offsets, bitmap, 1 << pad_index, bool(reader.format & PCF_BIT_MASK)


def read_encodings(data, offset):
    reader = Reader(data, offset)
    first_column, last_column = reader.int16(), reader.int16()
    first_row, last_row = reader.int16(), reader.int16()
    reader.int16()  # default character: we draw nothing for what the table lacks
    columns = last_column - first_column + 1
    indices = [reader.uint16() for _ in range(columns * (last_row - first_row + 1))]

    def glyph_index(code):
        row, column = code >> 8, code & 0xFF
        if not (first_row <= row <= last_row and first_column <= column <= last_column):
            return None
        index = indices[(row - first_row) * columns + (column - first_column)]
        return None if index == NO_GLYPH else index

    return glyph_index


def reverse_bits(byte):
    return int("{:08b}".format(byte)[::-1], 2)


def glyph_rows(code, glyph_index, metrics, bitmaps, font_ascent):
    """Answers GLYPH_HEIGHT row bytes, bottom row first, in the cell of the font's ascent."""
    offsets, bitmap, row_pad, msb_first = bitmaps
    index = glyph_index(code)
    if index is None:
        raise FontError("the font has no glyph for 0x%02x" % code)
    left, right, width, ascent, descent = metrics[index]
    if width != GLYPH_WIDTH or left < 0 or right > GLYPH_WIDTH:
        raise FontError("glyph 0x%02x does not fit an %d pixel cell" % (code, GLYPH_WIDTH))
    ink_width = right - left
    row_bytes = ((ink_width + 7) // 8 + row_pad - 1) // row_pad * row_pad
    cell = [0] * GLYPH_HEIGHT  # top row first while we fill it
    for ink_row in range(ascent + descent):
        cell_row = font_ascent - ascent + ink_row
        if not 0 <= cell_row < GLYPH_HEIGHT:
            raise FontError("glyph 0x%02x leaves the %d row cell" % (code, GLYPH_HEIGHT))
        start = offsets[index] + ink_row * row_bytes
        byte = bitmap[start] if ink_width > 0 else 0
        if not msb_first:
            byte = reverse_bits(byte)
        cell[cell_row] = (byte >> left) & 0xFF
    return list(reversed(cell))


def font_ascent_of(metrics, glyph_index):
    ascents = [metrics[glyph_index(code)][3] for code in range(FIRST_CHARACTER, LAST_CHARACTER + 1)
               if glyph_index(code) is not None]
    descents = [metrics[glyph_index(code)][4] for code in range(FIRST_CHARACTER, LAST_CHARACTER + 1)
                if glyph_index(code) is not None]
    ascent, descent = max(ascents), max(descents)
    if ascent + descent > GLYPH_HEIGHT:
        raise FontError("the glyphs need %d rows, the cell has %d" % (ascent + descent, GLYPH_HEIGHT))
    return ascent, GLYPH_HEIGHT - ascent


def emit(source_name, rows_by_code, descent):
    print("// Generated by scripts/make-fixed-font-table.py from %s" % source_name)
    print("// (the X11 \"misc-fixed\" 8x13 font as shipped by Debian's xfonts-base).")
    print("// The misc-fixed fonts are in the public domain; this table is too. Do not edit: rerun the")
    print("// script instead.")
    print()
    print('#include "FixedFont8x13.h"')
    print()
    print("namespace Orbel {")
    print()
    print("const uint8_t kFixedFont8x13Descent = %d;" % descent)
    print()
    print("// Rows bottom first, leftmost pixel in the most significant bit.")
    print("const uint8_t kFixedFont8x13Glyphs[kFixedFont8x13GlyphCount][kFixedFont8x13Height] = {")
    for code in range(FIRST_CHARACTER, LAST_CHARACTER + 1):
        row_text = ", ".join("0x%02x" % row for row in rows_by_code[code])
        label = "'\\\\'" if code == 0x5C else ("'\\''" if code == 0x27 else "'%c'" % code)
        print("    {%s},  // 0x%02x %s" % (row_text, code, label))
    print("};")
    print()
    print("}  // namespace Orbel")


def main(arguments):
    if len(arguments) != 2:
        sys.stderr.write("usage: make-fixed-font-table.py FONT.pcf[.gz] > FixedFont8x13.cpp\n")
        return 2
    path = arguments[1]
    try:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as font_file:
            data = font_file.read()
        tables = read_tables(data)
        metrics = read_metrics(data, tables[PCF_METRICS])
        bitmaps = read_bitmaps(data, tables[PCF_BITMAPS])
        glyph_index = read_encodings(data, tables[PCF_BDF_ENCODINGS])
        ascent, descent = font_ascent_of(metrics, glyph_index)
        rows_by_code = {code: glyph_rows(code, glyph_index, metrics, bitmaps, ascent)
                        for code in range(FIRST_CHARACTER, LAST_CHARACTER + 1)}
    except (OSError, FontError, struct.error) as error:
        sys.stderr.write("make-fixed-font-table.py: %s: %s\n" % (path, error))
        return 1
    emit(path.rsplit("/", 1)[-1], rows_by_code, descent)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
