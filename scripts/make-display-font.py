#!/usr/bin/env python3
"""Makes the plug-in's display font: a freely licensed font whose family is renamed.

    make-display-font.py SOURCE_FONT FAMILY OUTPUT

The track info asks for its display face by family name. The bundle ships that family as a copy
of a font Debian already carries, with every name record that spells the family replaced, so the
face is found by exactly that name. The copyright and licence records stay as they are; the
licence of the source font (Bitstream Vera for DejaVu) asks that a modified copy not keep the
original name, which the renaming does.
"""

import sys

from fontTools.ttLib import TTFont

# Name records that carry the family: family, unique id, full name, PostScript name,
# typographic family, WWS family.
FAMILY_RECORDS = (1, 3, 4, 6, 16, 21)


def renamed(text, oldFamily, newFamily, postScript):
    if postScript:
        return text.replace(oldFamily.replace(" ", ""), newFamily.replace(" ", ""))
    return text.replace(oldFamily, newFamily)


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
    font.save(output)
    check = TTFont(output)
    if check["name"].getDebugName(1) != family:
        sys.stderr.write("%s: the family did not become %s\n" % (output, family))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
