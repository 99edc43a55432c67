#!/usr/bin/env python3
"""quizedit under Xvfb, driven as a screen-reader user would: the controls are found over AT-SPI
by their accessible names, keys are typed with xdotool. Opens the demo test, changes the text
of question 2, adds a multiple-choice question with three variants, builds the test, and checks
with `quizrun --check` that the built file lists 16 questions with the new texts.

Run inside xvfb-run and dbus-run-session (the accessibility bus is started here):
    quizedit_e2e.py --quizedit BIN --quizrun BIN --quizpack BIN --demo PACKAGE [--shots DIR]
Uses Debian's own python3, which has pyatspi."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xkeys import bind_russian_letters  # noqa: E402

NEW_TEXT_2 = "Изменённый текст второго вопроса"
NEW_QUESTION = "Какие из чисел простые?"
VARIANTS = ["Two", "Four", "Five"]


def dump(node, depth=0, out=None):
    """The showing nodes below node with a name, for a failure's report."""
    out = [] if out is None else out
    try:
        if node.getState().contains(pyatspi.STATE_SHOWING) and node.name:
            out.append("  " * min(depth, 10) + f"{node.getRoleName()}: {node.name}")
        for i in range(node.childCount):
            if len(out) < 400:
                dump(node.getChildAtIndex(i), depth + 1, out)
    except Exception:
        pass
    return out


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    app = application()
    if app is not None:
        print("\n".join(dump(app)), file=sys.stderr)
    sys.exit(1)


def wait_for(what, probe, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name in ("quizedit", "Редактор тестов quizedit"):
            return app
    return None


def find(node, name, role=None, showing=True):
    """The first node below node with this accessible name (and role), depth first."""
    if node is None:
        return None
    try:
        states = node.getState()
        if node.name == name and (role is None or node.getRoleName() == role) and (
                not showing or states.contains(pyatspi.STATE_SHOWING)):
            return node
        for i in range(node.childCount):
            hit = find(node.getChildAtIndex(i), name, role, showing)
            if hit is not None:
                return hit
    except Exception:
        return None
    return None


def find_in_apps(name, role=None):
    app = application()
    return find(app, name, role) if app else None


def labelled(name, role):
    """The control a label of this name labels: a combo box is named by its current text on
    AT-SPI, and by its label through the labelled-by relation, as a screen reader reads it."""
    direct = find_in_apps(name, role)
    if direct is not None:
        return direct
    label = find_in_apps(name, "label")
    if label is None:
        return None
    for relation in label.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR:
            for i in range(relation.getNTargets()):
                target = relation.getTarget(i)
                if target is not None and target.getRoleName() == role:
                    return target
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)
    time.sleep(0.3)


def type_text(text):
    bind_russian_letters()
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    time.sleep(0.3)


def set_text(node, text):
    node.queryEditableText().setTextContents(text)
    time.sleep(0.3)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def focus(node):
    node.queryComponent().grabFocus()
    time.sleep(0.3)


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "click", "Press"):
            action.doAction(i)
            time.sleep(0.3)
            return
    action.doAction(0)
    time.sleep(0.3)


