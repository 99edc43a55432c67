#!/usr/bin/env python3
"""End-to-end cases of the real runner under an X server (xvfb-run), driven from the keyboard
with xdotool: each case writes a test.json, builds a package with quizpack, runs it, types, and
checks Results.txt, Results.jsonl and that the temporary folder is left empty.

    run_e2e.py CASE --quizrun build/bin/quizrun --quizpack build/bin/quizpack [--keep DIR]
"""
import argparse
import contextlib
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xkeys import bind_russian_letters  # noqa: E402

CAPTION_LOGIN = "Регистрация нового пользователя"
CAPTION_RESULT = "Результат тестирования"
CAPTION_FEEDBACK = "Ответ на вопрос"
CAPTION_ERROR = "Ошибка!"
CAPTION_MAIN = "Проведение тестирования"


RECORD_FIELDS = {"format", "id", "test", "package", "host", "name", "other_caption", "other", "started", "finished",
                 "duration_s", "points", "max_points", "interrupted", "timed_out", "questions"}
QUESTION_FIELDS = {"file", "mode", "outcome", "grade", "seconds", "answer"}


class Failure(Exception):
    pass


def variant(value, text):
    return {"Value": value, "Text": text}


def question(mode, text, answers, **extra):
    q = {"AnswerMode": mode, "Priority": 1, "Text": text, "Answers": answers}
    q.update(extra)
    return q


def settings(**overrides):
    s = {
        "TestInfo": "", "OtherInfoCaption": "Группа", "MaxMark": 5, "QuestionFontSize": 14,
        "AnswerFontSize": 12, "AnimationSteps": 1, "ShowMark": True, "PasswordSuffix": "e2e",
        "TimeLimit": 0, "WholeTestLimit": False, "NoLimitForInput": False, "QuestionCount": 10,
        "SequentialOrder": True, "KeepAnswerOrder": True, "RightAnswerTime": 0, "SkipCount": 0,
    }
    s.update(overrides)
    return s


