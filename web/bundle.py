#!/usr/bin/env python3
"""Writes the page: index.html with style.css and its scripts put in it and one menu entry per
examples file, and a copy of the examples beside it.

    bundle.py WEB_SOURCE_DIR OUT_DIR EXAMPLE.l...
"""
import html
import os
import re
import shutil
import sys


def main():
    source, out, examples = sys.argv[1], sys.argv[2], sorted(sys.argv[3:])
    read = lambda name: open(os.path.join(source, name), encoding="utf-8").read()
    page = read("index.html")
    names = [os.path.basename(path) for path in examples]
    options = "\n".join(
        f'        <option value="{html.escape(name)}">{html.escape(name)}</option>'
        for name in names)
    scripts = re.findall(r'<script src="([a-z_]+\.js)"></script>\n', page)
    if not scripts:
        sys.exit("bundle.py: index.html loads no script")
    # The scripts share one element, in the order the page loads them.
    first = f'<script src="{scripts[0]}"></script>'
    for name in scripts[1:]:
        page = page.replace(f'  <script src="{name}"></script>\n', "")
    code = "\n".join(read(name) for name in scripts)
    for marker, text in (('<link rel="stylesheet" href="style.css">',
                          "<style>\n" + read("style.css") + "</style>"),
                         (first, "<script>\n" + code + "</script>"),
                         ("<!-- examples -->", options)):
        if marker not in page:
            sys.exit(f"bundle.py: index.html lacks {marker}")
        page = page.replace(marker, text)
    os.makedirs(os.path.join(out, "examples"), exist_ok=True)
    for path in examples:
        shutil.copyfile(path, os.path.join(out, "examples", os.path.basename(path)))
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as page_file:
        page_file.write(page)


if __name__ == "__main__":
    main()
