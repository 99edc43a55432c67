#!/usr/bin/env python3
"""The texts for people live in the texts files of their layers: src/package/include/package/texts.h
(and texts.cpp), present/include/present/present_texts.h, answers/answers_texts.h,
run/run_texts.h and editor/editor_texts.h:
no other source file of src/ (.cpp, .h, .ui) holds Cyrillic outside its comments. Every such
place is printed as file:line and the check fails.

    texts_in_one_place.py SRC_DIR

The scanner checks itself first on a table of small sources, so that a change to it cannot turn
the check into one that passes on everything.
"""
import os
import re
import sys

CYRILLIC = re.compile("[\u0400-\u04FF]")
# The one place, relative to SRC_DIR.
TEXTS_FILES = {"package/include/package/texts.h", "package/texts.cpp", "present/include/present/present_texts.h",
               "answers/answers_texts.h", "run/run_texts.h", "editor/editor_texts.h"}


def cpp_code_lines(text):
    """Line numbers (from 1) of Cyrillic outside comments of a C++ source: in code, in string
    and character literals, raw strings included."""
    found = set()
    line, i, n = 1, 0, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or text[i - 1] in "uU8L"
                                                           or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_end = text.find("(", i + 2)
            delim = text[i + 2:open_end]
            end = text.find(")" + delim + '"', open_end)
            end = n if end < 0 else end + len(delim) + 2
            for k, part in enumerate(text[i:end].split("\n")):
                if CYRILLIC.search(part):
                    found.add(line + k)
            line += text.count("\n", i, end)
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if CYRILLIC.search(text[i:j + 1]):
                found.add(line)
            i = j + 1
        else:
            if CYRILLIC.match(c):
                found.add(line)
            i += 1
    return found


def ui_lines(text):
    """Line numbers of Cyrillic in a Qt Designer form outside its XML comments."""
    found = set()
    for m in re.finditer(r"<!--.*?-->", text, re.S):
        text = text[:m.start()] + re.sub(r"[^\n]", " ", m.group(0)) + text[m.end():]
    for k, part in enumerate(text.split("\n")):
        if CYRILLIC.search(part):
            found.add(k + 1)
    return found


SELF_CHECK = [
    # (kind, source, lines that must be found)
    ("cpp", "// Ответ в комментарии\nint x;", set()),
    ("cpp", "/* многострочный\n   комментарий */ int x;", set()),
    ("cpp", 'auto s = QStringLiteral("Ответ");', {1}),
    ("cpp", 'int a; // ок\nauto b = "Да";', {2}),
    ("cpp", 'auto s = "http://example" "Да";', {1}),
    ("cpp", "char c = '\"'; auto s = \"Нет\";", {1}),
    ("cpp", 'auto s = "\\\\"; // Да', set()),
    ("cpp", 'auto s = "\\" // Да";', {1}),
    ("cpp", 'auto s = R"(// не комментарий)";', {1}),
    ("cpp", 'auto s = R"x(\n)"\nДа)x";', {3}),
    ("cpp", "/* a */ f(\"Да\"); /* b */", {1}),
    ("cpp", 'auto s = "\\u0414\\u0430";', set()),
    ("ui", "<!-- Заголовок -->\n<string>Да</string>", {2}),
    ("ui", "<!--\n Да\n-->\n<string></string>", set()),
]


def self_check():
    bad = []
    for kind, source, expected in SELF_CHECK:
        got = (cpp_code_lines if kind == "cpp" else ui_lines)(source)
        if got != expected:
            bad.append(f"scanner: {source!r}: lines {sorted(got)}, expected {sorted(expected)}")
    return bad


def scan(src_dir):
    found = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src_dir)
            if rel in TEXTS_FILES or not name.endswith((".cpp", ".h", ".ui")):
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            lines = text.split("\n")
            for number in sorted(ui_lines(text) if name.endswith(".ui") else cpp_code_lines(text)):
                found.append(f"src/{rel}:{number}: {lines[number - 1].strip()}")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = self_check()
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    missing = sorted(f for f in TEXTS_FILES if not os.path.isfile(os.path.join(sys.argv[1], f)))
    if missing:
        print(f"texts files not found (renamed? update TEXTS_FILES): {', '.join(missing)}", file=sys.stderr)
        return 1
    found = scan(sys.argv[1])
    if found:
        print("Texts for people outside the texts files of their layers (move them to the texts file of the "
              "layer and use the constant):", file=sys.stderr)
        print("\n".join(found), file=sys.stderr)
        return 1
    print("no texts outside the texts files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
