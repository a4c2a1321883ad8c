#!/usr/bin/env python3
"""Writes the page: index.html with style.css and app.js put in it and one menu entry per
examples file, and a copy of the examples beside it.

    bundle.py WEB_SOURCE_DIR OUT_DIR EXAMPLE.l...
"""
import html
import os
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
    for marker, text in (('<link rel="stylesheet" href="style.css">',
                          "<style>\n" + read("style.css") + "</style>"),
                         ('<script src="app.js"></script>',
                          "<script>\n" + read("app.js") + "</script>"),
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
