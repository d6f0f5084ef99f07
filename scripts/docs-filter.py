#!/usr/bin/env python3
"""Doxygen's input filter for Include/: the headers keep plain C comments, which doxygen reads as documentation
once each comment opener becomes a documentation opener and the file's first comment names the file."""
import re
import sys

text = open(sys.argv[1], encoding="utf-8").read()
text = re.sub(r"\A/\* (\w+\.h): ", r"/** \\file \1\n * ", text)
# Section rulers ("/* ---- Packets ---- */") stay plain comments: they describe no declaration.
text = re.sub(r"(?m)^(\s*)/\* (?!---)", r"\1/** ", text)
sys.stdout.write(text)
