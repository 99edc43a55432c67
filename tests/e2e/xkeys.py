"""Typing Cyrillic with xdotool on a virtual X server.

xdotool types a letter the keyboard map lacks by binding it to a scratch key code for that one
key press and binding it back afterwards. Under load the server or the program reads the map
between the two and the letter is lost ("Ушедший" arrived as "шедший"). Binding the Russian
letters to unused key codes once per server avoids the scratch code altogether: xdotool then
finds every letter in the map. The server must run with -noreset, or it forgets the binding
when its last client disconnects."""
import os
import subprocess

_LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
# Key codes of the server's default map that carry launch and media keys nobody presses here.
_FREE_CODES = list(range(152, 168)) + list(range(177, 183)) + list(range(189, 197)) + [8, 93, 97]
_bound = set()


def bind_russian_letters(display=None):
    """Binds each Russian letter (lower case, and upper case with Shift) to a key code of its own
    on the display, once per display."""
    display = display or os.environ.get("DISPLAY", "")
    if display in _bound:
        return
    lines = [f"keycode {code} = U{ord(c):04X} U{ord(c.upper()):04X} U{ord(c):04X} U{ord(c.upper()):04X}"
             for c, code in zip(_LETTERS, _FREE_CODES)]
    subprocess.run(["xmodmap", "-display", display, "-"], input="\n".join(lines) + "\n", text=True, check=True)
    _bound.add(display)