def shot(args, name):
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, name + ".png")], check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quizedit", required=True)
    parser.add_argument("--quizrun", required=True)
    parser.add_argument("--quizpack", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--shots")
    args = parser.parse_args()

    helpers = []
    tmp = tempfile.mkdtemp(prefix="quizedit-e2e-")
    editor = None
    try:
        for cmd in (["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], ["/usr/libexec/at-spi2-registryd"]):
            helpers.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            time.sleep(0.5)
        helpers.append(subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QUIZEDIT_AUTOSAVE_DIR=os.path.join(tmp, "autosave"),
                   TMPDIR=tmp)
        demo = os.path.join(tmp, "demo-test")
        shutil.copy(args.demo, demo)
        editor = subprocess.Popen([args.quizedit, demo], env=env)

        questions = wait_for("the questions list", lambda: find_in_apps("Вопросы", "list"))
        text = wait_for("the question text", lambda: find_in_apps("Текст вопроса", "text"))
        wait_for("the demo's questions", lambda: questions.childCount >= 15 or None)
        if questions.childCount != 15:
            fail(f"the demo shows {questions.childCount} questions")
        shot(args, "opened")

        # Question 2, from the keyboard: the list, its first row, one down.
        key("ctrl+l", "Home", "Down")
        row = questions.getChildAtIndex(1)
        wait_for("question 2 selected", lambda: row.getState().contains(pyatspi.STATE_SELECTED) or None)
        set_text(text, NEW_TEXT_2)
        wait_for("the new text of question 2 in the list",
                 lambda: NEW_TEXT_2[:20] in questions.getChildAtIndex(1).name or None)

        # A new question after the last one: multiple choice, three variants.
        key("ctrl+l", "End", "ctrl+Insert")
        wait_for("the 16th question", lambda: questions.childCount == 16 or None)
        text = wait_for("the question text", lambda: find_in_apps("Текст вопроса", "text"))
        set_text(text, NEW_QUESTION)
        mode = wait_for("the answer mode", lambda: labelled("Режим ответа", "combo box"))
        key("ctrl+1", "Tab", "Down", "Down")  # the text, then the mode just after it
        wait_for("multiple choice", lambda: labelled("Режим ответа", "combo box").name == "Множественный выбор" or None,
                 timeout=10)
        table = wait_for("the variants table", lambda: find_in_apps("Варианты ответа", "table"))
        key("ctrl+4", "alt+Insert")  # the table, the third variant
        key("ctrl+Home")
        for i, name in enumerate(VARIANTS):
            type_text(name)
            key("Return")
            if i + 1 < len(VARIANTS):
                key("Down")
        # The third variant is right too; 100 % is spread over the two right ones.
        key("ctrl+Home", "Down", "Down", "Right", "space")
        key("alt+5")
        shot(args, "new-question")

        # Build.
        key("ctrl+b")
        def build_dialog():
            answer = find_in_apps("Да", "push button")
            if answer is not None:  # the test has problems: build anyway
                press(answer)
            return find_in_apps("Файл теста", "text")
        out_field = wait_for("the build dialog", build_dialog)
        out = os.path.join(tmp, "built-test")
        set_text(out_field, out)
        runner = find_in_apps("Программа тестирования", "text")
        if runner is None or text_of(runner) == "":
            fail("the build dialog names no runner")
        shot(args, "build-dialog")
        press(wait_for("the build button", lambda: find_in_apps("Собрать", "push button")))
        wait_for("the built test", lambda: os.path.exists(out) or None, timeout=60)
        wait_for("the build's end", lambda: find_in_apps("Тест собран: " + out) or
                 (os.access(out, os.X_OK) and os.path.getsize(out) > 0 and time.sleep(1) is None) or None, timeout=60)

        check = subprocess.run([args.quizrun, "--check", out], capture_output=True, text=True, timeout=120,
                               env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        print(check.stdout)
        if check.returncode != 0:
            fail(f"quizrun --check: status {check.returncode}: {check.stderr}")
        expect = [": 16 вопросов", "  2. [одиночный выбор, вариантов 4] " + NEW_TEXT_2,
                  "  16. [множественный выбор, вариантов 3] " + NEW_QUESTION]
        for needle in expect:
            if needle not in check.stdout:
                fail(f"'{needle}' is not in quizrun --check of the built test")
        # The new question's variants and the right answers set from the keyboard.
        inspect = subprocess.run([args.quizpack, "inspect", out], capture_output=True, text=True, timeout=60)
        if inspect.returncode != 0:
            fail(f"quizpack inspect: {inspect.stderr}")
        last = json.loads(inspect.stdout)["questions"][-1]
        got = [(v["Text"], v["Value"]) for v in last["Answers"]]
        if got != [("Two", 50), ("Four", 0), ("Five", 50)] or last["AnswerMode"] != 2:
            fail(f"the new question's variants: mode {last['AnswerMode']}, {got}")
        print("quizedit e2e: ok")
    finally:
        if editor is not None:
            editor.terminate()
            try:
                editor.wait(10)
            except subprocess.TimeoutExpired:
                editor.kill()
        for h in helpers:
            h.kill()
            h.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