class Runner:
    def __init__(self, args, name):
        self.args = args
        self.dir = tempfile.mkdtemp(prefix=f"quizrun-e2e-{name}-")
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.package = os.path.join(self.dir, "test-program")
        self.results = os.path.join(self.dir, "Results.txt")
        self.proc = None
        self.stderr = None
        # The runner appends "question N" here each time a question takes keys.
        self.events = os.path.join(self.dir, "events.txt")
        self.questions_seen = 0
        # Qt's runtime folder lives outside the temporary folder checked at the end.
        self.runtime = os.path.join(self.dir, "runtime")
        os.mkdir(self.runtime, 0o700)

    def build(self, test):
        src = os.path.join(self.dir, "src")
        os.mkdir(src)
        with open(os.path.join(src, "test.json"), "w", encoding="utf-8") as f:
            json.dump(test, f, ensure_ascii=False)
        subprocess.run([self.args.quizpack, "build", src, "-o", self.package, "--runner", self.args.quizrun],
                       check=True, stdout=subprocess.DEVNULL)

    def start(self, runtime_dir=True, preexec_fn=None, args=(), env_extra=None):
        # The run files of the case (an unfinished run waits there for the next start) are its own.
        env = dict(os.environ, TMPDIR=self.tmp, XDG_RUNTIME_DIR=self.runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   QT_QPA_PLATFORM="xcb", XDG_STATE_HOME=os.path.join(self.dir, "state"),
                   QUIZRUN_TEST_EVENTS=self.events)
        env.setdefault("QUIZRUN_CONF", os.path.join(self.dir, "no-policy.conf"))
        env.update(env_extra or {})
        if not runtime_dir:
            del env["XDG_RUNTIME_DIR"]
        self.stderr = open(os.path.join(self.dir, "stderr.txt"), "w")
        self.proc = subprocess.Popen([self.package, *args], env=env, stderr=self.stderr, stdout=self.stderr,
                                     preexec_fn=preexec_fn)

    def windows(self, caption):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(caption)}$"],
                             capture_output=True, text=True)
        return out.stdout.split()

    def wait_window(self, caption, timeout=15.0, gone=False):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            shown = self.windows(caption)
            if bool(shown) != gone:
                if not gone:
                    self.wait_focus(shown, end)
                return
            if self.proc.poll() is not None:
                raise Failure(f"the program ended (status {self.proc.returncode}) "
                              f"while waiting for \"{caption}\"{' to close' if gone else ''}")
            time.sleep(0.05)
        raise Failure(f"no window \"{caption}\"{' closing' if gone else ''} within {timeout} s")

    def wait_focus(self, windows, end):
        """Until one of the windows has the keyboard (it takes it once it is shown)."""
        while time.monotonic() < end:
            out = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
            if out.stdout.strip() in windows:
                return
            time.sleep(0.02)

    def wait_question(self, timeout=15.0):
        """Until the next question is on screen and takes keys (the runner says so in the events
        file)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with contextlib.suppress(FileNotFoundError), open(self.events) as f:
                count = sum(1 for line in f if line.startswith("question "))
                if count > self.questions_seen:
                    self.questions_seen = count
                    return
            if self.proc.poll() is not None:
                raise Failure(f"the program ended (status {self.proc.returncode}) while waiting for a question")
            time.sleep(0.02)
        raise Failure(f"no question on screen within {timeout} s")

    def key(self, *keys, pause=0):
        subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)
        time.sleep(pause)

    def type(self, text):
        bind_russian_letters()
        subprocess.run(["xdotool", "type", "--delay", "60", text], check=True)

    def register(self, name, group):
        self.wait_window(CAPTION_LOGIN)
        self.type(name)
        self.key("Tab")
        self.type(group)
        self.key("Return")
        self.wait_window(CAPTION_LOGIN, gone=True)

    def wait_exit(self, timeout=10.0):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def results_blocks(self):
        with open(self.results, "rb") as f:
            text = f.read().decode("cp1251")
        blocks = [b for b in text.split("\r\n\r\n") if b]
        return [dict(line.split(" - ", 1) for line in b.split("\r\n")) for b in blocks]

    def results_records(self):
        """The lines of Results.jsonl, each checked to hold every field of a run and of its
        questions in their forms."""
        with open(os.path.join(self.dir, "Results.jsonl"), "rb") as f:
            data = f.read()
        expect(data.endswith(b"\n"), "Results.jsonl ends with LF")
        records = [json.loads(line) for line in data.decode("utf-8").split("\n")[:-1]]
        stamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d"
        for rec in records:
            # "resumed" only for a run that went on after the program was ended.
            expect(set(rec) - {"resumed"} == RECORD_FIELDS, f"fields {sorted(rec)}")
            expect(rec["format"] == 1 and re.fullmatch(r"[0-9a-f]{32}", rec["id"]), rec)
            expect(re.fullmatch(stamp, rec["started"]) and re.fullmatch(stamp, rec["finished"]), rec)
            expect(rec["started"] <= rec["finished"], rec)
            expect(rec["package"] == os.path.basename(self.package) and rec["host"] == socket.gethostname(), rec)
            for q in rec["questions"]:
                expect(set(q) == QUESTION_FIELDS, f"question fields {sorted(q)}")
        return records

    def check_temp_empty(self, kept=()):
        left = [name for name in os.listdir(self.tmp) if name not in kept]
        if left:
            raise Failure(f"the temporary folder is not removed: {left}")

    def close(self, ok):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.stderr:
            self.stderr.close()
        if ok and not self.args.keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            print(f"files kept in {self.dir}", file=sys.stderr)


def expect(cond, what):
    if not cond:
        raise Failure(what)


def case_all_modes(r):
    """One question of each mode answered right from the keyboard, feedback closed by Enter,
    the result left by Escape ("Выйти из программы")."""
    r.build({"name": "Все режимы", "settings": settings(RightAnswerTime=-1), "info": {"LastQuest": -1},
             "questions": [
                 question(0, "Сколько будет 1+1?", [variant(0, "1"), variant(1, "2"), variant(0, "3")]),
                 question(1, "Столица Франции?", [variant(1, "Париж¦Paris")]),
                 question(2, "Чётные числа", [variant(1, "2"), variant(0, "3"), variant(1, "4")]),
                 question(3, "По возрастанию", [variant(2, "20"), variant(1, "10"), variant(3, "30")]),
             ]})
    r.start()
    r.register("Ivanov Ivan", "Gruppa 7")
    r.wait_question()
    # Single choice: the second row, Ctrl+Enter for OK; Enter closes the feedback.
    r.key("2", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_FEEDBACK, gone=True)
    # Keyword input: the field has the focus.
    r.wait_question()
    r.type("Paris")
    r.key("ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_FEEDBACK, gone=True)
    # Multiple choice: rows 1 and 3.
    r.wait_question()
    r.key("1", "3", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_FEEDBACK, gone=True)
    # Ordering: the first row one down gives 10, 20, 30.
    r.wait_question()
    r.key("ctrl+Down", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_RESULT)
    r.key("Escape")
    expect(r.wait_exit() == 0, "status of the program")
    blocks = r.results_blocks()
    expect(len(blocks) == 1, f"one block in Results.txt: {blocks}")
    b = blocks[0]
    expect(b["Название теста:"] == "Все режимы", b)
    expect(b["ФИО тестируемого"] == "Ivanov Ivan", b)
    expect(b["Группа"] == "Gruppa 7", b)
    expect(b["Результирующая оценка:"] == "5 баллов", b)
    expect(re.fullmatch(r"(\d+ мин )?\d+ сек", b["Время тестирования:"]), b)
    r.check_temp_empty()


def case_file_size_limit(r):
    """Under a file size limit of 32 MiB (ulimit -f) the program starts (libraries size
    shared-memory files larger than that), runs a test and writes its result; then, with
    Results.txt already at the limit, it says why the block cannot go there and keeps it."""
    r.build({"name": "Предел размера", "settings": settings(RightAnswerTime=-1), "info": {"LastQuest": -1},
             "questions": [question(0, "Сколько будет 1+1?", [variant(0, "1"), variant(1, "2")])]})
    limit = 32 << 20

    def limited():
        hard = resource.getrlimit(resource.RLIMIT_FSIZE)[1]
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, hard))

    r.start(preexec_fn=limited)
    r.register("Ivanov", "7")
    r.wait_question()
    r.key("2", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_RESULT)
    r.key("Escape")
    status = r.wait_exit()
    expect(status == 0, f"status of the program {status}")
    blocks = r.results_blocks()
    expect(len(blocks) == 1 and blocks[0]["ФИО тестируемого"] == "Ivanov", blocks)

    with open(r.results, "r+b") as f:
        f.truncate(limit)  # sparse; the last byte is no line end
    r.start(preexec_fn=limited)
    r.register("Petrov", "7")
    r.wait_question()
    r.key("2", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    # The result is saved the moment the run ends, before its form is shown.
    r.wait_window(CAPTION_ERROR)
    if r.args.shots:
        subprocess.run(["import", "-window", "root", os.path.join(r.args.shots, "file-size-limit.png")], check=True)
    r.key("Escape")  # "Не сохранять": the block stays on screen only
    r.wait_window(CAPTION_RESULT)
    r.key("Escape")
    status = r.wait_exit()
    expect(status == 0, f"status of the program {status}")
    expect(os.path.getsize(r.results) == limit, "Results.txt is left as it was")
    records = r.results_records()
    expect([rec["name"] for rec in records] == ["Ivanov", "Petrov"], records)
    r.check_temp_empty()


def case_damaged_archive(r):
    """An archive that cannot be opened: its message, then the registration again."""
    r.build({"name": "Повреждённый", "settings": settings(),
             "questions": [question(0, "Вопрос", [variant(1, "Да")])]})
    # Zero the archive inside the package block, keeping every length.
    with open(r.package, "r+b") as f:
        data = bytearray(f.read())
        length = int.from_bytes(data[-6:-2], "big")
        start = len(data) - 6 - length
        size = int.from_bytes(data[start:start + 4], "big")
        data[start + 4:start + 4 + size] = bytes(size)
        f.seek(0)
        f.write(data)
    r.start()
    r.register("Petrov", "11B")
    r.wait_window(CAPTION_ERROR)
    r.key("Return")
    r.wait_window(CAPTION_LOGIN)
    r.key("Escape")
    expect(r.wait_exit() == 0, "status of the program")
    expect(not os.path.exists(r.results), "no Results.txt without a run")
    r.check_temp_empty()


def case_test_again(r):
    """"Тестировать снова" (Enter) continues after the question shown last. Started without
    XDG_RUNTIME_DIR: Qt's runtime folder must not be left in $TMPDIR either."""
    r.build({"name": "Дважды", "settings": settings(QuestionCount=1), "info": {"LastQuest": -1},
             "questions": [
                 question(0, "Первый: ответ 1", [variant(1, "верно"), variant(0, "неверно")]),
                 question(0, "Второй: ответ 2", [variant(0, "неверно"), variant(1, "верно")]),
             ]})
    r.start(runtime_dir=False)
    for name in ("First", "Second"):
        r.register(name, "G")
        r.wait_question()
        r.key("1", "ctrl+Return")
        r.wait_window(CAPTION_RESULT)
        r.key("Return" if name == "First" else "Escape")
    expect(r.wait_exit() == 0, "status of the program")
    blocks = r.results_blocks()
    expect([b["ФИО тестируемого"] for b in blocks] == ["First", "Second"], blocks)
    # The first run asked the first question (row 1 right), the second run the second (row 1 wrong).
    expect([b["Результирующая оценка:"] for b in blocks] == ["5 баллов", "0 баллов"], blocks)
    r.check_temp_empty()


