#!/usr/bin/env python3
"""Builds assets/fonts/font8x16.psf: 256 glyphs of 8x16 pixels in the order of
code page 437, as a PSF1 file (mode 0, 16 bytes a glyph).

The source is an 8x16 console font of Debian's console-data package
(default8x16.psf.gz, GPL-2.0, see /usr/share/doc/console-data/copyright). Its
glyphs are found through its Unicode table, so the result does not depend on
the order in which the source font keeps them. Codes 0 to 31 and 127 take the
graphic glyphs a PC shows for them; a code whose character the source font
lacks gets a blank glyph and is named on stderr.

Usage: make_font.py [SOURCE.psf[.gz]] [OUTPUT.psf]
Standard library only.
"""

import gzip
import os
import struct
import sys

DEFAULT_SOURCE = "/usr/share/consolefonts/default8x16.psf.gz"
DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              "..", "assets", "fonts", "font8x16.psf")

GLYPH_HEIGHT = 16
GLYPH_COUNT = 256

# Code page 437, one row of 16 codes per line. Code 0 has no glyph of its own
# and stays blank; 255 is the no-break space.
CP437 = (
    "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"
    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"
    "pqrstuvwxyz{|}~⌂"
    "ÇüéâäàåçêëèïîìÄÅ"
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    "áíóúñÑªº¿⌐¬½¼¡«»"
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    "αßΓπΣσµτΦΘΩδ∞φε∩"
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0"
)

# Characters that fonts often hold under a neighbouring code point only.
ALTERNATES = {
    "\u00df": "\u03b2",  # sharp s / beta
    "\u00b5": "\u03bc",  # micro sign / mu
    "\u03a9": "\u2126",  # omega / ohm sign
    "\u03b5": "\u2208",  # epsilon / element of
    "\u03b4": "\u00f0",  # delta / eth
    "\u03c6": "\u03d5",  # phi / phi symbol
    "\u2219": "\u00b7",  # bullet operator / middle dot
    "\u00a0": " ",        # no-break space / space
}


def read_psf(data):
    """Returns (glyph bitmaps, {code point: glyph index}) of a PSF1 or PSF2
    font of 8 pixels width."""
    if data[:2] == b"\x36\x04":
        mode, charsize = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        start = 4
        glyphs = [data[start + i * charsize:start + (i + 1) * charsize]
                  for i in range(count)]
        table = data[start + count * charsize:] if mode & 0x06 else b""
        return glyphs, psf1_unicode(table) if table else {}
    if data[:4] == b"\x72\xb5\x4a\x86":
        (_, header_size, flags, count, charsize, height,
         width) = struct.unpack("<7I", data[4:32])
        if width != 8:
            sys.exit("make_font: the source font is not 8 pixels wide")
        start = header_size
        glyphs = [data[start + i * charsize:start + (i + 1) * charsize]
                  for i in range(count)]
        table = data[start + count * charsize:] if flags & 1 else b""
        return glyphs, psf2_unicode(table) if table else {}
    sys.exit("make_font: the source is neither a PSF1 nor a PSF2 font")


def psf1_unicode(table):
    # Per glyph: 16-bit code points, then sequences after 0xFFFE, ended by
    # 0xFFFF. Only single code points name a glyph here.
    mapping = {}
    glyph = 0
    in_sequence = False
    for (value,) in struct.iter_unpack("<H", table[:len(table) // 2 * 2]):
        if value == 0xFFFF:
            glyph += 1
            in_sequence = False
        elif value == 0xFFFE:
            in_sequence = True
        elif not in_sequence:
            mapping.setdefault(value, glyph)
    return mapping


def psf2_unicode(table):
    # Per glyph: UTF-8 characters, then sequences after 0xFE, ended by 0xFF.
    mapping = {}
    for glyph, entry in enumerate(table.split(b"\xff")):
        singles = entry.split(b"\xfe")[0]
        for character in singles.decode("utf-8", errors="ignore"):
            mapping.setdefault(ord(character), glyph)
    return mapping


def pick_glyph(character, glyphs, mapping):
    for candidate in (character, ALTERNATES.get(character)):
        if candidate is not None and ord(candidate) in mapping:
            return glyphs[mapping[ord(candidate)]][:GLYPH_HEIGHT]
    return None


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SOURCE
    output = sys.argv[2] if len(sys.argv) > 2 else DEFAULT_OUTPUT
    opener = gzip.open if source.endswith(".gz") else open
    with opener(source, "rb") as f:
        glyphs, mapping = read_psf(f.read())
    if not mapping:
        sys.exit("make_font: the source font has no Unicode table")
    if len(CP437) != GLYPH_COUNT:
        sys.exit("make_font: the code page table is not 256 long")

    blank = bytes(GLYPH_HEIGHT)
    body = bytearray()
    for code, character in enumerate(CP437):
        glyph = None if code == 0 else pick_glyph(character, glyphs, mapping)
        if glyph is None or len(glyph) != GLYPH_HEIGHT:
            if code != 0:
                print(f"make_font: no glyph for code {code} "
                      f"(U+{ord(character):04X}), left blank", file=sys.stderr)
            glyph = blank
        body += glyph

    with open(output, "wb") as f:
        f.write(bytes([0x36, 0x04, 0x00, GLYPH_HEIGHT]) + bytes(body))


if __name__ == "__main__":
    main()
