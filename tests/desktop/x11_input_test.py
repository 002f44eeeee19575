"""Namoru under a real X server, with input from the X server.

A run of 20,000 files is started from the window, and 中止 clicked with the
pointer, or Esc pressed, while the title tells the progress: the run stops
after the file in hand. Input that reaches the window in the meantime (a
click on a switch, typing in a text field, a right click on the list, the
Menu key, the close box, the second click of the double click that started
the run) has no effect, while a sign-in dialog that the run opens takes its
input. Enter in the open dialog's fields and Esc in the help viewer do what
they do for keys sent to the control. A name template typed into the rules
pane changes the preview beside the paths as the keys arrive, and rules saved
through the program's file dialog open again in a new Namoru.

The pointer and the keyboard are xdotool's (the XTest extension): the events
travel as a hand on a mouse sends them, through the X server to the top-level
window and from there to the control. What the windows show is read through
the accessibility bus. To hit the run at a known file, the program is held
(SIGSTOP) while the input is sent; the input waits in the X server's
connection until the program goes on, as it would while the program is busy
with a file.
"""

import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as d  # noqa: E402

NAMORU = os.environ.get("NAMORU_PROGRAM", "")
NAMORU_HELP = os.environ.get("NAMORU_HELP_PROGRAM", "")
# The main window over files of a share that asks for a sign-in (SignInRun.cpp).
SIGN_IN_RUN = os.environ.get("NAMORU_SIGN_IN_RUN", "")
FILES = 20000
# A stop takes effect before the next file: the file in hand, and the one the
# program may start while the input travels to it, are the most it goes on.
FEW = 3

PROGRESS = re.compile(r"^ナモル - 変換中 (\d{1,3}(?:,\d{3})*) / 20,000$")


