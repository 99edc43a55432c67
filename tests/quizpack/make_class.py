#!/usr/bin/env python3
"""Writes the class fixture of the report tests: data/class/test.json (a six-question test on
fractions) and data/class/Results.jsonl (25 finished runs of two groups over three days, and one
interrupted run), as the runner records them. Deterministic: running it again gives the same files.
    make_class.py [FOLDER]
"""
import json
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "data", "class")
os.makedirs(folder, exist_ok=True)


def variant(value, text):
    return {"Value": value, "Text": text}


questions = [
    {"file": "Q0000001.QST", "AnswerMode": 0, "Text": "Сколько будет 1/2 + 1/4?",
     "Answers": [variant(0, "2/6"), variant(1, "3/4"), variant(0, "1/8"), variant(0, "2/4")]},
    {"file": "Q0000002.QST", "AnswerMode": 2, "Text": "Какие из дробей равны 1/2?",
     "Answers": [variant(1, "2/4"), variant(0, "2/3"), variant(1, "3/6"), variant(0, "5/8")]},
    {"file": "Q0000003.QST", "AnswerMode": 1, "Text": "Как называется число над дробной чертой?/n(одно слово)",
     "Answers": [variant(1, "числитель")]},
    {"file": "Q0000004.QST", "AnswerMode": 3, "Text": "Расположите дроби по возрастанию",
     "Answers": [variant(3, "1/2"), variant(1, "1/5"), variant(4, "3/4"), variant(2, "1/3")]},
    {"file": "Q0000005.QST", "AnswerMode": 0,
     "Text": "В классе 30 учеников./nТреть из них занимается плаванием, а пятая часть - шахматами./n"
             "Сколько учеников занимается шахматами?",
     "Answers": [variant(0, "10"), variant(1, "6"), variant(0, "5"), variant(0, "15")]},
    {"file": "Q0000006.QST", "AnswerMode": 1, "Text": "Запишите 0,25 в виде несократимой дроби",
     "Answers": [variant(1, "1/4¦одна четвертая")]},
]
test = {"name": "Дроби, 7 класс",
        "settings": {"OtherInfoCaption": "Класс", "MaxMark": 5, "QuestionCount": 6, "SequentialOrder": True,
                     "ShowMark": True, "TimeLimit": 0, "SkipCount": 1},
        "questions": questions}
with open(os.path.join(folder, "test.json"), "w", encoding="utf-8") as f:
    json.dump(test, f, ensure_ascii=False, indent=2)
    f.write("\n")

rng = random.Random(7)
names = ["Андреев Павел", "Белова Анна", "Васильев Игорь", "Григорьева Ольга", "Дмитриев Олег", "Егорова Мария",
         "Жуков Илья", "Зайцева Дарья", "Иванов Иван", "Ковалёва Софья", "Лебедев Артём", "Морозова Алина",
         "Николаев Денис", "Орлова Вера", "Павлов Глеб", "Романова Ксения", "Смирнов Егор", "Тихонова Ева",
         "Ушаков Марк", "Фёдорова Лиза", "Харитонов Лев", "Цветкова Яна", "Чернов Кирилл", "Шилова Нина",
         "Щукин Роман"]
typed3 = [("числитель", 1), ("Числитель", 1), ("  числитель ", 1), ("чеслитель", 0), ("знаменатель", 0),
          ("верхнее число", 0)]
typed6 = [("1/4", 1), ("одна четвертая", 1), ("2/8", 0), ("0,25", 0), ("1/4 ", 1)]
right_order = [1, 3, 0, 2]  # stored indices from the smallest fraction up


def answer(q, ability, k):
    """(outcome, grade, answer) of question q for a learner."""
    good = rng.random() < ability
    mode = q["AnswerMode"]
    if mode == 0:
        right = [i for i, v in enumerate(q["Answers"]) if v["Value"] > 0][0]
        wrong = [i for i in range(len(q["Answers"])) if i != right]
        return ("answered", 1 if good else 0, [right if good else rng.choice(wrong)])
    if mode == 2:
        if good:
            return ("answered", 1, [0, 2])
        return ("answered", 0.5, [0, 1]) if rng.random() < 0.5 else ("answered", 0, [1, 3])
    if mode == 3:
        if good:
            return ("answered", 1, list(right_order))
        order = list(right_order)
        i = rng.randrange(3)
        order[i], order[i + 1] = order[i + 1], order[i]
        return ("answered", 0, order)
    pool = typed3 if q["file"] == "Q0000003.QST" else typed6
    accepted = [t for t in pool if t[1] == 1]
    refused = [t for t in pool if t[1] == 0]
    text, grade = rng.choice(accepted if good else refused)
    return ("answered", grade, text)


with open(os.path.join(folder, "Results.jsonl"), "w", encoding="utf-8") as f:
    for r, name in enumerate(names + ["Прерванный Пётр"]):
        group = "7А" if r % 2 == 0 else "7Б"
        day = 1 + r % 3
        ability = 0.35 + 0.6 * ((r * 7) % 25) / 24
        asked, total = [], 0.0
        for k, q in enumerate(questions):
            secs = 8 + (r * 5 + k * 3) % 40
            if r == 4 and k == 2:
                outcome, grade, ans = "skipped", None, None
            elif r == 9 and k == 4:
                outcome, grade, ans = "timed_out", None, None
            else:
                outcome, grade, ans = answer(q, ability, k)
            modes = ["single", "keywords", "multiple", "ordering"]
            asked.append({"file": q["file"], "mode": modes[q["AnswerMode"]], "outcome": outcome, "grade": grade,
                          "seconds": secs, "answer": ans})
            total += grade or 0
        interrupted = r == len(names)
        if interrupted:
            asked = asked[:3]
            asked[-1].update(outcome="not_answered", grade=None, answer=None)
        started = "2026-12-%02dT%02d:%02d:00+03:00" % (day, 9 + r % 4, (r * 7) % 60)
        finished = "2026-12-%02dT%02d:%02d:00+03:00" % (day, 10 + r % 4, (r * 7) % 60)
        rec = {"format": 1, "id": "%032x" % (r + 1), "test": test["name"], "package": "drobi7.exe",
               "host": "kab-%02d" % (r % 12 + 1), "name": name, "other_caption": "Класс", "other": group,
               "started": started, "finished": finished, "duration_s": 600 + r * 13,
               "points": round(5 * total / len(questions)), "max_points": 5, "interrupted": interrupted,
               "timed_out": False, "questions": asked}
        f.write(json.dumps(rec, ensure_ascii=False, separators=(",", ":")) + "\n")
