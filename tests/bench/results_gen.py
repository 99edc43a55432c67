#!/usr/bin/env python3
"""Writes a Results.jsonl of RUNS runs of a QUESTIONS-question test, as the runner records them.

Each learner has an ability and each question a difficulty, so the figures of a report look like
a real class: a spread of points, easy and hard questions, a few that discriminate badly.
    results_gen.py OUT RUNS QUESTIONS [SEED]
"""
import json
import math
import random
import sys
from datetime import datetime, timedelta, timezone

out, runs, questions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 16)
modes = ["single", "keywords", "multiple", "ordering"]
items = []
for i in range(questions):
    items.append({
        "file": "Q%07d.QST" % (i + 1),
        "mode": modes[i % 4],
        "difficulty": rng.uniform(-2.5, 2.5),
        # A few questions that do not follow ability at all (a misleading wording).
        "noise": i % 11 == 7,
        "variants": 4 + i % 3,
    })
tz = timezone(timedelta(hours=3))
start = datetime(2026, 11, 2, 8, 30, tzinfo=tz)
with open(out, "w", encoding="utf-8") as f:
    for r in range(runs):
        ability = rng.gauss(0, 1)
        began = start + timedelta(minutes=7 * r)
        asked = []
        total = 0.0
        seconds_all = 0
        interrupted = rng.random() < 0.03
        for k, it in enumerate(items):
            p = 0.5 if it["noise"] else 1 / (1 + math.exp(-(ability - it["difficulty"]) * 1.7))
            secs = rng.randint(5, 60)
            seconds_all += secs
            if interrupted and k == len(items) - 1:
                asked.append({"file": it["file"], "mode": it["mode"], "outcome": "not_answered", "grade": None,
                              "seconds": secs, "answer": [] if it["mode"] != "keywords" else ""})
                break
            if rng.random() < 0.04:
                outcome, grade = ("skipped", None) if rng.random() < 0.5 else ("timed_out", None)
            else:
                outcome = "answered"
                right = rng.random() < p
                grade = 1 if right else (0.5 if it["mode"] == "multiple" and rng.random() < 0.3 else 0)
            if it["mode"] in ("single", "multiple"):
                answer = [0 if grade == 1 else rng.randrange(1, it["variants"])] if outcome == "answered" else []
                if it["mode"] == "multiple" and outcome == "answered":
                    answer.append(it["variants"] - 1)
            elif it["mode"] == "ordering":
                answer = list(range(it["variants"]))
                if grade != 1:
                    rng.shuffle(answer)
            else:
                answer = "ответ" if outcome == "answered" else ""
            total += grade or 0
            asked.append({"file": it["file"], "mode": it["mode"], "outcome": outcome, "grade": grade,
                          "seconds": secs, "answer": answer})
        points = round(5 * total / questions)
        rec = {
            "format": 1, "id": "%032x" % rng.getrandbits(128), "test": "Дроби и проценты", "package": "drobi.exe",
            "host": "class-%02d" % (r % 30), "name": "Ученик %d" % (r + 1),
            "other_caption": "Класс", "other": "%d%s" % (5 + r % 5, "АБВ"[r % 3]),
            "started": began.isoformat(timespec="seconds"),
            "finished": (began + timedelta(seconds=seconds_all)).isoformat(timespec="seconds"),
            "duration_s": seconds_all, "points": points, "max_points": 5,
            "interrupted": interrupted, "timed_out": False, "questions": asked,
        }
        f.write(json.dumps(rec, ensure_ascii=False, separators=(",", ":")) + "\n")