def case_whole_test_limit(r):
    """A whole-test limit of 2 seconds runs out while a question waits: the result follows."""
    r.build({"name": "Время", "settings": settings(TimeLimit=2, WholeTestLimit=True),
             "questions": [question(0, "Не отвечаем", [variant(1, "a"), variant(0, "b")]),
                           question(0, "Второй", [variant(1, "a")])]})
    r.start()
    r.register("Slow", "G")
    started = time.monotonic()
    r.wait_window(CAPTION_RESULT, timeout=10)
    waited = time.monotonic() - started
    r.key("Escape")
    expect(r.wait_exit() == 0, "status of the program")
    b = r.results_blocks()[0]
    expect(b["Результирующая оценка:"] == "0 баллов", b)
    expect(1.0 <= waited, f"the result came after {waited:.1f} s")
    expect(re.fullmatch(r"[234] сек", b["Время тестирования:"]), b)
    rec = r.results_records()[0]
    expect(rec["timed_out"] is True and rec["interrupted"] is False, rec)
    expect(f"{rec['duration_s']} сек" == b["Время тестирования:"], rec)
    expect([(q["file"], q["outcome"], q["grade"], q["answer"]) for q in rec["questions"]]
           == [("Q0000001.QST", "not_answered", None, None)], rec)
    r.check_temp_empty()


def case_results_jsonl(r):
    """Results.jsonl beside Results.txt. The first run skips a question, answers a multiple
    choice, lets a 2-second limit run out, answers the skipped one, and tests again; the second
    run is interrupted, and the program is ended by SIGTERM while its result is on screen: both
    files get both runs."""
    r.build({"name": "Журнал результатов", "settings": settings(TimeLimit=-1, SkipCount=1, QuestionCount=3),
             "info": {"LastQuest": -1},
             "questions": [
                 question(0, "Первый: ответ 1", [variant(1, "верно"), variant(0, "неверно")]),
                 question(2, "Второй: ответы 1 и 3", [variant(1, "да"), variant(0, "нет"), variant(1, "да")]),
                 question(0, "Третий: 2 секунды", [variant(1, "верно"), variant(0, "неверно")], OwnTimeLimit=2),
             ]})
    r.start()
    r.register("Первый", "Группа \"А\"")
    r.wait_question()
    time.sleep(1.0)                        # a second on screen: its time is checked below
    r.key("ctrl+Right")                    # skipped
    r.wait_question()
    r.key("1", "3", "ctrl+Return")
    r.wait_question()
    r.wait_question(timeout=10)            # the third question's limit runs out
    r.key("1", "ctrl+Return")              # the skipped one, asked again
    r.wait_window(CAPTION_RESULT)
    r.key("Return")                        # test again
    r.register("Второй", "Б")
    r.wait_question()
    r.key("Escape")
    r.wait_window("Внимание!")
    r.key("Return")
    r.wait_window(CAPTION_RESULT)
    r.proc.send_signal(signal.SIGTERM)
    status = r.wait_exit()
    expect(status == -signal.SIGTERM, f"status {status}")

    blocks = r.results_blocks()
    records = r.results_records()
    expect(len(blocks) == 2 and len(records) == 2, (blocks, records))
    expect(records[0]["id"] != records[1]["id"], records)
    for b, rec in zip(blocks, records):
        expect(rec["test"] == "Журнал результатов" == b["Название теста:"], rec)
        expect(rec["name"] == b["ФИО тестируемого"] and rec["other"] == b["Группа"], (rec, b))
        expect(rec["other_caption"] == "Группа" and rec["max_points"] == 5, rec)
        points = int(b["Результирующая оценка:"].split()[0])
        expect(rec["points"] == points, (rec, b))
        expect(b["Время тестирования:"] == (f"{rec['duration_s']} сек" if rec["duration_s"] <= 60 else
                                            f"{rec['duration_s'] // 60} мин {rec['duration_s'] % 60} сек"), (rec, b))
    first, second = records
    expect(first["other"] == "Группа \"А\"", first)
    expect(first["interrupted"] is False and first["timed_out"] is False, first)
    got = [(q["file"], q["mode"], q["outcome"], q["grade"], q["answer"]) for q in first["questions"]]
    expect(got == [("Q0000001.QST", "single", "answered", 1, [0]),
                   ("Q0000002.QST", "multiple", "answered", 1, [0, 2]),
                   ("Q0000003.QST", "single", "timed_out", 0, [])], got)
    seconds = [q["seconds"] for q in first["questions"]]
    expect(seconds[2] in (2, 3) and seconds[0] >= 1 and sum(seconds) <= first["duration_s"] + 1, seconds)
    expect(first["points"] == 3, first)  # 5 * 2 / 3
    expect(second["interrupted"] is True and second["timed_out"] is False, second)
    # It goes on after the question shown last (the first, asked again).
    got = [(q["file"], q["outcome"], q["grade"], q["answer"]) for q in second["questions"]]
    expect(got == [("Q0000002.QST", "not_answered", None, None)], got)
    r.check_temp_empty()


@contextlib.contextmanager
def display_kept():
    """DISPLAY as it was once the block ends: the cases that start X servers of their own point it
    at each in turn."""
    saved = os.environ.get("DISPLAY")
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = saved


