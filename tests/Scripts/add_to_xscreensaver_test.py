"""The XScreenSaver set-up script on the files a user may have: none, XScreenSaver's own with its list and
chosen hack, and one that has Quillmere already. Each result is run through the script again as XScreenSaver
would read it: one Quillmere entry, the chosen hack still the same one, or Quillmere with --select.

Usage: add_to_xscreensaver_test.py <path of scripts/add-to-xscreensaver>
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

SAVED = """# XScreenSaver Preferences File
timeout:	0:10:00
mode:		one
selected:	1
programs:							      \\
				maze --root				    \\n\\
  "Fiber Lamp"			fiberlamp --root			    \\n\\
				xanalogtv --root			    \\n
pointerHysteresis:	10
"""


def run(home, *arguments):
    environment = dict(os.environ, HOME=home)
    return subprocess.run([sys.executable, SCRIPT] + list(arguments), env=environment, capture_output=True,
                          text=True)


def entries(text):
    """The entries of the programs list, in order."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("programs:"))
    found = []
    for line in lines[start + 1:]:
        found.append(re.sub(r"\s+", " ", line.strip()))
        if not line.rstrip().endswith("\\"):
            break
    return found


class AddToXScreenSaver(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp()
        self.program = os.path.join(self.home, "bin dir", "quillmere-settings")
        os.makedirs(os.path.dirname(self.program))
        open(self.program, "w").close()
        self.file = os.path.join(self.home, ".xscreensaver")

    def read(self):
        with open(self.file, encoding="utf-8") as file:
            return file.read()

    def test_without_a_file_quillmere_is_the_one_screensaver(self):
        self.assertEqual(run(self.home, self.program).returncode, 0)
        text = self.read()
        self.assertIn("mode:\t\tone\n", text)
        self.assertIn("selected:\t0\n", text)
        # The path, which holds a blank, is quoted for the shell that XScreenSaver runs it with.
        self.assertEqual(entries(text), ['"Quillmere" {} -root \\n\\'.format(shlex.quote(self.program))])

    def test_a_saved_list_gets_quillmere_first_and_keeps_its_chosen_hack(self):
        with open(self.file, "w", encoding="utf-8") as file:
            file.write(SAVED)
        self.assertEqual(run(self.home, self.program).returncode, 0)
        text = self.read()
        listed = entries(text)
        self.assertEqual(len(listed), 4)
        self.assertTrue(listed[0].startswith('"Quillmere" ' + shlex.quote(self.program)))
        # Fiber Lamp was entry 1 and stays the chosen one as entry 2.
        self.assertIn("selected:\t2\n", text)
        self.assertTrue(listed[2].startswith('"Fiber Lamp"'))
        self.assertIn("pointerHysteresis:\t10\n", text)
        # Again, with the program moved: the one entry follows it.
        moved = os.path.join(self.home, "quillmere-settings")
        open(moved, "w").close()
        self.assertEqual(run(self.home, moved).returncode, 0)
        again = self.read()
        self.assertEqual(len(entries(again)), 4)
        self.assertTrue(entries(again)[0].startswith('"Quillmere" ' + moved + " "))
        self.assertIn("selected:\t2\n", again)

    def test_select_makes_quillmere_the_one_shown(self):
        with open(self.file, "w", encoding="utf-8") as file:
            file.write(SAVED.replace("mode:\t\tone", "mode:\t\trandom"))
        result = run(self.home, "--select", self.program)
        self.assertEqual(result.returncode, 0)
        text = self.read()
        self.assertTrue(entries(text)[0].startswith('"Quillmere" '))
        self.assertIn("mode:\t\tone\n", text)
        self.assertIn("selected:\t0\n", text)
        self.assertIn("xscreensaver-command -activate", result.stdout)
        # Again, without --select: Quillmere, now the user's choice, stays chosen.
        result = run(self.home, self.program)
        self.assertEqual(self.read(), text)
        self.assertIn("as the one screensaver", result.stdout)

    def test_without_select_the_output_names_the_entry_to_see_at_once(self):
        with open(self.file, "w", encoding="utf-8") as file:
            file.write(SAVED)
        result = run(self.home, self.program)
        self.assertIn("the screensaver you chose stays chosen", result.stdout)
        self.assertIn("xscreensaver-command -select 1`", result.stdout)

    def test_a_quillmere_line_the_user_switched_off_stays_off_unless_selected(self):
        # XScreenSaver marks an entry the user unticked with "-"; Quillmere here is the third of four entries.
        saved = SAVED.replace("  \"Fiber Lamp\"", '- "Quillmere"  /old/quillmere-settings -root \\n\\\n  "Fiber Lamp"')
        saved = saved.replace("selected:\t1", "selected:\t2")
        with open(self.file, "w", encoding="utf-8") as file:
            file.write(saved)
        result = run(self.home, self.program)
        text = self.read()
        listed = entries(text)
        self.assertEqual(len(listed), 4)
        self.assertTrue(listed[1].startswith('- "Quillmere" ' + shlex.quote(self.program)), listed)
        self.assertIn("selected:\t2\n", text)
        self.assertIn("xscreensaver-command -select 2`", result.stdout)
        run(self.home, "--select", self.program)
        text = self.read()
        listed = entries(text)
        self.assertEqual(len(listed), 4)
        self.assertTrue(listed[1].startswith('"Quillmere" ' + shlex.quote(self.program)), listed)
        self.assertIn("selected:\t1\n", text)
        self.assertIn("mode:\t\tone\n", text)

    def test_without_the_settings_program_nothing_is_written(self):
        result = run(self.home, os.path.join(self.home, "missing"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not installed", result.stderr)
        self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
