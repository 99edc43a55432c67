#!/usr/bin/env python3
"""The peer of `quizpack results --csv` and `quizpack report --json`: Python's json and csv modules
reading the same Results.jsonl.
    results_peer.py csv FILE OUT.csv
    results_peer.py report FILE OUT.json   (runs, mean points, facility and mean time per question)
"""
import csv
import json
import sys

mode, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
COLUMNS = ["test", "name", "other_caption", "other", "started", "duration_s", "points", "max_points",
           "interrupted", "timed_out", "host"]
if mode == "csv":
    with open(path, encoding="utf-8") as f, open(out, "w", encoding="utf-8-sig", newline="") as o:
        w = csv.writer(o)
        w.writerow(COLUMNS + ["source"])
        for n, line in enumerate(f, 1):
            run = json.loads(line)
            w.writerow([run.get(c, "") for c in COLUMNS] + ["%s:%d" % (path, n)])
else:
    tests = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            run = json.loads(line)
            if run.get("interrupted"):
                continue
            t = tests.setdefault(run["test"], {"runs": 0, "points": 0.0, "q": {}})
            t["runs"] += 1
            t["points"] += run["points"]
            for q in run["questions"]:
                s = t["q"].setdefault(q["file"], [0, 0.0, 0.0])
                s[0] += 1
                s[1] += q["grade"] or 0
                s[2] += q["seconds"]
    result = {"tests": [{"test": name, "runs": t["runs"], "mean": t["points"] / t["runs"],
                         "questions": [{"file": f, "asked": s[0], "facility": s[1] / s[0], "mean_seconds": s[2] / s[0]}
                                       for f, s in sorted(t["q"].items())]}
                        for name, t in sorted(tests.items())]}
    with open(out, "w", encoding="utf-8") as o:
        json.dump(result, o, ensure_ascii=False)
