#!/usr/bin/env python3
"""Checks demo/test.json against the rules of the test source format and the media it names.

    python3 demo/check_demo.py

Prints one line per problem and exits with status 1 when there is any; prints a summary and
exits with 0 otherwise. The media files themselves are re-read by make_media.py's checks.
"""

import json
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_media  # noqa: E402

NONE = "NONONONO.NON"
NAME_RE = re.compile(r"^[A-Z0-9_]{8}\.[A-Z0-9_]{3}$")
KINDS = [(3, ".AVI .MPG .MPEG"), (2, ".WAV .MP1 .MP2 .MP3 .MID .MIDI .RMI .WMA"),
         (1, ".JPG .JPEG .BMP .EMF .WMF"), (4, ".FME"), (5, ".OLE")]
SETTINGS = ["TestInfo", "OtherInfoCaption", "MaxMark", "QuestionFontSize", "AnswerFontSize",
            "AnimationSteps", "ShowMark", "PasswordSuffix", "TimeLimit", "WholeTestLimit",
            "NoLimitForInput", "QuestionCount", "SequentialOrder", "KeepAnswerOrder",
            "RightAnswerTime", "SkipCount"]
INFO_FLAGS = ["Reserved7", "Reserved6", "AutoPlay", "Reserved4", "ReplaceText", "InPopup"]

problems = []


def bad(path, msg):
    problems.append("%s: %s" % (path, msg))


def kind_of(name):
    ext = name[name.rfind("."):].upper() if "." in name else ""
    if not ext:
        return 0
    for kind, lookup in KINDS:
        if ext in lookup:
            return kind
    return 0


def text(path, value, limit=None):
    if not isinstance(value, str):
        bad(path, "not a text")
        return b""
    try:
        raw = value.encode("cp1251")
    except UnicodeEncodeError as e:
        bad(path, "%r has no Windows-1251 byte" % value[e.start:e.end])
        return b""
    if "\n" in value or "\r" in value:
        bad(path, "a line break must be stored as /n")
    if limit is not None and len(raw) > limit:
        bad(path, "%d bytes, at most %d" % (len(raw), limit))
    return raw


def integer(path, value, lo, hi):
    if not isinstance(value, int) or isinstance(value, bool) or not lo <= value <= hi:
        bad(path, "%r is not in %d..%d" % (value, lo, hi))


def natural_size(path):
    """Width and height in pixels of a picture or video, as the program would show it."""
    with open(path, "rb") as f:
        data = f.read()
    ext = path.rsplit(".", 1)[-1].lower()
    if ext == "bmp":
        return struct.unpack_from("<ii", data, 18)
    if ext == "jpg":
        pos = 2
        while pos < len(data):
            marker, length = data[pos + 1], struct.unpack_from(">H", data, pos + 2)[0]
            if marker in (0xC0, 0xC1, 0xC2):
                h, w = struct.unpack_from(">HH", data, pos + 5)
                return w, h
            pos += 2 + length
    if ext == "wmf":
        l, t, r, b, inch = struct.unpack_from("<hhhhH", data, 6)
        return (r - l) * 96 // inch, (b - t) * 96 // inch
    if ext == "emf":
        l, t, r, b = struct.unpack_from("<iiii", data, 8)
        return r - l + 1, b - t + 1
    if ext == "mpg":
        i = data.index(b"\x00\x00\x01\xb3") + 4
        return (data[i] << 4) | (data[i + 1] >> 4), ((data[i + 1] & 15) << 8) | data[i + 2]
    return None


def check_attach(path, item, attachments, used, is_question):
    name = item.get("AttachFile", NONE)
    info = item.get("AttachInfo", {})
    if not isinstance(name, str) or len(name) != 12:
        bad(path + ".AttachFile", "%r is not exactly 12 characters" % (name,))
        return
    if not NAME_RE.match(name):
        bad(path + ".AttachFile", "%r is not an 8.3 name in capitals" % name)
    for flag in INFO_FLAGS:
        if not isinstance(info.get(flag, False), bool):
            bad(path + ".AttachInfo." + flag, "not a boolean")
    for field in ("Width", "Height"):
        integer(path + ".AttachInfo." + field, info.get(field, 0), 0, 65535)
    integer(path + ".AttachInfo.FitMode", info.get("FitMode", 0), 0, 255 if is_question else 0)
    kind = kind_of(name)
    if "AttachKind" in item and item["AttachKind"] != kind:
        bad(path + ".AttachKind", "%r, the extension gives %d" % (item["AttachKind"], kind))
    if name == NONE:
        if any(info.get(f) for f in INFO_FLAGS) or info.get("Width") or info.get("Height"):
            bad(path + ".AttachInfo", "set although there is no attachment")
        return
    if kind == 0:
        bad(path + ".AttachFile", "%r has no known attachment kind" % name)
    if name not in attachments:
        bad(path + ".AttachFile", "%r is not in attachments" % name)
        return
    used.add(name)
    file = os.path.join(HERE, attachments[name])
    if not os.path.isfile(file):
        bad("attachments." + name, "%s does not exist" % attachments[name])
        return
    if info.get("AutoPlay") and kind != 2:
        bad(path + ".AttachInfo.AutoPlay", "only a sound plays")
    if is_question and info.get("ReplaceText") and kind != 5:
        bad(path + ".AttachInfo.ReplaceText", "only an .OLE document replaces a question's text")
    if info.get("InPopup") and kind not in (1, 4, 5):
        bad(path + ".AttachInfo.InPopup", "only a picture or document goes to the popup")
    if kind in (1, 3):
        size = natural_size(file)
        if size and (info.get("Width"), info.get("Height")) != tuple(size):
            bad(path + ".AttachInfo", "Width x Height %sx%s, the file is %dx%d"
                % (info.get("Width"), info.get("Height"), size[0], size[1]))
    if kind in (4, 5):
        if not (info.get("Width") and info.get("Height")):
            bad(path + ".AttachInfo", "a document needs Width and Height for its proportions")


