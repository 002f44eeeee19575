"""Namoru and NamoruHelp under a Wayland compositor (weston's headless back end).

The converter starts on Qt's Wayland platform, registers the files of its
command line, runs a conversion that an assistive tool starts over the
accessibility bus (the switch's toggle, the text set, the convert button's
press), shows its result window, and ends from its exit button. The help
viewer starts and ends from its OK button. A Wayland compositor takes no
input from outside, so the accessibility bus is the way in, as it is for a
screen reader or a voice control.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402

NAMORU = os.environ.get("NAMORU_PROGRAM", "")
NAMORU_HELP = os.environ.get("NAMORU_HELP_PROGRAM", "")
NAMES = ["b.txt", "a.txt", "c.txt"]


def on_wayland(pid):
    """Whether the process has Qt's Wayland platform loaded (it ends at once where it cannot connect)."""
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    return "libqwayland" in maps and "libqxcb" not in maps


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = d.Session("wayland")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start(self, name, program, args=(), cwd=None):
        process = self.session.start(name, [program, *args], cwd=cwd)

        def end():
            if process.poll() is None:
                process.kill()
                process.wait(10)

        self.addCleanup(end)
        return process

    def test_converter_runs_a_conversion_started_over_the_accessibility_bus(self):
        files = self.session.folder("files")
        for name in NAMES:
            with open(os.path.join(files, name), "wb") as f:
                f.write(b"x")
        program = self.start("Namoru", NAMORU, NAMES, cwd=files)
        app = d.application(program.pid)
        main = d.window(app, "ナモル")
        self.assertTrue(on_wayland(program.pid), "Namoru is not on Qt's Wayland platform")

        # The command line's files, sorted, as the list's rows.
        registered = d.wait_find(lambda: main, "変換ファイル一覧", "list")
        d.wait_for("the registered files", lambda: d.rows(registered) == len(NAMES), 30)
        self.assertEqual([registered.getChildAtIndex(i).name for i in range(len(NAMES))],
                         [os.path.join(files, n) for n in sorted(NAMES)])

        switch = d.wait_find(lambda: main, "ファイル名を変更する", "check box")
        d.press(switch)
        d.wait_for("the file-name switch on", lambda: d.checked(switch), 10)
        text = d.wait_find(lambda: main, "ファイル名のテキスト", "text")
        text.queryEditableText().setTextContents("n")
        d.wait_for("the text n", lambda: d.text(text) == "n", 10)
        d.press(d.wait_find(lambda: main, "変換実行", "push button"))

        result = d.window(app, "ナモル - 処理結果", 60)
        log = d.wait_find(lambda: result, "処理結果", "list")
        self.assertEqual(d.rows(log), len(NAMES))
        self.assertEqual(sorted(os.listdir(files)), ["n0.txt", "n1.txt", "n2.txt"])
        # a.txt came first in the sorted list, so it is n0.txt.
        self.assertTrue(log.getChildAtIndex(0).name.startswith(os.path.join(files, "a.txt") + " → "))

        d.press(d.wait_find(lambda: result, "閉じる", "push button"))
        d.wait_for("the result window to close", lambda: not d.showing(result), 20)
        d.wait_for("the converted files to leave the list", lambda: d.rows(registered) == 0, 20)
        d.press(d.wait_find(lambda: main, "終了", "push button"))
        self.assertEqual(program.wait(20), 0)

    def test_help_viewer_starts(self):
        program = self.start("NamoruHelp", NAMORU_HELP)
        app = d.application(program.pid)
        window = d.window(app, "ナモル ヘルプ")
        self.assertTrue(on_wayland(program.pid), "NamoruHelp is not on Qt's Wayland platform")
        self.assertIsNotNone(d.find(window, "使用方法"))
        d.press(d.wait_find(lambda: window, "OK", "push button"))
        self.assertEqual(program.wait(20), 0)


if __name__ == "__main__":
    absent = d.missing(["weston", "dbus-daemon", "/usr/libexec/at-spi-bus-launcher"])
    if not d.has_atspi_client():
        absent.append("python3-pyatspi")
    if not d.has_qt_wayland():
        absent.append("qt6-wayland")
    if absent:
        print("SKIPPED: not installed: " + ", ".join(absent) + " (scripts/deps.sh installs them)")
        sys.exit(d.SKIP)
    for program in (NAMORU, NAMORU_HELP):
        if not os.access(program, os.X_OK):
            sys.exit("NAMORU_PROGRAM or NAMORU_HELP_PROGRAM does not name the program: %r" % program)
    unittest.main(verbosity=2, warnings=False)
