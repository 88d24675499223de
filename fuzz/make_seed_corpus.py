#!/usr/bin/env python3
"""Writes the hand-made seeds of the flow fuzzer into fuzz/corpus.

Each seed is a song file and a script (the layout is in fuzz_input.h):
a length byte (255: no file), the file's bytes, then the script items.
Run it again after changing a seed; the fuzzer's own finds sit beside them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

SONG = b"/"            # types the song file's absolute name
FOLDER = b"\\"         # types the harness's folder, ending in '/'
PAUSE = b"\x81"
CLOSE = b"\x83"
NO = b"\x84"
EDIT = b"\x85"         # "1", the song's name, Enter
PLAY = b"\x86"         # "2", the song's name, Enter
ENTER = b"\r"


def extended(scan):
    return b"\x80" + bytes([scan])


def flood(count):
    return b"\x82" + bytes([count - 1])


def field(value):
    return struct.pack("<f", value)


def raw_field(hex_bytes):
    return bytes.fromhex(hex_bytes)


def song(*records):
    data = b"\x00\x00\x00"
    for note, octave in records:
        data += (note if isinstance(note, bytes) else field(note))
        data += (octave if isinstance(octave, bytes) else field(octave))
    return data


def seed(file_bytes, script):
    if file_bytes is None:
        return b"\xff" + script
    assert len(file_bytes) < 255
    return bytes([len(file_bytes)]) + file_bytes + script


TWO_NOTES = song((3, 4), (5, 4))
NAN = raw_field("0000c07f")
MINUS_NAN = raw_field("0000c0ff")
INF = raw_field("0000807f")
MINUS_INF = raw_field("000080ff")
MINUS_ZERO = raw_field("00000080")
DENORMAL = raw_field("01000000")
ODD_CODES = song((NAN, 4), (INF, MINUS_INF), (MINUS_ZERO, 3), (2.5, DENORMAL),
                 (1, MINUS_NAN), (-3, 8), (7, 6))

SEEDS = {
    "empty": b"",
    "menu-keys-only": seed(b"", b"3q4\x1b" + extended(0x3b) + b"\x00" + ENTER),
    "new-file-edit-and-back": seed(None, EDIT + b"4"),
    "new-file-play": seed(None, PLAY),
    "play-two-notes": seed(TWO_NOTES, PLAY),
    "rewrite-two-records": seed(
        TWO_NOTES,
        EDIT + b"1c\r4\r" + b"w1e\r3\r" + b"q2" + b"3" + b"4"),
    "rewrite-no-match-keeps-codes": seed(
        TWO_NOTES, EDIT + b"1C\r9\r" + b"w1\r\r" + b"1g\r6\r3"),
    "rewrite-past-the-end": seed(
        b"", EDIT + b"wwwww1a\r2\r" + b"3" + b"qqqqqqq2" + b"4" + PLAY),
    "odd-codes-view-and-play": seed(
        ODD_CODES, EDIT + b"2w2w2w2w2w2w2w2" + b"3" + b"4" + PLAY),
    "octave-seven-errors": seed(
        song((1, 7), (2, 7), (3, 0), (4, 2)),
        EDIT + b"2y" + b"3yy" + b"4" + PLAY + b"yy" + b"2" + SONG + ENTER
        + b"n"),
    "missing-folder": seed(
        TWO_NOTES,
        b"1" + FOLDER + b"nofolder" + SONG + ENTER + b"yyy" + b"1c\r4\ryyyy"
        + b"3yyyy" + b"4" + b"2" + FOLDER + b"x/" + ENTER + b"yyy"),
    "folder-as-song": seed(
        TWO_NOTES, b"1" + FOLDER + ENTER + b"y" + b"y" + NO),
    "relative-name": seed(
        None, b"1a song\r" + b"1b\r3\r" + b"w1d\r5\r3" + b"4" + b"2a song\r"),
    "quoted-name-and-editing": seed(
        None,
        b"1\"" + SONG + b",x\x08\x08\"" + b"z" + ENTER
        + b"1\ta\x08\x08\x08\x08\x08\x08\x08\x08\x08\r\x07\x1b\x0a7\r"),
    "long-name": seed(None, b"1" + SONG + b"x" * 300 + ENTER + b"y4"),
    "partial-records": seed(
        song((3, 4)) + raw_field("0000a0"),
        EDIT + b"w2w2" + b"3" + b"4" + PLAY),
    "partial-note-field": seed(
        song((3, 4)) + b"\x00\x00", EDIT + b"w3w1f\r1\r"),
    "pause-and-close-while-playing": seed(
        song((1, 1), (2, 2), (3, 3), (4, 4), (5, 5), (6, 6)),
        PLAY + PAUSE + b"x" + PAUSE + CLOSE),
    "keys-typed-ahead-while-playing": seed(
        song((7, 1), (6, 2), (5, 3), (4, 4), (3, 5), (2, 6), (1, 1), (2, 2)),
        EDIT + b"3" + flood(20) + b"1c\r4\r" + b"w" * 15 + b"4"),
    "close-at-prompt": seed(TWO_NOTES, EDIT + b"1c" + CLOSE),
    # "a/b" names a folder "a" that does not exist ("/" types the song's
    # name, which lands inside it).
    "no-at-first-dialog": seed(TWO_NOTES, b"1" + FOLDER + b"a/b\r" + NO),
    "header-bytes-kept": seed(
        b"\xaa\xbb\xcc" + TWO_NOTES[3:], EDIT + b"1d\r2\r"),
}


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(CORPUS, "seed-" + name), "wb") as out:
            out.write(data)
    print(f"{len(SEEDS)} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
