#!/usr/bin/env python3
"""Makes the plug-in's display font: a freely licensed font whose family is renamed.

    make-display-font.py SOURCE_FONT FAMILY OUTPUT

The track info asks for its display face by family name. The bundle ships that family as a copy
of a font Debian already carries, with every name record that spells the family replaced, so the
face is found by exactly that name. The copyright and licence records stay as they are; the
licence of the source font (Bitstream Vera for DejaVu) asks that a modified copy not keep the
original name, which the renaming does.

The plug-in looks for the file by a name that ends in .otf, so a TrueType source is made what
that name says: an OpenType font with PostScript (CFF) outlines. Each quadratic outline becomes
the same curve in cubic form; the TrueType hinting programs go (FreeType hints the outlines
itself).
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.ttLib import TTFont, newTable

# Tables that only TrueType outlines have: the outlines, their index and hinting.
TRUETYPE_OUTLINE_TABLES = ("glyf", "loca", "fpgm", "prep", "cvt ", "gasp", "hdmx", "LTSH", "VDMX")

# Name records that carry the family: family, unique id, full name, PostScript name,
# typographic family, WWS family.
FAMILY_RECORDS = (1, 3, 4, 6, 16, 21)


def renamed(text, oldFamily, newFamily, postScript):
    if postScript:
        return text.replace(oldFamily.replace(" ", ""), newFamily.replace(" ", ""))
    return text.replace(oldFamily, newFamily)


def withPostScriptOutlines(font):
    """Replaces TrueType outlines by a CFF table of the same glyphs, widths and names."""
    if "CFF " in font:
        return
    glyphOrder = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    metrics = font["hmtx"].metrics
    charStrings = {}
    for name in glyphOrder:
        pen = T2CharStringPen(metrics[name][0], glyphs)
        glyphs[name].draw(pen)
        charStrings[name] = pen.getCharString()
    names = font["name"]
    postScriptName = names.getDebugName(6)
    builder = FontBuilder(font["head"].unitsPerEm, isTTF=False)
    builder.setupGlyphOrder(glyphOrder)
    builder.setupCFF(postScriptName,
                     {"FullName": names.getDebugName(4), "FamilyName": names.getDebugName(1),
                      "Weight": names.getDebugName(2), "Notice": names.getDebugName(0) or ""},
                     charStrings, {})
    for tag in TRUETYPE_OUTLINE_TABLES:
        if tag in font:
            del font[tag]
    font["CFF "] = builder.font["CFF "]
    font.sfntVersion = "OTTO"
    maxp = newTable("maxp")
    maxp.tableVersion = 0x00005000
    maxp.numGlyphs = len(glyphOrder)
    font["maxp"] = maxp
    # Glyph names live in the CFF table.
    font["post"].formatType = 3.0


def main(arguments):
    if len(arguments) != 4:
        sys.stderr.write("usage: make-display-font.py SOURCE_FONT FAMILY OUTPUT\n")
        return 2
    source, family, output = arguments[1:]
    font = TTFont(source)
    names = font["name"]
    oldFamily = names.getDebugName(16) or names.getDebugName(1)
    if not oldFamily:
        sys.stderr.write("%s names no family\n" % source)
        return 1
    for record in names.names:
        if record.nameID not in FAMILY_RECORDS:
            continue
        text = record.toUnicode()
        newText = renamed(text, oldFamily, family, record.nameID == 6)
        if record.nameID in (1, 16, 21):
            newText = family
        names.setName(newText, record.nameID, record.platformID, record.platEncID, record.langID)
    withPostScriptOutlines(font)
    font.save(output)
    check = TTFont(output)
    if check["name"].getDebugName(1) != family:
        sys.stderr.write("%s: the family did not become %s\n" % (output, family))
        return 1
    if check.sfntVersion != "OTTO" or "CFF " not in check:
        sys.stderr.write("%s: not an OpenType font with PostScript outlines\n" % output)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