class RealInputTest(unittest.TestCase):
    # One X server and one accessibility bus for the tests: the accessibility
    # client stays with the bus it first spoke to.
    @classmethod
    def setUpClass(cls):
        cls.session = d.Session("x11")
        cls.x = d.X(cls.session)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        test = self.id().rsplit(".", 1)[-1]
        self.files = self.session.folder(test + "/files")
        self.state = self.session.folder(test + "/state")

    # --- The program and its window -------------------------------------------------

    def start(self):
        """Namoru with the 20,000 files on its command line; its main window and controls."""
        for i in range(FILES):
            with open(os.path.join(self.files, "f%05d.txt" % i), "wb") as f:
                f.write(b"x")
        names = sorted(os.listdir(self.files))
        self.program = self.session.start("Namoru", [NAMORU, *names], cwd=self.files,
                                          env={"XDG_STATE_HOME": self.state}, one_cpu=True)
        self.addCleanup(self.end_program)
        self.app = d.application(self.program.pid)
        self.main = d.window(self.app, "ナモル")
        self.window_id = d.wait_for("the main window on the X server",
                                    lambda: self.x.windows(self.program.pid, "^ナモル$"))[0]
        self.controls = {}
        for name, role in (("ファイル名を変更する", "check box"), ("拡張子を変更する", "check box"),
                           ("ファイル名のテキスト", "text"), ("変換実行", "push button"), ("終了", "push button"),
                           ("変換ファイル一覧", "list")):
            self.controls[name] = d.wait_find(lambda: self.main, name, role)
        d.wait_for("the registered files", lambda: d.rows(self.controls["変換ファイル一覧"]) == FILES, 60, 0.2)

    def end_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait(10)

    def at(self, name):
        return d.centre(self.controls[name])

    def title(self):
        return self.x.title(self.window_id)

    def done_in_title(self):
        m = PROGRESS.match(self.title() or "")
        return int(m.group(1).replace(",", "")) if m else None

    def wait_for_progress(self, at_least):
        """Waits until the title tells that at least so many files are done."""
        d.wait_for("the title to tell %d files done (it reads %r)" % (at_least, self.title()),
                   lambda: (self.done_in_title() or -1) >= at_least, 120)

    def renamed(self):
        """The files the run has renamed so far: n0.txt, n1.txt, ..."""
        return sum(1 for name in os.listdir(self.files) if name.startswith("n"))

    def prepare(self):
        """The file-name switch on and the text n, with the pointer and the keyboard."""
        self.x.click(self.at("ファイル名を変更する"))
        d.wait_for("the file-name switch on", lambda: d.checked(self.controls["ファイル名を変更する"]), 10)
        self.x.click(self.at("ファイル名のテキスト"))
        self.x.type("n")
        d.wait_for("the text n", lambda: d.text(self.controls["ファイル名のテキスト"]) == "n", 10)

    def held_while(self, send):
        """Holds the program, notes how many files it has renamed, sends the input, and lets it go on."""
        os.kill(self.program.pid, signal.SIGSTOP)
        try:
            done = self.renamed()
            send()
        finally:
            os.kill(self.program.pid, signal.SIGCONT)
        return done

    def expect_stopped_near(self, done_at_input):
        """The result window of a run stopped within a few files of the input; returns it."""
        result = d.window(self.app, "ナモル - 処理結果", 120)
        done = self.renamed()
        print("\n  input at file %d, stopped after file %d" % (done_at_input, done), end=" ... ", flush=True)
        self.assertGreaterEqual(done, done_at_input)
        self.assertLessEqual(done, done_at_input + FEW, "the run went on for %d files after the input"
                             % (done - done_at_input))
        self.assertEqual(d.rows(d.wait_find(lambda: result, "処理結果", "list")), done)
        # The journal says the same: these files reached, the ones planned ahead not.
        reached, not_reached = d.journal_outcomes(self.state)
        self.assertEqual(reached, done)
        self.assertGreater(not_reached, 0)
        self.assertFalse(self.title().startswith("ナモル - 変換中"))
        return result, done

    def expect_exit(self):
        self.assertEqual(self.program.wait(20), 0)

    # --- The tests ----------------------------------------------------------------------

    def test_click_on_stop_ends_the_run_and_other_input_is_held_back(self):
        self.start()
        self.prepare()
        self.x.click(self.at("変換実行"))
        self.wait_for_progress(1000)
        self.assertEqual(d.name(self.controls["変換実行"]), "中止")

        # Input that would change the options or the list, or end the program,
        # meanwhile: a click on another switch, typing in the text field, a right
        # click on the list, the Menu key and the close box. The program takes it up at the next file; the run goes on
        # past it, hundreds of files further.
        places = {name: self.at(name) for name in ("拡張子を変更する", "ファイル名のテキスト", "変換ファイル一覧")}

        def other_input():
            self.x.click(places["拡張子を変更する"])
            self.x.click(places["ファイル名のテキスト"])
            self.x.key("x", "y", "z")
            self.x.click(places["変換ファイル一覧"], button=3)
            self.x.key("Menu")
            self.x.close_request(self.window_id)

        windows = set(self.x.windows(self.program.pid, ""))
        done_at_input = self.held_while(other_input)
        self.wait_for_progress(done_at_input + 500)
        # No menu opened.
        self.assertEqual(set(self.x.windows(self.program.pid, "")) - windows, set())

        stop = self.at("変換実行")
        done_at_click = self.held_while(lambda: self.x.click(stop))
        result, done = self.expect_stopped_near(done_at_click)
        self.assertLess(done, FILES)
        self.assertFalse(d.checked(self.controls["拡張子を変更する"]))
        self.assertEqual(d.text(self.controls["ファイル名のテキスト"]), "n")
        self.assertIsNone(self.program.poll())
        self.assertTrue(d.showing(self.main))

        # 閉じる: the files the run did not reach are back in the list.
        self.x.click(d.centre(d.wait_find(lambda: result, "閉じる", "push button")))
        d.wait_for("the result window to close", lambda: not d.showing(result), 20)
        d.wait_for("the list of the files not converted",
                   lambda: d.rows(self.controls["変換ファイル一覧"]) == FILES - done, 30)
        self.assertEqual(self.title(), "ナモル")
        self.assertEqual(d.name(self.controls["変換実行"]), "変換実行")

        # With no run, Esc closes the program.
        self.x.click(self.at("ファイル名のテキスト"))
        self.x.key("Escape")
        self.expect_exit()

    def test_esc_ends_a_run_that_a_double_click_started(self):
        self.start()
        self.prepare()
        # The second click of the double click falls into the run: it is no 中止
        # (which would end the run within a few files).
        self.x.click(self.at("変換実行"), repeat=2, delay_ms=80)
        self.wait_for_progress(1500)

        done_at_key = self.held_while(lambda: self.x.key("Escape"))
        result, done = self.expect_stopped_near(done_at_key)
        self.assertLess(done, FILES)

        # Esc closes the result window as its close box does: the list stays as it was.
        self.x.key("Escape")
        d.wait_for("the result window to close", lambda: not d.showing(result), 20)
        self.assertEqual(d.rows(self.controls["変換ファイル一覧"]), FILES)
        # Esc stopped the run; it did not close the program.
        self.assertIsNone(self.program.poll())
        self.x.click(self.at("終了"))
        self.expect_exit()

    def test_sign_in_that_a_run_asks_for_takes_its_input(self):
        # The sign-in dialog that a run opens takes the keyboard and the pointer
        # while the main window holds its own input back.
        self.program = self.session.start("SignInRun", [SIGN_IN_RUN], env={"XDG_STATE_HOME": self.state})
        self.addCleanup(self.end_program)
        said = d.wait_for("the program with its server to start",
                          lambda: self.program.poll() is not None or "ready\n" in self.session.text_of("SignInRun"), 60)
        if self.program.poll() == d.SKIP:
            self.skipTest(self.session.text_of("SignInRun").strip())
        self.assertIs(said, True, self.session.text_of("SignInRun"))
        told = dict(line.split(" ", 1) for line in self.session.text_of("SignInRun").splitlines() if " " in line)
        self.app = d.application(self.program.pid)
        self.main = d.window(self.app, "ナモル")
        switch = d.wait_find(lambda: self.main, "ファイル名を変更する", "check box")
        text = d.wait_find(lambda: self.main, "ファイル名のテキスト", "text")
        self.x.click(d.centre(switch))
        self.x.click(d.centre(text))
        self.x.type("n")
        d.wait_for("the text n", lambda: d.text(text) == "n", 10)
        self.x.click(d.centre(d.wait_find(lambda: self.main, "変換実行", "push button")))

        sign_in = d.window(self.app, "共有フォルダへのサインイン", 60)
        self.assertEqual(d.name(d.find(self.main, "中止", "push button")), "中止")
        user = d.wait_find(lambda: sign_in, "ユーザー名", "text")
        self.x.click(d.centre(user))
        self.x.type(told["user"])
        d.wait_for("the user name typed", lambda: d.text(user) == told["user"], 10)
        self.x.click(d.centre(d.wait_find(lambda: sign_in, "パスワード", "password text")))
        self.x.type(told["password"])
        self.x.click(d.centre(d.wait_find(lambda: sign_in, "サインイン", "push button")))

        result = d.window(self.app, "ナモル - 処理結果", 60)
        log = d.wait_find(lambda: result, "処理結果", "list")
        self.assertEqual(d.rows(log), 3)
        for i in range(3):
            self.assertTrue(log.getChildAtIndex(i).name.endswith(" ： 変更成功、ファイル日時変更なし、属性変更なし"),
                            log.getChildAtIndex(i).name)
        self.assertEqual(sorted(os.listdir(told["share"])), ["n0.txt", "n1.txt", "n2.txt"])
        self.x.click(d.centre(d.wait_find(lambda: result, "閉じる", "push button")))
        d.wait_for("the result window to close", lambda: not d.showing(result), 20)
        self.x.key("Escape")
        self.expect_exit()

    def test_enter_in_the_open_dialog_fields(self):
        # Enter in the folder field goes to that folder, and in the name field
        # opens the file: the dialog's own, not its default button's.
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(self.files, name), "wb") as f:
                f.write(b"x")
        self.program = self.session.start("Namoru", [NAMORU], cwd=self.state, env={"XDG_STATE_HOME": self.state})
        self.addCleanup(self.end_program)
        self.app = d.application(self.program.pid)
        self.main = d.window(self.app, "ナモル")
        registered = d.wait_find(lambda: self.main, "変換ファイル一覧", "list")
        self.x.click(d.centre(d.wait_find(lambda: self.main, "登録", "push button")))
        dialog = d.window(self.app, "変換するファイルを選択してください！")
        folder = d.wait_find(lambda: dialog, "ファイルの場所", "text")
        self.x.click(d.centre(folder))
        self.x.key("ctrl+a")
        self.x.type(self.files)
        self.x.key("Return")
        listed = d.wait_find(lambda: dialog, "ファイル一覧")
        d.wait_for("the folder listed", lambda: "b.txt" in d.cells(listed), 10)
        self.assertTrue(d.showing(dialog))
        self.x.click(d.centre(d.wait_find(lambda: dialog, "ファイル名", "text")))
        self.x.type("b.txt")
        self.x.key("Return")
        d.wait_for("the dialog to close", lambda: not d.showing(dialog), 10)
        d.wait_for("the file registered", lambda: d.rows(registered) == 1, 10)
        self.assertEqual(registered.getChildAtIndex(0).name, os.path.join(self.files, "b.txt"))
        self.x.click(d.centre(d.wait_find(lambda: self.main, "終了", "push button")))
        self.expect_exit()

    def test_typing_a_rule_changes_the_preview(self):
        # The rules pane from the list's menu, a name template typed with the
        # keyboard: the preview beside the paths follows the typing, and no
        # file is touched until the run.
        for name in ("IMG_2.JPG", "IMG_10.JPG"):
            with open(os.path.join(self.files, name), "wb") as f:
                f.write(b"x")
        template, preview = self.open_rules_pane()
        self.x.click(d.centre(template))
        self.x.type("trip_{n:01}")
        d.wait_for("the template typed", lambda: d.text(template) == "trip_{n:01}", 10)
        d.wait_for("the new names in the preview (%r)" % d.cells(preview),
                   lambda: "trip_01.JPG" in d.cells(preview) and "trip_02.JPG" in d.cells(preview), 20)
        self.x.key("BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        d.wait_for("the preview after the backspaces (%r)" % d.cells(preview),
                   lambda: "trip_.JPG" in d.cells(preview), 20)
        self.assertEqual(sorted(os.listdir(self.files)), ["IMG_10.JPG", "IMG_2.JPG"])
        self.x.click(d.centre(d.wait_find(lambda: self.main, "終了", "push button")))
        self.expect_exit()

    def open_rules_pane(self):
        """Namoru on the two photos' names; the rules pane shown from the list's menu by the keyboard."""
        self.program = self.session.start("Namoru", [NAMORU, "IMG_2.JPG", "IMG_10.JPG"], cwd=self.files,
                                          env={"XDG_STATE_HOME": self.state})
        self.addCleanup(self.end_program)
        self.app = d.application(self.program.pid)
        self.main = d.window(self.app, "ナモル")
        registered = d.wait_find(lambda: self.main, "変換ファイル一覧", "list")
        d.wait_for("the registered files", lambda: d.rows(registered) == 2, 10)
        self.x.click(d.centre(registered))
        self.x.key("Menu")
        d.wait_for("the list's menu", lambda: len(self.x.windows(self.program.pid, "")) > 1, 10)
        self.x.key("Up", "Return")
        template = d.wait_find(lambda: self.main, "名前の形式", "text")
        d.wait_for("the rules pane", lambda: d.showing(template), 10)
        return template, d.wait_find(lambda: self.main, "変換後のプレビュー", "table")

    def in_file_dialog(self, title, folder_field, folder, name):
        """Types the folder and the file's name into the program's file dialog, each ended by Return."""
        dialog = d.window(self.app, title)
        self.x.click(d.centre(d.wait_find(lambda: dialog, folder_field, "text")))
        self.x.key("ctrl+a")
        self.x.type(folder)
        self.x.key("Return")
        self.x.click(d.centre(d.wait_find(lambda: dialog, "ファイル名", "text")))
        self.x.key("ctrl+a")
        self.x.type(name)
        self.x.key("Return")
        d.wait_for("the dialog to close", lambda: not d.showing(dialog), 10)

    def test_rules_saved_and_opened_again(self):
        # 規則を保存… and 規則を開く… with the pointer and the keyboard: the
        # rules written, Namoru closed and started again, the rules opened give
        # the same preview.
        for name in ("IMG_2.JPG", "IMG_10.JPG"):
            with open(os.path.join(self.files, name), "wb") as f:
                f.write(b"x")
        template, preview = self.open_rules_pane()
        self.x.click(d.centre(template))
        self.x.type("trip_{n:01}")
        d.wait_for("the new names in the preview", lambda: "trip_02.JPG" in d.cells(preview), 20)
        self.x.click(d.centre(d.wait_find(lambda: self.main, "規則を保存…", "push button")))
        folder = self.session.folder(self.id().rsplit(".", 1)[-1] + "/rules")
        self.in_file_dialog("規則を保存", "保存する場所", folder, "trip.namoru-rules")
        saved = os.path.join(folder, "trip.namoru-rules")
        d.wait_for("the rules file", lambda: os.path.exists(saved), 10)
        with open(saved, encoding="utf-8") as f:
            self.assertIn('"trip_{n:01}"', f.read())
        self.x.click(d.centre(d.wait_find(lambda: self.main, "終了", "push button")))
        self.expect_exit()

        template, preview = self.open_rules_pane()
        self.assertEqual(d.text(template), "")
        self.x.click(d.centre(d.wait_find(lambda: self.main, "規則を開く…", "push button")))
        self.in_file_dialog("規則を開く", "ファイルの場所", folder, "trip.namoru-rules")
        d.wait_for("the template opened", lambda: d.text(template) == "trip_{n:01}", 10)
        d.wait_for("the same preview", lambda: "trip_02.JPG" in d.cells(preview), 20)
        self.assertEqual(sorted(os.listdir(self.files)), ["IMG_10.JPG", "IMG_2.JPG"])
        self.x.click(d.centre(d.wait_find(lambda: self.main, "終了", "push button")))
        self.expect_exit()

    def test_esc_closes_the_help_viewer(self):
        self.program = self.session.start("NamoruHelp", [NAMORU_HELP], env={"XDG_STATE_HOME": self.state})
        self.addCleanup(self.end_program)
        window = d.window(d.application(self.program.pid), "ナモル ヘルプ")
        self.x.click(d.centre(d.wait_find(lambda: window, "使用方法", "page tab")))
        self.x.key("Escape")
        self.expect_exit()


if __name__ == "__main__":
    absent = d.missing(["Xvfb", "xdotool", "dbus-daemon", "/usr/libexec/at-spi-bus-launcher"])
    if not d.has_atspi_client():
        absent.append("python3-pyatspi")
    if absent:
        print("SKIPPED: not installed: " + ", ".join(absent) + " (scripts/deps.sh installs them)")
        sys.exit(d.SKIP)
    for program in (NAMORU, NAMORU_HELP, SIGN_IN_RUN):
        if not os.access(program, os.X_OK):
            sys.exit("NAMORU_PROGRAM, NAMORU_HELP_PROGRAM or NAMORU_SIGN_IN_RUN does not name a program: %r" % program)
    unittest.main(verbosity=2, warnings=False)