def own_x_server(size="1024x768"):
    """An X server of the case's own (the runner loses it when it is killed); returns the process
    and its display name."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise Failure("Xvfb did not start")
    return proc, ":" + number


def case_display_lost(r):
    """The X server goes away at the result form and during a question: the finished run's block
    is written, the temporary folder removed, and the runner ends with status 1 and one line."""
    r.build({"name": "Без сеанса", "settings": settings(QuestionCount=1), "info": {"LastQuest": -1},
             "questions": [question(0, "Первый", [variant(1, "верно"), variant(0, "неверно")]),
                           question(0, "Второй", [variant(1, "верно"), variant(0, "неверно")])]})
    with display_kept():
        for where in ("result", "question"):
            xserver, display = own_x_server()
            os.environ["DISPLAY"] = display
            try:
                r.start()
                r.register("Ушедший" if where == "result" else "Второй", "G")
                r.wait_question()
                if where == "result":
                    r.key("1", "ctrl+Return")
                    r.wait_window(CAPTION_RESULT)
            finally:
                xserver.kill()
                xserver.wait()
            status = r.wait_exit(timeout=20)
            expect(status == 1, f"{where}: status {status}")
            r.stderr.flush()
            with open(os.path.join(r.dir, "stderr.txt"), encoding="utf-8", errors="replace") as f:
                said = f.read()
            expect("Связь с графическим сеансом прервана" in said, f"{where}: {said}")
            r.check_temp_empty()
    blocks = r.results_blocks()
    expect([(b["ФИО тестируемого"], b["Результирующая оценка:"]) for b in blocks] == [("Ушедший", "5 баллов")], blocks)
    records = r.results_records()
    expect([(rec["name"], rec["points"]) for rec in records] == [("Ушедший", 5)], records)


def case_stopped_process(r):
    """The runner is stopped (SIGSTOP, a suspended laptop) for longer than the question's limit:
    when it goes on, the question has already timed out and a late answer does not count."""
    r.build({"name": "Остановка", "settings": settings(TimeLimit=6), "info": {"LastQuest": -1},
             "questions": [question(0, "Успеть за 6 секунд", [variant(1, "верно"), variant(0, "неверно")])]})
    r.start()
    r.register("Sleeper", "G")
    r.wait_question()
    os.kill(r.proc.pid, signal.SIGSTOP)
    time.sleep(8)
    os.kill(r.proc.pid, signal.SIGCONT)
    # Well inside the six seconds a tick counter would still give.
    time.sleep(1.5)
    r.key("1", "ctrl+Return")
    # The answer was late: the result form is up (the keys may have gone to it, and Enter there
    # means "test again": leave whichever form is shown).
    end = time.monotonic() + 15
    while r.proc.poll() is None and time.monotonic() < end:
        if r.windows(CAPTION_RESULT) or r.windows(CAPTION_LOGIN):
            r.key("Escape")
        time.sleep(0.3)
    expect(r.wait_exit() == 0, "status of the program")
    b = r.results_blocks()[0]
    expect(b["Результирующая оценка:"] == "0 баллов", b)
    r.check_temp_empty()


def window_size(caption):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(caption)}$",
                          "getwindowgeometry"], capture_output=True, text=True).stdout
    m = re.search(r"Geometry: (\d+)x(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else None


def case_screen_sizes(r):
    """At 800x600, 1024x768, 1366x768 and 1920x1080, from the keyboard: a question of 40 lines
    read to its end with PgDn, row 30 of 30 chosen with End, a feedback form of 20 right answers
    scrolled with End. At 1920x1080 the interface is scaled: the registration form is at least
    1.5 times its designed size (404 x 128)."""
    lines = "/n".join(f"Строка {i} условия задачи" for i in range(1, 41))
    r.build({"name": "Размеры экрана", "settings": settings(RightAnswerTime=-1, QuestionCount=3),
             "info": {"LastQuest": -1},
             "questions": [
                 question(0, lines, [variant(1, "верно"), variant(0, "неверно")]),
                 question(0, "Тридцать вариантов", [variant(1 if i == 30 else 0, f"Вариант {i}") for i in range(1, 31)]),
                 question(2, "Все двадцать верны", [variant(1, f"Верный ответ {i}") for i in range(1, 21)]),
             ]})
    points = []
    with display_kept():
        for size in ("800x600", "1024x768", "1366x768", "1920x1080"):
            xserver, display = own_x_server(size)
            os.environ["DISPLAY"] = display

            def shot(name):
                if r.args.shots:
                    os.makedirs(r.args.shots, exist_ok=True)
                    subprocess.run(["import", "-window", "root", os.path.join(r.args.shots, f"{size}-{name}.png")],
                                   check=True)
            try:
                r.start()
                r.wait_window(CAPTION_LOGIN)
                login = window_size(CAPTION_LOGIN)
                if size == "1920x1080":
                    expect(login and login[0] >= 606 and login[1] >= 192, f"{size}: registration form {login}")
                shot("login")
                r.type("Size " + size)
                r.key("Tab")
                r.type("G")
                r.key("Return")
                r.wait_window(CAPTION_LOGIN, gone=True)
                r.wait_question()
                r.key(*(["Next"] * 12), pause=0.4)
                shot("long-question-end")
                r.key("1", "ctrl+Return")
                r.wait_window(CAPTION_FEEDBACK)
                r.key("Return")
                r.wait_window(CAPTION_FEEDBACK, gone=True)
                r.wait_question()
                r.key("End", "space", pause=0.4)
                shot("row-30")
                r.key("ctrl+Return")
                r.wait_window(CAPTION_FEEDBACK)
                r.key("Return")
                r.wait_window(CAPTION_FEEDBACK, gone=True)
                r.wait_question()
                r.key("1", "ctrl+Return")
                r.wait_window(CAPTION_FEEDBACK)
                r.key("End", pause=0.4)
                shot("feedback-end")
                r.key("Return")
                r.wait_window(CAPTION_RESULT)
                shot("result")
                r.key("Escape")
                expect(r.wait_exit() == 0, f"{size}: status of the program")
            finally:
                xserver.kill()
                xserver.wait()
            r.check_temp_empty()
    blocks = r.results_blocks()
    expect(len(blocks) == 4, blocks)
    # The long question and row 30 were right; the third was answered in part: the same mark at
    # every size.
    marks = {b["Результирующая оценка:"] for b in blocks}
    expect(marks == {"3 балла"}, blocks)


def case_usage(r):
    """The runner without a test and without an argument tells how to use it."""
    out = subprocess.run([r.args.quizrun], capture_output=True, text=True)
    expect(out.returncode == 2, f"status {out.returncode}")
    expect("Использование:" in out.stderr and "[файл теста]" in out.stderr, out.stderr)


def case_choose(r):
    """Started as the menu starts it (--choose, no file), the runner asks for the test in a window:
    a path typed there opens the test; closing the window ends the program with status 0."""
    r.build({"name": "Из меню", "settings": settings(),
             "questions": [question(0, "Q", [variant(1, "да")])]})
    env = dict(os.environ, TMPDIR=r.tmp, XDG_RUNTIME_DIR=r.runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8",
               QT_QPA_PLATFORM="xcb", HOME=r.dir, QUIZRUN_TEST_EVENTS=r.events)
    r.stderr = open(os.path.join(r.dir, "stderr.txt"), "w")
    r.proc = subprocess.Popen([r.args.quizrun, "--choose"], env=env, stderr=r.stderr, stdout=r.stderr)
    r.wait_window("Выберите файл теста")
    r.type(r.package)
    r.key("Return")
    r.register("Menu", "G")
    r.wait_question()
    r.key("1", "ctrl+Return")
    r.wait_window(CAPTION_RESULT)
    r.key("Escape")
    expect(r.wait_exit() == 0, "status of the program")
    blocks = r.results_blocks()  # beside the chosen file
    expect([b["ФИО тестируемого"] for b in blocks] == ["Menu"], blocks)

    r.proc = subprocess.Popen([r.args.quizrun, "--choose"], env=env, stderr=r.stderr, stdout=r.stderr)
    r.wait_window("Выберите файл теста")
    r.key("Escape")
    status = r.wait_exit()
    expect(status == 0, f"closing the window: status {status}")
    r.check_temp_empty()


def case_screen_reader(r):
    """What a screen reader (Orca) reads comes over AT-SPI: the question, the variants as radio
    buttons with their number and text, the focus, and the chosen state once Space is pressed.
    Runs inside dbus-run-session, with the accessibility bus started here."""
    helpers = []
    try:
        for cmd in (["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], ["/usr/libexec/at-spi2-registryd"]):
            helpers.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.5)
        r.build({"name": "Чтение", "settings": settings(KeepAnswerOrder=True),
                 "questions": [question(0, "Столица Франции?", [variant(1, "Париж"), variant(0, "Лион")])]})
        os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        r.start()
        r.register("Reader", "G")
        r.wait_question()

        def tree():
            end = time.monotonic() + 15
            while True:
                out = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "atspi_tree.py")],
                                     capture_output=True, text=True, timeout=60)
                nodes = [json.loads(line) for line in out.stdout.splitlines()]
                if any(n["role"] == "radio button" for n in nodes) or time.monotonic() > end:
                    return nodes, out.stderr
                time.sleep(0.5)

        def radios(nodes):
            return [(n["name"], "checked" in n["states"], "focused" in n["states"])
                    for n in nodes if n["role"] == "radio button"]

        nodes, err = tree()
        expect(any("Столица Франции?" in n["name"] for n in nodes), f"the question is not read: {nodes} {err}")
        expect(radios(nodes) == [("Ответ 1 из 2: Париж", False, True), ("Ответ 2 из 2: Лион", False, False)],
               f"variants: {radios(nodes)}")
        r.key("Down", "space")
        nodes, err = tree()
        expect(radios(nodes) == [("Ответ 1 из 2: Париж", False, False), ("Ответ 2 из 2: Лион, выбран", True, True)],
               f"variants after Down and Space: {radios(nodes)}")
        r.key("ctrl+Return")
        r.wait_window(CAPTION_RESULT)
        r.key("Escape")
        expect(r.wait_exit() == 0, "status of the program")
    finally:
        for h in helpers:
            h.kill()
            h.wait()


def case_no_display(r):
    """Without a graphical session the runner says so in one line and ends with status 1 (Qt
    alone would abort); a display number nobody serves is refused the same way."""
    r.build({"name": "Без экрана", "settings": settings(),
             "questions": [question(0, "Q", [variant(1, "да")])]})
    for display in (None, ":97"):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        if display:
            env["DISPLAY"] = display
        env["TMPDIR"] = r.tmp
        out = subprocess.run([r.package], capture_output=True, text=True, env=env, timeout=30)
        expect(out.returncode == 1, f"DISPLAY={display}: status {out.returncode}: {out.stderr}")
        lines = out.stderr.strip().splitlines()
        expect(len(lines) == 1 and lines[0].startswith("Нет графического сеанса"), f"DISPLAY={display}: {out.stderr}")
    # Wayland chosen without a compositor (also in the exam mode): the same line, never Qt's abort.
    for args in ((), ("--kiosk",)):
        env = dict(os.environ, QT_QPA_PLATFORM="wayland", XDG_RUNTIME_DIR=r.runtime, TMPDIR=r.tmp)
        env.pop("WAYLAND_DISPLAY", None)
        out = subprocess.run([r.package, *args], capture_output=True, text=True, env=env, timeout=30)
        lines = out.stderr.strip().splitlines()
        expect(out.returncode == 1 and len(lines) == 1 and "Wayland" in lines[0], f"wayland {args}: {out.stderr}")
    r.check_temp_empty()


def case_screenshots(r):
    """Not a test: screenshots of every form for looking at (--shots DIR)."""
    out = r.args.shots or os.path.join(r.dir, "shots")
    os.makedirs(out, exist_ok=True)

    def shot(name):
        time.sleep(0.5)
        subprocess.run(["import", "-window", "root", os.path.join(out, name + ".png")], check=True)

    r.build({"name": "Снимки экрана", "settings": settings(RightAnswerTime=-1, TimeLimit=60, SkipCount=2,
                                                           KeepAnswerOrder=False, AnimationSteps=5),
             "questions": [
                 question(0, "Какая планета четвёртая от Солнца?/nВыберите один ответ.",
                          [variant(1, "Марс"), variant(0, "Венера"), variant(0, "Юпитер"), variant(0, "Меркурий")]),
                 question(1, "Назовите столицу Франции.", [variant(1, "Париж¦Paris")]),
                 question(2, "Какие из чисел чётные?", [variant(1, "2"), variant(0, "3"), variant(1, "4"),
                                                        variant(0, "5")]),
                 question(3, "Расположите числа по возрастанию.", [variant(2, "20"), variant(1, "10"),
                                                                    variant(3, "30")]),
             ]})
    r.start()
    r.wait_window(CAPTION_LOGIN)
    r.type("Ivanov Ivan Ivanovich")
    r.key("Tab")
    r.type("Gruppa 7")
    shot("1-registration")
    r.key("Return")
    r.wait_question()
    shot("2-single")
    r.key("3", "ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    shot("3-feedback")
    r.key("Return")
    r.wait_question()
    r.type("Paris")
    shot("4-keywords")
    r.key("ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_question()
    r.key("1")
    shot("5-multiple")
    r.key("ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_question()
    shot("6-ordering")
    r.key("ctrl+Return")
    r.wait_window(CAPTION_FEEDBACK)
    r.key("Return")
    r.wait_window(CAPTION_RESULT)
    shot("7-result")
    r.key("Tab", "Return")
    r.wait_window("Журнал теста")
    shot("8-journal")
    r.key("Escape")
    r.wait_window("Журнал теста", gone=True)
    r.key("Escape")
    r.wait_exit()
    print(f"screenshots in {out}")


DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo")


def case_demo_media(r):
    """The demo test's questions, each with what it carries, taken from the keyboard: pictures of
    every format, sounds played with Ctrl+P and Ctrl+Space, a MIDI melody, a video, documents with
    and without a picture of their own, a damaged picture, rows with pictures and a popup followed
    by the focus. The run ends with a result, nothing of the decoders reaches stderr, and the
    temporary folder is left empty. With --shots DIR a screenshot of every question is kept."""
    with open(os.path.join(DEMO, "test.json"), encoding="utf-8") as f:
        test = json.load(f)
    # In stored order, rows unshuffled, no feedback: the keys below fit each question.
    test["settings"].update(SequentialOrder=True, KeepAnswerOrder=True, RightAnswerTime=0, AnimationSteps=4,
                            TimeLimit=0, TestInfo="")
    test["info"] = {"PackLevel": 6, "LastQuest": -1}
    if r.args.strip_media:
        # The same questions without their attachments (the peer of the memory benchmark).
        for q in test["questions"]:
            for item in [q] + q["Answers"]:
                item.pop("AttachFile", None)
                item.pop("AttachInfo", None)
                item.pop("AttachKind", None)
        test["attachments"] = {}
    src = os.path.join(r.dir, "src")
    os.mkdir(src)
    # A copy: quizpack packs only files inside the test's folder.
    shutil.copytree(os.path.join(os.path.abspath(DEMO), "media"), os.path.join(src, "media"))
    with open(os.path.join(src, "test.json"), "w", encoding="utf-8") as f:
        json.dump(test, f, ensure_ascii=False)
    subprocess.run([r.args.quizpack, "build", src, "-o", r.package, "--runner", r.args.quizrun], check=True,
                   stdout=subprocess.DEVNULL)
    out = r.args.shots
    if out:
        os.makedirs(out, exist_ok=True)

    def shot(name):
        if out:
            time.sleep(0.6)
            subprocess.run(["import", "-window", "root", os.path.join(out, name + ".png")], check=True)

    r.start()
    r.register("Ivanov Ivan", "Gruppa 7")
    for k, q in enumerate(test["questions"]):
        r.wait_question()
        name = "q%02d" % (k + 1)
        attach = q.get("AttachFile", "NONONONO.NON")
        if attach.endswith(".WAV") and not q.get("AttachInfo", {}).get("AutoPlay"):
            r.key("ctrl+p", pause=0.5)  # "Проиграть" from the keyboard
            shot(name + "-playing")
        variants = [v.get("AttachFile", "NONONONO.NON") for v in q["Answers"]]
        mode = q["AnswerMode"]
        if mode != 1 and any(v.endswith(".WAV") for v in variants):
            r.key("ctrl+space", pause=0.5)  # the first row's sound, with its buttons
        shot(name)
        if mode == 1:
            r.type("5")
        elif mode in (0, 2):
            # Down to the last row: a row shown on hover presents its attachment while focused.
            for _ in range(len(q["Answers"]) - 1):
                r.key("Down", pause=0.3)
            if any(q["Answers"][i].get("AttachInfo", {}).get("InPopup") for i in range(len(q["Answers"]))):
                shot(name + "-popup")
            r.key("1")
        r.key("ctrl+Return", pause=0.5)
    r.wait_window(CAPTION_RESULT, timeout=30)
    if r.args.rss:
        with open(f"/proc/{r.proc.pid}/status") as f:
            peak = next(line.split()[1] for line in f if line.startswith("VmHWM:"))
        print(f"peak RSS {peak} KiB")
    shot("result")
    r.key("Escape")
    r.wait_exit()
    blocks = r.results_blocks()
    expect(len(blocks) == 1, f"one result block, got {blocks}")
    r.check_temp_empty()
    with open(os.path.join(r.dir, "stderr.txt"), encoding="utf-8", errors="replace") as f:
        # The program's own lines (an attachment that cannot be shown names the decoder's reason) are
        # not noise.
        noise = [line for line in f if not line.startswith("quizrun: ") and
                 re.search(r"jpeg|Huffman|libpng|gst|GStreamer|fluidsynth|libgsf|imageio", line, re.I)]
    expect(not noise, f"decoder messages reached stderr: {noise[:5]}")


def wait_until(what, cond, timeout=8.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.05)
    raise Failure(f"not within {timeout} s: {what}")


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


class Desktop:
    """A real window manager (openbox, as Debian ships it) and a terminal opened before the runner,
    whose input is written to a file."""

    def __init__(self, r):
        self.typed = os.path.join(r.dir, "terminal-input.txt")
        open(self.typed, "w").close()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until("openbox manages the screen",
                   lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
                       ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout)
        self.term = subprocess.Popen(["xterm", "-T", "e2e-terminal", "-geometry", "60x10+40+40", "-e", "sh", "-c",
                                      f"exec cat > '{self.typed}'"])
        wait_until("the terminal is shown", lambda: bool(r.windows("e2e-terminal")))
        self.term_window = r.windows("e2e-terminal")[0]
        wait_until("the terminal is active", lambda: self.active() == self.term_window)

    def active(self):
        return xdo("getactivewindow")

    def active_name(self):
        return xdo("getwindowname", self.active()) if self.active() else ""

    def stacking(self):
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], capture_output=True, text=True).stdout
        return [str(int(w, 16)) for w in re.findall(r"0x[0-9a-f]+", out)]

    def terminal_input(self):
        with open(self.typed, encoding="utf-8", errors="replace") as f:
            return f.read()

    def close(self):
        for p in (self.term, self.wm):
            if p.poll() is None:
                p.terminate()
                p.wait()


def kiosk_run(r, desktop, env_extra=None, args=("--kiosk",)):
    """The runner in the exam mode over the terminal: the window manager's keys, a click on the
    terminal and its activation by another program leave the runner's form active and its window
    on top; the name typed then reaches the registration form."""
    r.start(args=args, env_extra=env_extra)
    r.wait_window(CAPTION_LOGIN)
    main = r.windows(CAPTION_MAIN)[0]
    ours = {CAPTION_LOGIN, CAPTION_MAIN}

    def runner_holds():
        stack = desktop.stacking()
        on_top = main in stack and desktop.term_window in stack and stack.index(main) > stack.index(desktop.term_window)
        return desktop.active_name() in ours and on_top and r.proc.poll() is None

    def holds_after(what):
        wait_until(f"after {what} the runner's form is active and its window on top", runner_holds)
        end = time.monotonic() + 1.0  # and stays so
        while time.monotonic() < end:
            expect(runner_holds(), f"after {what} the runner lost the screen to {desktop.active_name()!r}")
            time.sleep(0.1)

    for keys in (["alt+Tab"], ["super+d"], ["super"], ["alt+F4"], ["ctrl+alt+Left"]):
        r.key(*keys)
        holds_after("+".join(keys))
    x, y = 60, 60  # inside the terminal's place
    xdo("mousemove", str(x), str(y))
    xdo("click", "1")
    holds_after("a click on the terminal")
    subprocess.run(["xdotool", "windowactivate", desktop.term_window], capture_output=True)
    holds_after("xdotool windowactivate on the terminal")
    subprocess.run(["xdotool", "windowraise", desktop.term_window], capture_output=True)
    holds_after("xdotool windowraise on the terminal")
    r.type("Kiosk Learner")
    r.key("Tab")
    r.type("7A")
    r.key("Return")
    r.wait_window(CAPTION_LOGIN, gone=True)
    time.sleep(0.6)  # the question slides in
    r.key("alt+Tab")
    holds_after("alt+Tab during the question")
    r.type("Paris")
    r.key("ctrl+Return")
    r.wait_window(CAPTION_RESULT)
    expect(desktop.terminal_input() == "", f"the terminal got {desktop.terminal_input()!r}")
    blocks = r.results_blocks()
    expect([(b["ФИО тестируемого"], b["Группа"], b["Результирующая оценка:"]) for b in blocks]
           == [("Kiosk Learner", "7A", "5 баллов")], blocks)


def kiosk_test(r):
    r.build({"name": "Экзамен", "settings": settings(QuestionCount=1), "info": {"LastQuest": -1},
             "questions": [question(1, "Столица Франции?", [variant(1, "Париж¦Paris")])]})


def case_kiosk(r):
    """--kiosk under openbox with a terminal open: the runner keeps the screen, the keyboard and
    the pointer; "Выйти из программы" ends it (no password set)."""
    kiosk_test(r)
    desktop = Desktop(r)
    try:
        kiosk_run(r, desktop)
        if r.args.shots:
            subprocess.run(["import", "-window", "root", os.path.join(r.args.shots, "kiosk-result.png")], check=True)
        r.key("Escape")
        expect(r.wait_exit() == 0, "status of the program")
    finally:
        desktop.close()
    r.check_temp_empty()


def case_kiosk_password(r):
    """"kiosk = true" in the policy file and a teacher's password made by --hash-password: a wrong
    password keeps the program on its result form, the right one ends it; SIGTERM still ends a
    run cleanly."""
    kiosk_test(r)
    made = subprocess.run([r.args.quizrun, "--hash-password"], input="Учитель-7\n", capture_output=True, text=True)
    expect(made.returncode == 0 and made.stdout.startswith("kiosk_password = $"), made)
    conf = os.path.join(r.dir, "quizrun.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write("kiosk = true\n" + made.stdout)
    desktop = Desktop(r)
    try:
        kiosk_run(r, desktop, env_extra={"QUIZRUN_CONF": conf}, args=())
        for attempt in ("wrong", "Учитель-7"):
            r.key("Escape")
            r.wait_window("Выход из программы")
            if attempt == "wrong":
                r.type("Учитель-8")
                r.key("Return")
                r.wait_window(CAPTION_ERROR)
                r.key("Return")
                r.wait_window(CAPTION_RESULT)
            else:
                r.type(attempt)
                r.key("Return")
        expect(r.wait_exit() == 0, "status of the program")
        r.check_temp_empty()
        # SIGTERM during the registration: the program ends, its temporary folder removed.
        r.start(env_extra={"QUIZRUN_CONF": conf})
        r.wait_window(CAPTION_LOGIN)
        r.proc.send_signal(signal.SIGTERM)
        status = r.wait_exit()
        expect(status == -signal.SIGTERM, f"status after SIGTERM {status}")
        r.check_temp_empty()
    finally:
        desktop.close()


def case_kiosk_off(r):
    """Without --kiosk the window manager's keys act as it says: Alt+Tab gives the terminal the
    focus, and Alt+F4 on the registration form ends the program."""
    kiosk_test(r)
    desktop = Desktop(r)
    try:
        r.start()
        r.wait_window(CAPTION_LOGIN)
        wait_until("the registration form is active", lambda: desktop.active_name() == CAPTION_LOGIN)
        r.key("alt+Tab")
        wait_until("Alt+Tab makes the terminal active", lambda: desktop.active() == desktop.term_window)
        subprocess.run(["xdotool", "windowactivate", r.windows(CAPTION_LOGIN)[0]], capture_output=True)
        wait_until("the registration form is active again", lambda: desktop.active_name() == CAPTION_LOGIN)
        r.key("alt+F4")
        expect(r.wait_exit() == 0, "Alt+F4 ends the program")
    finally:
        desktop.close()
    r.check_temp_empty()


def free_display():
    for n in range(60, 100):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise Failure("no free display number")


def case_exam_session(r):
    """quizrun-session under xinit (no desktop): the runner comes up in the exam mode on the test
    named in exam.conf, a learner takes it, and the session ends with the program."""
    kiosk_test(r)
    conf = os.path.join(r.dir, "exam.conf")
    with open(conf, "w", encoding="utf-8") as f:
        f.write(f"# the exam\ntest = {r.package}\n")
    session = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging", "quizrun-session")
    display = free_display()
    env = dict(os.environ, TMPDIR=r.tmp, XDG_RUNTIME_DIR=r.runtime, LANG="C.UTF-8", LC_ALL="C.UTF-8",
               QUIZRUN_EXAM_CONF=conf, QUIZRUN_RUNNER=r.args.quizrun, QUIZRUN_CONF=os.path.join(r.dir, "none"))
    env.pop("QT_QPA_PLATFORM", None)
    r.stderr = open(os.path.join(r.dir, "stderr.txt"), "w")
    r.proc = subprocess.Popen(["xinit", os.path.abspath(session), "--", shutil.which("Xvfb"), display, "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp", "-noreset"],
                              env=env, stdout=r.stderr, stderr=r.stderr)
    with display_kept():
        os.environ["DISPLAY"] = display
        r.wait_window(CAPTION_LOGIN, timeout=30)
        r.register("Session Learner", "9B")
        time.sleep(0.6)  # the question slides in
        r.type("Paris")
        r.key("ctrl+Return")
        r.wait_window(CAPTION_RESULT)
        # The session (and its X server) may end before xdotool has let the key go.
        subprocess.run(["xdotool", "key", "Escape"], capture_output=True)
    status = r.wait_exit(timeout=20)
    expect(status == 0, f"xinit ended with status {status}")
    expect(not os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"), "the session's X server is gone")
    blocks = r.results_blocks()
    expect([b["ФИО тестируемого"] for b in blocks] == ["Session Learner"], blocks)
    r.check_temp_empty()


CAPTION_RESUME = "Продолжить тестирование?"


def build_demo(r):
    """The demo test as a package, in stored order, without feedback, limits or information."""
    with open(os.path.join(DEMO, "test.json"), encoding="utf-8") as f:
        test = json.load(f)
    test["settings"].update(SequentialOrder=True, KeepAnswerOrder=True, RightAnswerTime=0, AnimationSteps=4,
                            TimeLimit=0, TestInfo="")
    test["info"] = {"PackLevel": 6, "LastQuest": -1}
    src = os.path.join(r.dir, "src")
    os.mkdir(src)
    shutil.copytree(os.path.join(os.path.abspath(DEMO), "media"), os.path.join(src, "media"))
    with open(os.path.join(src, "test.json"), "w", encoding="utf-8") as f:
        json.dump(test, f, ensure_ascii=False)
    subprocess.run([r.args.quizpack, "build", src, "-o", r.package, "--runner", r.args.quizrun], check=True,
                   stdout=subprocess.DEVNULL)
    return test["questions"]


def answer_demo(r, q):
    """The first row (or "5" typed, or the rows as they stand) confirmed with Ctrl+Enter."""
    time.sleep(1.0)  # the question slides in
    if q["AnswerMode"] == 1:
        r.type("5")
    elif q["AnswerMode"] in (0, 2):
        r.key("1")
    r.key("ctrl+Return", pause=0.5)


def resume_demo(r, go_on):
    """The demo's run killed with SIGKILL at its third question; the next start asks whether to go
    on. Да: the run goes on at the third question and gets one block, its record says when it was
    resumed. Нет: the first run is appended as interrupted, and a new one runs to its end."""
    questions = build_demo(r)
    state = os.path.join(r.dir, "state", "quizrun")
    r.start()
    r.register("Ivanov Petr", "7B")
    for q in questions[:2]:
        answer_demo(r, q)
    time.sleep(1.0)  # the third question is on screen
    expect(len(os.listdir(state)) == 1, f"one run file: {os.listdir(state)}")
    expect(oct(os.stat(state).st_mode & 0o777) == "0o700", "the run files' folder is private")
    run_file = os.path.join(state, os.listdir(state)[0])
    expect(oct(os.stat(run_file).st_mode & 0o777) == "0o600", "the run file is private")
    os.kill(r.proc.pid, signal.SIGKILL)
    r.proc.wait()
    expect(not os.path.exists(r.results), "nothing appended by the killed run")
    # The killed run's temporary folder stays until it is old enough for a later start to take it
    # for abandoned (a younger one may belong to a runner that is starting).
    killed = set(os.listdir(r.tmp))
    r.stderr.close()
    r.start()
    r.wait_window(CAPTION_RESUME)
    if r.args.shots:
        os.makedirs(r.args.shots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(r.args.shots, "resume-question.png")], check=True)
    if go_on:
        r.key("Return")  # Да is the default
        for q in questions[2:]:
            answer_demo(r, q)
    else:
        r.key("Escape")  # Нет
        r.register("Ivanov Petr", "7B")
        for q in questions:
            answer_demo(r, q)
    r.wait_window(CAPTION_RESULT, timeout=30)
    if r.args.shots:
        r.key("Tab", "Return")  # the journal
        r.wait_window("Журнал теста")
        subprocess.run(["import", "-window", "root", os.path.join(r.args.shots, "resume-journal.png")], check=True)
        r.key("Escape")
        r.wait_window("Журнал теста", gone=True)
    r.key("Escape")
    expect(r.wait_exit() == 0, "status of the program")
    blocks = r.results_blocks()
    records = r.results_records()
    expect(not os.listdir(state), f"the run file goes with the run: {os.listdir(state)}")
    if go_on:
        expect(len(blocks) == 1 and len(records) == 1, (blocks, records))
        rec = records[0]
        expect(rec["interrupted"] is False and len(rec["questions"]) == len(questions), rec)
        expect(len(rec["resumed"]) == 1 and rec["resumed"][0]["gap_s"] >= 0, rec.get("resumed"))
        expect([q["outcome"] for q in rec["questions"]] == ["answered"] * len(questions), rec["questions"])
    else:
        expect(len(blocks) == 2 and len(records) == 2, (blocks, records))
        first, second = records
        expect(first["interrupted"] is True and "resumed" not in first, first)
        expect([q["outcome"] for q in first["questions"]] == ["answered", "answered", "not_answered"],
               first["questions"])
        expect(int(blocks[0]["Результирующая оценка:"].split()[0]) == first["points"], (blocks[0], first))
        expect(second["interrupted"] is False and len(second["questions"]) == len(questions), second)
        expect(first["id"] != second["id"], records)
    r.check_temp_empty(kept=killed)


def case_resume_yes(r):
    resume_demo(r, True)


def case_resume_no(r):
    resume_demo(r, False)


CASES = {
    "kiosk": case_kiosk,
    "kiosk_password": case_kiosk_password,
    "kiosk_off": case_kiosk_off,
    "exam_session": case_exam_session,
    "demo_media": case_demo_media,
    "screenshots": case_screenshots,
    "all_modes": case_all_modes,
    "damaged_archive": case_damaged_archive,
    "file_size_limit": case_file_size_limit,
    "test_again": case_test_again,
    "whole_test_limit": case_whole_test_limit,
    "results_jsonl": case_results_jsonl,
    "display_lost": case_display_lost,
    "stopped_process": case_stopped_process,
    "screen_sizes": case_screen_sizes,
    "usage": case_usage,
    "choose": case_choose,
    "screen_reader": case_screen_reader,
    "no_display": case_no_display,
    "resume_yes": case_resume_yes,
    "resume_no": case_resume_no,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--quizrun", required=True)
    parser.add_argument("--quizpack", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the case's folder")
    parser.add_argument("--shots", help="folder of the screenshots (screenshots, demo_media, resume_*)")
    parser.add_argument("--rss", action="store_true", help="demo_media: print the runner's peak RSS at the result")
    parser.add_argument("--strip-media", action="store_true", help="demo_media: the demo without its attachments")
    args = parser.parse_args()
    runner = Runner(args, args.case)
    ok = False
    try:
        CASES[args.case](runner)
        ok = True
    except Failure as e:
        print(f"FAIL {args.case}: {e}", file=sys.stderr)
        if runner.proc and os.environ.get("DISPLAY"):
            shot = os.path.join(runner.dir, "failure.png")
            subprocess.run(["import", "-window", "root", shot], check=False)
            print(f"screen at the failure: {shot}", file=sys.stderr)
    finally:
        runner.close(ok)
    if ok:
        print(f"PASS {args.case}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