def missing_features(shown, attachments):
    """The kinds of attachment the demo promises to show, each with the rule that finds it;
    returns the descriptions of those no question or variant shows."""
    def ext(name):
        return name.rsplit(".", 1)[-1].upper()

    def file_of(name):
        return os.path.basename(attachments.get(name, ""))

    def document(name):
        path = os.path.join(HERE, attachments.get(name, ""))
        try:
            with open(path, "rb") as f:
                return make_media.check_document(f.read())[1]
        except (OSError, AssertionError, struct.error):
            return "unreadable"

    def pictures(question):
        return [(n, i) for q, n, i in shown if q == question and kind_of(n) == 1
                and file_of(n) not in make_media.DAMAGED]

    rules = [("question picture in %s format" % e,
              lambda e=e: any(ext(n) == e for n, _ in pictures(True)))
             for e in ("BMP", "JPG", "WMF", "EMF")]
    rules += [("question picture with FitMode %d" % f,
               lambda f=f: any(i.get("FitMode", 0) == f for _, i in pictures(True)))
              for f in (0, 1, 2)]
    rules += [
        ("question sound that plays by itself",
         lambda: any(q and kind_of(n) == 2 and i.get("AutoPlay") for q, n, i in shown)),
        ("question sound played with the button",
         lambda: any(q and kind_of(n) == 2 and not i.get("AutoPlay") for q, n, i in shown)),
        ("MIDI sound", lambda: any(ext(n) in ("MID", "MIDI", "RMI") for _, n, _ in shown)),
        ("question video", lambda: any(q and kind_of(n) == 3 for q, n, _ in shown)),
        ("document in place of a question's text",
         lambda: any(q and kind_of(n) == 5 and i.get("ReplaceText") for q, n, i in shown)),
        ("question document without a picture of its own",
         lambda: any(q and kind_of(n) == 4 and document(n) is None for q, n, _ in shown)),
        ("question picture damaged on purpose",
         lambda: any(q and kind_of(n) == 1 and file_of(n) in make_media.DAMAGED
                     for q, n, _ in shown)),
        ("variant picture inside its row",
         lambda: any(not q and kind_of(n) == 1 and not i.get("InPopup") for q, n, i in shown)),
        ("variant picture in the popup",
         lambda: any(not q and kind_of(n) == 1 and i.get("InPopup") for q, n, i in shown)),
        ("variant document inside its row",
         lambda: any(not q and kind_of(n) in (4, 5) and not i.get("InPopup")
                     for q, n, i in shown)),
        ("variant sound with buttons",
         lambda: any(not q and kind_of(n) == 2 and not i.get("AutoPlay") for q, n, i in shown)),
        ("variant sound on hover",
         lambda: any(not q and kind_of(n) == 2 and i.get("AutoPlay") for q, n, i in shown)),
    ]
    return [what for what, found in rules if not found()]


def check_answers(path, q):
    mode, answers = q["AnswerMode"], q.get("Answers", [])
    if not isinstance(answers, list) or len(answers) > 255:
        bad(path + ".Answers", "at most 255 variants")
        return
    values = [a.get("Value") for a in answers]
    if not answers:
        bad(path + ".Answers", "no variants")
        return
    if mode == 0:
        top = max(values)
        if values.count(top) != 1:
            bad(path + ".Answers", "single choice needs one variant with the highest Value")
    elif mode == 1:
        for k, a in enumerate(answers):
            alts = a.get("Text", "").split("\u00a6")
            if a.get("Value", 0) <= 0:
                bad("%s.Answers[%d].Value" % (path, k), "a keyword should give points")
            if any(not s or s != s.strip() for s in alts):
                bad("%s.Answers[%d].Text" % (path, k), "an empty or padded keyword alternative")
    elif mode == 2:
        if not any(v > 0 for v in values) or not any(v < 0 for v in values):
            bad(path + ".Answers", "multiple choice: right variants positive, wrong negative")
    elif mode == 3:
        if sorted(values) != list(range(1, len(values) + 1)):
            bad(path + ".Answers", "ordering: Values should be the ranks 1..n")


