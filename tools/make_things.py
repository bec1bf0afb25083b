#!/usr/bin/env python3
"""Writes the bundled work directory's game data: a thing-type file, a sprite file and an item file
(velorix.dat, velorix.spr, velorix.zub) for client version 860 without extra features.

    tools/make_things.py [output directory]     # default: workdir/things beside this script's folder

The set is small and drawn here pixel by pixel: grounds (grass, sand, stone, water), walls, a few items
and one outfit. The output is the same bytes on every run, so the committed files can be checked
against a fresh run."""

import os
import struct
import sys

SIGNATURE = 0x56454C58  # the same in the thing-type and the sprite file
SPRITE_SIZE = 32

# ---------------------------------------------------------------- pictures

GRASS = (58, 125, 44)
GRASS_DARK = (46, 100, 35)
SAND = (200, 176, 120)
SAND_DARK = (176, 152, 98)
STONE = (128, 128, 132)
STONE_JOINT = (96, 96, 100)
WATER = (42, 92, 168)
WATER_LIGHT = (84, 134, 204)
WALL = (150, 88, 56)
WALL_JOINT = (104, 60, 40)
WOOD = (120, 80, 44)
WOOD_DARK = (84, 54, 28)
LEAF = (34, 90, 30)
LEAF_LIGHT = (66, 140, 56)
SKIN = (236, 188, 150)
TUNIC = (40, 72, 160)
HAIR = (90, 56, 30)
BOOTS = (60, 40, 24)


def blank():
    return [[None] * SPRITE_SIZE for _ in range(SPRITE_SIZE)]


def filled(color):
    return [[color] * SPRITE_SIZE for _ in range(SPRITE_SIZE)]


def dots(picture, color, step, offset):
    """A sparse, regular sprinkle of `color`: texture that leaves most of the base colour untouched."""
    for y in range(SPRITE_SIZE):
        for x in range(SPRITE_SIZE):
            if (x * 7 + y * 13 + offset) % step == 0:
                picture[y][x] = color
    return picture


def rect(picture, x1, y1, x2, y2, color):
    for y in range(max(0, y1), min(SPRITE_SIZE, y2 + 1)):
        for x in range(max(0, x1), min(SPRITE_SIZE, x2 + 1)):
            picture[y][x] = color
    return picture


def disc(picture, cx, cy, r, color):
    for y in range(SPRITE_SIZE):
        for x in range(SPRITE_SIZE):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                picture[y][x] = color
    return picture


