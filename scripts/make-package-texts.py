#!/usr/bin/env python3
"""Makes the AppStream metadata and the package's changelog from the release notes.

    make-package-texts.py NOTES TEMPLATE VERSION ID HOMEPAGE MAINTAINER METAINFO CHANGELOG

NOTES is packaging/release-notes.txt: comments (#), then "VERSION YYYY-MM-DD", then one note per
paragraph. TEMPLATE is the metadata with @ID@, @VERSION@, @DATE@, @HOMEPAGE@, @SCREENSHOTS@ and
@RELEASE_NOTES@ in it. An empty HOMEPAGE leaves out the home page and the screenshots, which are
the pictures of the docs as the home page publishes them (HOMEPAGE/docs/...). CHANGELOG is
written as Debian's changelog of a native package, compressed as Debian wants it (gzip -9n).
"""

import datetime
import email.utils
import gzip
import sys
import textwrap
from xml.sax.saxutils import escape

# The pictures of the docs that software centres show, with their captions.
SCREENSHOTS = (
    ("track-title.png", "The built-in demo: the cover with the track's title"),
    ("effect-kaleidoscope.png", "The cover through the kaleidoscope effect"),
    ("options-dialog.png", "The options dialog"),
)


def readNotes(path):
    """(version, date, [note, ...]) of the notes file; each note's lines joined by spaces."""
    paragraphs, current = [], []
    with open(path, encoding="utf-8") as notes:
        for line in notes:
            line = line.strip()
            if line.startswith("#"):
                continue
            if line:
                current.append(line)
            elif current:
                paragraphs.append(" ".join(current))
                current = []
    if current:
        paragraphs.append(" ".join(current))
    if len(paragraphs) < 2 or len(paragraphs[0].split()) != 2:
        raise ValueError("%s: wants 'VERSION YYYY-MM-DD' and at least one note" % path)
    version, date = paragraphs[0].split()
    return version, datetime.date.fromisoformat(date), paragraphs[1:]


def screenshots(homepage):
    if not homepage:
        return ""
    lines = ["  <screenshots>\n"]
    for index, (picture, caption) in enumerate(SCREENSHOTS):
        kind = ' type="default"' if index == 0 else ""
        lines.append("    <screenshot%s>\n" % kind)
        lines.append("      <caption>%s</caption>\n" % escape(caption))
        lines.append("      <image>%s/docs/%s</image>\n" % (escape(homepage), picture))
        lines.append("    </screenshot>\n")
    lines.append("  </screenshots>\n")
    return "".join(lines)


def metainfo(template, identifier, version, date, homepage, notes):
    items = "".join("          <li>%s</li>\n" % escape(note) for note in notes)
    homepageLine = '  <url type="homepage">%s</url>\n' % escape(homepage) if homepage else ""
    replacements = {
        "@ID@": escape(identifier),
        "@VERSION@": escape(version),
        "@DATE@": date.isoformat(),
        "@HOMEPAGE@": homepageLine,
        "@SCREENSHOTS@": screenshots(homepage),
        "@RELEASE_NOTES@": "        <ul>\n" + items + "        </ul>\n",
    }
    text = template
    for placeholder, value in replacements.items():
        text = text.replace(placeholder, value)
    return text


def changelog(version, date, maintainer, notes):
    entries = "".join(textwrap.fill(note, width=78, initial_indent="  * ", subsequent_indent="    ") + "\n"
                      for note in notes)
    when = email.utils.format_datetime(datetime.datetime(date.year, date.month, date.day,
                                                         tzinfo=datetime.timezone.utc))
    return "quorvane (%s) unstable; urgency=medium\n\n%s\n -- %s  %s\n" % (version, entries, maintainer, when)


def main(arguments):
    if len(arguments) != 9:
        sys.stderr.write(__doc__)
        return 2
    notesPath, templatePath, version, identifier, homepage, maintainer, metainfoPath, changelogPath = arguments[1:]
    try:
        notesVersion, date, notes = readNotes(notesPath)
    except ValueError as error:
        sys.stderr.write("%s\n" % error)
        return 1
    if notesVersion != version:
        sys.stderr.write("%s: the notes are of version %s, the project is %s\n" % (notesPath, notesVersion, version))
        return 1
    homepage = homepage.rstrip("/")
    with open(templatePath, encoding="utf-8") as template:
        text = metainfo(template.read(), identifier, version, date, homepage, notes)
    with open(metainfoPath, "w", encoding="utf-8") as output:
        output.write(text)
    # No name and no time in the gzip header: the same notes make the same bytes.
    with open(changelogPath, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as compressed:
            compressed.write(changelog(version, date, maintainer, notes).encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
