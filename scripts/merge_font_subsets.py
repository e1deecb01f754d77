#!/usr/bin/python3
"""Merges the subset files of one font face (woff2) into one TrueType file.

The text system takes a family's glyphs from one file only, so the latin and
latin-ext subsets of a face must become one font for Hungarian and Romanian
letters to be drawn in it.

    merge_font_subsets.py OUTPUT.ttf SUBSET.woff2...
"""

import os
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont


def main(output, subsets):
    with tempfile.TemporaryDirectory() as work:
        parts = []
        for index, subset in enumerate(subsets):
            font = TTFont(subset)
            font.flavor = None
            part = os.path.join(work, f"part{index}.ttf")
            font.save(part)
            parts.append(part)
        merged = Merger().merge(parts)
        temporary = output + ".tmp"
        merged.save(temporary)
        os.replace(temporary, output)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2:])