def bricks(base, joint):
    picture = filled(base)
    for y in range(0, SPRITE_SIZE, 8):
        rect(picture, 0, y, SPRITE_SIZE - 1, y, joint)
        shift = 0 if (y // 8) % 2 == 0 else 8
        for x in range(shift, SPRITE_SIZE, 16):
            rect(picture, x, y, x, y + 7, joint)
    return picture


def water():
    picture = filled(WATER)
    for y in (6, 17, 27):
        for x in range(SPRITE_SIZE):
            if (x + y) % 12 < 5:
                picture[y][x] = WATER_LIGHT
    return picture


def barrel():
    picture = blank()
    rect(picture, 9, 6, 22, 29, WOOD)
    for y in (10, 18, 26):
        rect(picture, 9, y, 22, y, WOOD_DARK)
    rect(picture, 9, 6, 9, 29, WOOD_DARK)
    rect(picture, 22, 6, 22, 29, WOOD_DARK)
    return picture


def bush():
    picture = blank()
    disc(picture, 16, 18, 11, LEAF)
    disc(picture, 12, 15, 4, LEAF_LIGHT)
    disc(picture, 20, 21, 3, LEAF_LIGHT)
    return picture


def person(direction):
    """The outfit looking north, east, south or west (0 to 3)."""
    picture = blank()
    rect(picture, 11, 14, 20, 25, TUNIC)
    rect(picture, 12, 26, 14, 30, BOOTS)
    rect(picture, 17, 26, 19, 30, BOOTS)
    disc(picture, 16, 9, 5, SKIN)
    if direction == 0:
        disc(picture, 16, 9, 5, HAIR)
    elif direction == 1:
        rect(picture, 11, 4, 15, 9, HAIR)
        picture[8][19] = BOOTS
    elif direction == 2:
        rect(picture, 11, 4, 21, 5, HAIR)
        picture[8][14] = BOOTS
        picture[8][18] = BOOTS
    else:
        rect(picture, 17, 4, 21, 9, HAIR)
        picture[8][13] = BOOTS
    return picture


# ---------------------------------------------------------------- the sets

# Sprite ids from 1 in this order.
SPRITES = [
    ("grass", lambda: dots(filled(GRASS), GRASS_DARK, 17, 3)),
    ("sand", lambda: dots(filled(SAND), SAND_DARK, 11, 5)),
    ("stone", lambda: bricks(STONE, STONE_JOINT)),
    ("water", water),
    ("wall", lambda: bricks(WALL, WALL_JOINT)),
    ("barrel", barrel),
    ("bush", bush),
    ("person north", lambda: person(0)),
    ("person east", lambda: person(1)),
    ("person south", lambda: person(2)),
    ("person west", lambda: person(3)),
]


def sprite_id(name):
    return 1 + [n for n, _ in SPRITES].index(name)


# Thing-type attribute codes (client version 860).
GROUND, ON_BOTTOM, NOT_WALKABLE, NOT_MOVEABLE, BLOCK_PROJECTILE, NOT_PATHABLE = 0, 2, 12, 13, 14, 15

# Items from client id 100: name, item group, attributes (code, U16 payload or None), sprite.
ITEMS = [
    ("grass", 1, [(GROUND, 150)], "grass"),
    ("sand", 1, [(GROUND, 160)], "sand"),
    ("stone floor", 1, [(GROUND, 100)], "stone"),
    ("water", 1, [(GROUND, 500), (NOT_WALKABLE, None), (NOT_PATHABLE, None)], "water"),
    ("wall", 0, [(ON_BOTTOM, None), (NOT_WALKABLE, None), (NOT_MOVEABLE, None), (BLOCK_PROJECTILE, None),
                 (NOT_PATHABLE, None)], "wall"),
    ("barrel", 0, [(NOT_WALKABLE, None), (NOT_PATHABLE, None)], "barrel"),
    ("bush", 0, [(NOT_WALKABLE, None), (NOT_MOVEABLE, None), (NOT_PATHABLE, None)], "bush"),
]
FIRST_ITEM = 100


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


# ---------------------------------------------------------------- the thing-type file


def frame_group(sprites, pattern_x=1):
    # width, height, layers, patternX, patternY, patternZ, phases, then the sprite ids
    return u8(1) + u8(1) + u8(1) + u8(pattern_x) + u8(1) + u8(1) + u8(1) + b"".join(u16(s) for s in sprites)


def dat_file():
    records = []
    for _, _, attrs, sprite in ITEMS:
        head = b"".join(u8(code) + (u16(value) if value is not None else b"") for code, value in attrs)
        records.append(head + u8(255) + frame_group([sprite_id(sprite)]))
    outfit = [sprite_id("person " + d) for d in ("north", "east", "south", "west")]
    records.append(u8(255) + frame_group(outfit, pattern_x=4))
    last_item = FIRST_ITEM + len(ITEMS) - 1
    return u32(SIGNATURE) + u16(last_item) + u16(1) + u16(0) + u16(0) + b"".join(records)


# ---------------------------------------------------------------- the sprite file


def pixel_runs(picture):
    """Runs of transparent and coloured pixels, left to right and top to bottom."""
    pixels = [p for row in picture for p in row]
    out, i = b"", 0
    while i < len(pixels):
        start = i
        while i < len(pixels) and pixels[i] is None:
            i += 1
        transparent = i - start
        colored = []
        while i < len(pixels) and pixels[i] is not None:
            colored.append(pixels[i])
            i += 1
        if not colored:
            break  # trailing transparency needs no run
        out += u16(transparent) + u16(len(colored)) + b"".join(bytes(c) for c in colored)
    return out


def spr_file():
    datas = [pixel_runs(make()) for _, make in SPRITES]
    head = u32(SIGNATURE) + u16(len(datas))
    at = len(head) + 4 * len(datas)
    table, body = b"", b""
    for data in datas:
        table += u32(at + len(body))
        body += b"\xff\x00\xff" + u16(len(data)) + data
    return head + table + body


# ---------------------------------------------------------------- the item file


def node(content, children=()):
    out = b"\xfe"
    for byte in content:
        if byte >= 0xFD:
            out += b"\xfd"
        out += bytes([byte])
    return out + b"".join(children) + b"\xff"


def item_attr(code, data):
    return u8(code) + u16(len(data)) + data


def zub_file():
    version = u8(1) + u16(140) + u32(3) + u32(20) + u32(1) + b"velorix bundled items".ljust(128, b"\0")
    items = []
    for index, (name, group, _, _) in enumerate(ITEMS):
        ident = FIRST_ITEM + index
        attrs = item_attr(16, u16(ident)) + item_attr(17, u16(ident)) + item_attr(18, name.encode())
        items.append(node(u8(group) + u32(0) + attrs))
    return u32(0) + node(u8(0) + u32(0) + version, items)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "workdir", "things")
    os.makedirs(out, exist_ok=True)
    for name, data in (("velorix.dat", dat_file()), ("velorix.spr", spr_file()), ("velorix.zub", zub_file())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