def main():
    with open(os.path.join(HERE, "test.json"), encoding="utf-8") as f:
        doc = json.load(f)
    text("name", doc.get("name", ""))
    s = doc.get("settings", {})
    for key in s:
        if key not in SETTINGS:
            bad("settings." + key, "unknown field")
    text("settings.TestInfo", s.get("TestInfo", ""))
    text("settings.PasswordSuffix", s.get("PasswordSuffix", ""))
    text("settings.OtherInfoCaption", s.get("OtherInfoCaption", ""), 255)
    for key in ("MaxMark", "QuestionFontSize", "AnswerFontSize", "QuestionCount",
                "RightAnswerTime", "SkipCount", "TimeLimit"):
        integer("settings." + key, s.get(key, 0), -2 ** 31, 2 ** 31 - 1)
    integer("settings.AnimationSteps", s.get("AnimationSteps", 20), 0, 255)
    integer("settings.TimeLimit", s.get("TimeLimit", 0), -1, 2 ** 31 - 1)
    info = doc.get("info", {})
    integer("info.PackLevel", info.get("PackLevel", 6), 0, 9)
    integer("info.LastQuest", info.get("LastQuest", -1), -2 ** 31, 2 ** 31 - 1)

    questions = doc.get("questions", [])
    attachments = doc.get("attachments", {})
    if s.get("QuestionCount", len(questions)) != len(questions):
        bad("settings.QuestionCount", "%s, the test has %d questions"
            % (s.get("QuestionCount"), len(questions)))
    files, used, modes, kinds = set(), set(), set(), set()
    shown = []          # (True for a question, AttachFile, AttachInfo) of every attachment
    for i, q in enumerate(questions):
        path = "questions[%d]" % i
        name = q.get("file", "Q%07d.QST" % (i + 1))
        if not NAME_RE.match(name) or not name.endswith(".QST"):
            bad(path + ".file", "%r is not an 8.3 .QST name" % name)
        if name.upper() in files:
            bad(path + ".file", "%r is used twice" % name)
        files.add(name.upper())
        integer(path + ".AnswerMode", q.get("AnswerMode"), 0, 3)
        integer(path + ".Priority", q.get("Priority", 1), -128, 127)
        integer(path + ".OwnTimeLimit", q.get("OwnTimeLimit", 0), 0, 65535)
        text(path + ".Text", q.get("Text", ""), 65535)
        check_attach(path, q, attachments, used, True)
        kinds.add(kind_of(q.get("AttachFile", NONE)))
        shown.append((True, q.get("AttachFile", NONE), q.get("AttachInfo", {})))
        for k, a in enumerate(q.get("Answers", [])):
            apath = "%s.Answers[%d]" % (path, k)
            integer(apath + ".Value", a.get("Value"), -128, 127)
            text(apath + ".Text", a.get("Text", ""), 65535)
            check_attach(apath, a, attachments, used, False)
            kinds.add(kind_of(a.get("AttachFile", NONE)))
            shown.append((False, a.get("AttachFile", NONE), a.get("AttachInfo", {})))
        if q.get("AnswerMode") in (0, 1, 2, 3):
            modes.add(q["AnswerMode"])
            check_answers(path, q)
    for name in attachments:
        if not NAME_RE.match(name):
            bad("attachments." + name, "not an 8.3 name in capitals")
        if name not in used:
            bad("attachments." + name, "named by no question or variant")
        if name.upper() in files or name.upper() in ("INDEX.SYS", "INFO.SYS"):
            bad("attachments." + name, "clashes with another entry name")

    # What the demo is meant to show.
    if modes != {0, 1, 2, 3}:
        bad("questions", "answer modes %s, the demo shows all four" % sorted(modes))
    if not {1, 2, 3, 4, 5} <= kinds:
        bad("questions", "attachment kinds %s, the demo shows 1 to 5" % sorted(kinds))
    for what in missing_features(shown, attachments):
        bad("questions", "the demo shows no " + what)
    m = re.search(r"(\d+) вопрос", s.get("TestInfo", ""))
    if m and int(m.group(1)) != len(questions):
        bad("settings.TestInfo", "speaks of %s questions, the test has %d"
            % (m.group(1), len(questions)))
    if s.get("TimeLimit") == -1:
        limits = {q.get("OwnTimeLimit", 0) > 0 for q in questions}
        if limits != {True, False}:
            bad("questions", "with own limits, some questions should have one and some not")
    if not any("ё" in q.get("Text", "") for q in questions):
        bad("questions", "no text has the letter ё")

    for p in problems:
        print(p)
    if problems:
        return 1
    make_media.check_all()
    print("test.json: %d questions, modes %s, attachment kinds %s, %d attachments: ok"
          % (len(questions), sorted(modes), sorted(kinds - {0}), len(attachments)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
