#!/usr/bin/env python3
"""Writes a BIFF5 workbook (the .xls of 1993-1996 programs) whose text is in
code page 936: a compound file holding one "Book" stream. No spreadsheet
program at hand still writes BIFF5, so it is built record by record."""
import struct
import sys

def record(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data

def bof(kind):
    return record(0x0809, struct.pack("<HHHH", 0x0500, kind, 0x096C, 0x07C9))

def label(row, col, text):
    raw = text.encode("gbk")
    return record(0x0204, struct.pack("<HHHH", row, col, 15, len(raw)) + raw)

def number(row, col, value):
    return record(0x0203, struct.pack("<HHHd", row, col, 15, value))

def font():
    name = "Arial".encode("ascii")
    return record(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 134, 0) + bytes([len(name)]) + name)

def xf(style):
    # BIFF5 XF: font, format, type/protection, alignment, then borders and colours
    kind = 0xFFF5 if style else 0x0001
    return record(0x00E0, struct.pack("<HHHHHHHH", 0, 0, kind, 0x20 if style else 0x20, 0x20C0, 0, 0, 0))

def workbook(sheet_name, rows):
    cells = []
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value is None:
                continue
            cells.append(number(r, c, value) if isinstance(value, (int, float)) else label(r, c, value))
    width = max(len(row) for row in rows)
    sheet = bof(0x0010) + record(0x0000 | 0x0200, struct.pack("<HHHHH", 0, len(rows), 0, width, 0)) + b"".join(cells) + record(0x000A)

    name = sheet_name.encode("gbk")
    globals_head = bof(0x0005) + record(0x0042, struct.pack("<H", 936))
    globals_head += b"".join(font() for _ in range(5))
    globals_head += b"".join(xf(True) for _ in range(15)) + xf(False)
    boundsheet_len = 4 + 7 + len(name)
    # Keep the stream above the 4096-byte cut-off of the mini stream.
    padding = b""
    while len(globals_head) + boundsheet_len + len(padding) + 4 + len(sheet) < 4200:
        padding += record(0x01FF, bytes(1000))
    sheet_offset = len(globals_head) + len(padding) + boundsheet_len + 4
    boundsheet = record(0x0085, struct.pack("<IBB", sheet_offset, 0, 0) + bytes([len(name)]) + name)
    stream = globals_head + padding + boundsheet + record(0x000A)
    assert len(stream) == sheet_offset
    return stream + sheet

def compound_file(stream_name, stream):
    sector = 512
    stream_sectors = (len(stream) + sector - 1) // sector
    data = stream + bytes(stream_sectors * sector - len(stream))
    # Layout: sector 0 directory, 1..n the stream, n+1 the FAT.
    fat_index = 1 + stream_sectors
    fat = [0xFFFFFFFE]
    for i in range(stream_sectors):
        fat.append(2 + i if i + 1 < stream_sectors else 0xFFFFFFFE)
    fat.append(0xFFFFFFFD)
    assert len(fat) <= 128
    fat += [0xFFFFFFFF] * (128 - len(fat))

    def entry(name, kind, start, size, child=0xFFFFFFFF):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw + bytes(64 - len(raw)) + struct.pack("<HBB", len(raw), kind, 1)
                + struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + bytes(16) + struct.pack("<I", 0)
                + bytes(16) + struct.pack("<IIH", start, size, 0) + bytes(2))

    directory = entry("Root Entry", 5, 0xFFFFFFFE, 0, child=1) + entry(stream_name, 2, 1, len(stream))
    directory += bytes(sector - len(directory))

    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + bytes(6)
    header += struct.pack("<IIIIIIIII", 0, 1, 0, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    header += struct.pack("<I", fat_index) + struct.pack("<I", 0xFFFFFFFF) * 108
    assert len(header) == sector
    return header + directory + data + struct.pack("<128I", *fat)

rows = [
    ["姓名", "手机", "城市"],
    ["张三", 13800138000, "北京"],
    ["李四", 13912345678, "上海"],
    ["王五", "15000001111", None],
]
open(sys.argv[1], "wb").write(compound_file("Book", workbook("名单", rows)))
