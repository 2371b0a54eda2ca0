"""The greeting maker on a private desktop, driven through the accessibility
bus as a screen reader would: filling in a greeting (an emoji from GTK's
chooser, a colour, the closing seconds, cards from the file chooser and one
dropped from another X client, a song) and saving it; a picture that does not
decode; and the preview.

Usage: maker_window_test.py BUILD_DIR XDND_DROP ARTIFACT_DIR [unittest options]"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import datetime
import tomllib
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from maker_desktop import (Desktop, application, find, find_all, poll, press,  # noqa: E402
                           text_of, pyatspi)

BUILD, XDND_DROP, ARTIFACTS = sys.argv[1:4]
del sys.argv[1:4]
MAKER = os.path.join(BUILD, "greeting-show-maker")
SHOW = os.path.join(BUILD, "greeting-show")
# What a packed greeting is made of: the player, then the greeting it carries.
PLAYER = os.path.join(BUILD, "greeting-show-player")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE = os.path.join(SOURCE, "examples", "birthday")
MESSAGE = "Happy birthday, Sam!\nWith love from all of us "
CAKE = "\U0001F382"


class MakerWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.files = tempfile.mkdtemp(prefix="gs-maker-files-")
        # Somebody's pictures and music, in a folder of their own.
        cls.pictures = os.path.join(cls.files, "Pictures")
        os.makedirs(cls.pictures)
        for name in ("card-1.png", "card-2.png", "card-3.png", "card-4.png", "centrepiece.jpg",
                     "song.mp3", "intro.ogg"):
            shutil.copy(os.path.join(EXAMPLE, name), cls.pictures)
        with open(os.path.join(cls.pictures, "broken.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8)
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        shutil.rmtree(cls.files, ignore_errors=True)

    # ---- helpers -------------------------------------------------------------
    def start_maker(self, *args):
        process = self.desktop.run([MAKER] + list(args))
        self.addCleanup(self.stop_maker, process)
        app = application("greeting-show-maker")
        find(app, "push button", "Preview")
        return app

    def stop_maker(self, process):
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=10)
        # The maker's own temporary folder goes with it.
        left = [n for n in os.listdir(self.desktop.env["TMPDIR"]) if n.startswith("greeting-maker")]
        self.assertEqual(left, [], "the maker left its temporary folder behind")

    def window(self):
        out = self.desktop.xdotool("search", "--name", "Greeting Maker$")
        return int(out.split()[0])

    def on_screen(self, node):
        """The centre of an accessible object in screen coordinates."""
        e = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        geometry = self.desktop.xdotool("getwindowgeometry", str(self.window()))
        x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
        return x + e.x + e.width // 2, y + e.y + e.height // 2

    def click(self, node):
        x, y = self.on_screen(node)
        self.desktop.xdotool("mousemove", str(x), str(y), "click", "1")

    def label(self, app, description):
        """The label the maker describes as `description` ("Song length")."""
        return find(app, "label", None, predicate=lambda n: n.description == description)

    def dialog(self, app, title):
        return find(app, None, title, timeout=15,
                    predicate=lambda n: n.getRoleName() in ("filler", "dialog", "frame") and
                    n.getState().contains(pyatspi.STATE_VISIBLE))

    def choose_in_file_chooser(self, app, title, path, accept):
        chooser = self.dialog(app, title)
        time.sleep(0.3)
        # Opening: the location entry (Ctrl+L); saving: the name entry, which takes a path too.
        if accept == "_Open Open":
            self.desktop.xdotool("key", "ctrl+l")
        entry = find(chooser, "text", None, predicate=lambda n: n.name != "Connect to Server" and
                     n.getState().contains(pyatspi.STATE_VISIBLE))
        entry.queryComponent()
        entry.queryEditableText().setTextContents("")
        self.desktop.xdotool("type", "--delay", "5", path)
        poll("the path typed", lambda: text_of(entry) == path)
        time.sleep(0.3)  # the entry's completion settles
        press(find(chooser, "push button", accept))
        # (A hidden dialog stays on the bus as it was: the callers wait for its result.)

    def choose(self, app, slot, path):
        press(find(app, "push button", "Choose " + slot))
        self.choose_in_file_chooser(app, "Choose " + slot, path, "_Open Open")
        try:
            poll(slot + " to show " + os.path.basename(path),
                 lambda: self.slot_file(app, slot) == os.path.basename(path))
        except AssertionError:
            self.shot("failed-choice")
            raise

    def slot_file(self, app, slot):
        panel = find(app, "panel", slot)
        labels = [text_of(n) for n in find_all(panel, "label")]
        return labels[1] if slot.startswith(("Card", "Centre")) else labels[1]

    def problems_settled(self, app):
        return poll("the checks", lambda: (lambda t: t if t and t != "Checking…" else None)(
            text_of(self.label(app, "Problems status"))), timeout=30)

    def save_as(self, app, path):
        press(find(app, "push button", "Save"))
        self.choose_in_file_chooser(app, "Save the greeting", path, "_Save Save")
        poll("the title to name the saved file", lambda: find_all(
            app, "frame", os.path.basename(path) + " – Greeting Maker"), timeout=15)

    def shot(self, name):
        path = os.path.join(ARTIFACTS, "maker-%s.png" % name)
        self.desktop.screenshot(path)
        print("screenshot:", path)

    # ---- the tests -------------------------------------------------------------
    def test_fill_in_and_save(self):
        app = self.start_maker()
        self.problems_settled(app)
        self.shot("empty")

        message = find(app, "text", "Message")
        message.queryEditableText().insertText(0, MESSAGE, len(MESSAGE))
        # The emoji from GTK's own chooser: Ctrl+. in the field, a search, the third match
        # (the popover is not on the accessibility bus: keys only, tried again if they came
        # before it was ready).
        for attempt in range(3):
            self.click(message)
            self.desktop.xdotool("key", "ctrl+End", "ctrl+period")
            time.sleep(1)
            self.desktop.xdotool("type", "--delay", "50", "cake")
            time.sleep(1)
            self.desktop.xdotool("key", "Down", "Right", "Right", "Return")
            try:
                poll("the emoji in the message", lambda: CAKE in text_of(message), timeout=3)
                break
            except AssertionError:
                self.desktop.xdotool("key", "Escape")
        self.assertIn(CAKE, text_of(message))
        self.assertTrue(text_of(message).startswith(MESSAGE), text_of(message))

        colour = find(app, "filler", None, predicate=lambda n: n.name.startswith("Text colour"))
        press(find(colour, "push button"))
        picker = self.dialog(app, "Pick a Color")
        orange = find(picker, "radio button", "Orange")
        orange.queryAction().doAction(0)  # "select"
        press(find(picker, "push button", "_Select Select"))
        value = self.label(app, "Text colour value")
        chosen = poll("the new colour", lambda: (lambda t: t if t.startswith("#") else None)(
            text_of(value)))

        closing = find(app, "spin button", None, predicate=lambda n: n.name.startswith("Closing"))
        closing.queryValue().currentValue = 30
        marks = find(app, "check box", None, predicate=lambda n: n.name.startswith("Marks"))
        press(marks)
        poll("marks off", lambda: not marks.getState().contains(pyatspi.STATE_CHECKED))

        for i in (1, 2, 3):
            self.choose(app, "Card %d" % i, os.path.join(self.pictures, "card-%d.png" % i))
        self.choose(app, "Centrepiece", os.path.join(self.pictures, "centrepiece.jpg"))
        # Card 4 comes from another program, dropped on its slot.
        x, y = self.on_screen(find(app, "image", "Card 4 picture"))
        drop = subprocess.run([XDND_DROP, str(self.window()), str(x), str(y),
                               os.path.join(self.pictures, "card-4.png")],
                              env=self.desktop.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(drop.returncode, 0, drop.stderr)
        poll("the dropped card", lambda: self.slot_file(app, "Card 4") == "card-4.png")
        self.choose(app, "Song", os.path.join(self.pictures, "song.mp3"))
        status = self.problems_settled(app)
        self.assertTrue(status.startswith("No problems"), status)
        poll("the song's length", lambda: text_of(self.label(app, "Song length")) == "0:34")
        self.shot("filled")

        saved_folder = os.path.join(self.files, "For Sam")
        os.makedirs(saved_folder)
        saved = os.path.join(saved_folder, "greeting.toml")
        self.save_as(app, saved)

        self.assertEqual(sorted(os.listdir(saved_folder)),
                         ["card-1.png", "card-2.png", "card-3.png", "card-4.png",
                          "centrepiece.jpg", "greeting.toml", "song.mp3"])
        for name in os.listdir(saved_folder):
            if name != "greeting.toml":
                with open(os.path.join(saved_folder, name), "rb") as a, \
                        open(os.path.join(self.pictures, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
        check = subprocess.run([SHOW, "--check", saved], capture_output=True, text=True)
        print(check.stdout)
        self.assertEqual(check.returncode, 0, check.stderr)
        self.assertNotEqual(chosen, "#FFD700")
        self.assertIn("text_colour: " + chosen, check.stdout)
        for line in ("marks: left out", "closing_seconds: countdown starts at 30",
                     "cards: card-1.png (400x400 PNG), card-2.png (400x400 PNG), "
                     "card-3.png (400x400 PNG), card-4.png (400x400 PNG)",
                     "centrepiece: centrepiece.jpg (400x400 JPEG)", "song: song.mp3 (MP3, 0:34"):
            self.assertIn(line, check.stdout)
        self.assertIn("message: 2 lines", check.stdout)
        with open(saved, "rb") as f:
            self.assertEqual(tomllib.load(f)["message"][:len(MESSAGE) + 1], MESSAGE + CAKE)

    def test_picture_that_does_not_decode(self):
        app = self.start_maker()
        for i in (1, 3, 4):
            self.choose(app, "Card %d" % i, os.path.join(self.pictures, "card-%d.png" % i))
        self.choose(app, "Card 2", os.path.join(self.pictures, "broken.png"))
        problem = poll("the problem at Card 2", lambda: text_of(
            self.label(app, "Card 2 problem")) or None, timeout=30)
        self.assertIn("broken.png", problem)
        self.assertTrue(self.label(app, "Card 2 problem").getState().contains(
            pyatspi.STATE_VISIBLE))
        status = self.problems_settled(app)
        self.assertTrue(status.startswith("1 problem"), status)
        rows = find_all(app, "list item") + find_all(app, "list box")
        self.assertTrue(any("Card 2: " in n.name for n in find_all(
            app, None, None, predicate=lambda n: "broken.png" in n.name)), rows)
        self.shot("problem")

        saved_folder = os.path.join(self.files, "With a problem")
        os.makedirs(saved_folder)
        saved = os.path.join(saved_folder, "greeting.toml")
        self.save_as(app, saved)
        self.assertIn("broken.png", os.listdir(saved_folder))
        check = subprocess.run([SHOW, "--check", saved], capture_output=True, text=True)
        self.assertEqual(check.returncode, 2)
        self.assertIn("broken.png", check.stderr)

        # The main menu's toggle (inside the menu button), then its item.
        press(find_all(app, "push button", "Main menu")[-1])
        press(find(app, None, "Pack…", timeout=10))
        poll("Pack to refuse", lambda: "refuses" in text_of(self.label(app, "Status")))
        self.assertFalse(find_all(app, None, "Pack the greeting into one file"))
        self.menu(app, "Play on a date…")
        poll("Play on a date to refuse", lambda: "Play on a date refuses" in text_of(
            self.label(app, "Status")))
        self.assertFalse(find_all(app, None, "Play on a date"))
        self.assertEqual(sorted(os.listdir(saved_folder)),
                         ["broken.png", "card-1.png", "card-3.png", "card-4.png", "greeting.toml"])

    def test_preview(self):
        app = self.start_maker(os.path.join(SOURCE, "examples", "birthday.toml"))
        self.problems_settled(app)
        started = time.monotonic()
        press(find(app, "push button", "Preview"))
        status = self.label(app, "Preview status")
        poll("the preview to play", lambda: text_of(status).startswith("Playing"), timeout=180)
        seconds = time.monotonic() - started
        print("From Preview to the video playing: %.1f s (%s)" % (seconds, text_of(status)))
        tmp = self.desktop.env["TMPDIR"]
        folder = [n for n in os.listdir(tmp) if n.startswith("greeting-maker")][0]
        preview = os.path.join(tmp, folder, "out", "preview-1.mp4")
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height", "-of", "csv=p=0", preview],
                               capture_output=True, text=True)
        self.assertEqual(probe.stdout.strip(), "480,270")
        # Its frames are the show's: the same greeting recorded by the program itself gives
        # the same opening (later the flowers fall and burst at random), and as long a video.
        direct = os.path.join(self.files, "direct.mp4")
        subprocess.run([SHOW, "--record", direct, "--size", "480x270",
                        os.path.join(SOURCE, "examples", "birthday.toml")],
                       check=True, capture_output=True, timeout=300)
        def duration(path):
            return float(subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                         "format=duration", "-of", "csv=p=0", path],
                                        capture_output=True, text=True).stdout)
        self.assertAlmostEqual(duration(preview), duration(direct), delta=0.5)
        for at in ("3", "20", "40"):
            psnr = subprocess.run(
                ["ffmpeg", "-v", "info", "-ss", at, "-i", preview, "-ss", at, "-i", direct,
                 "-frames:v", "1", "-lavfi", "psnr", "-f", "null", "-"],
                capture_output=True, text=True).stderr
            value = re.search(r"average:(\S+)", psnr).group(1)
            self.assertTrue(value == "inf" or float(value) > 40, (at, value))
        # Playing in the window: the video's part of the screen changes.
        video = find(app, "filler", "Preview video")
        x, y = self.on_screen(video)
        e = video.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        region = "%dx%d+%d+%d" % (e.width, e.height, x - e.width // 2, y - e.height // 2)

        def grab(name):
            path = os.path.join(self.files, name)
            subprocess.run(["import", "-window", "root", "-crop", region, path],
                           env=self.desktop.env, check=True)
            return path
        first = grab("a.png")
        time.sleep(1.5)
        second = grab("b.png")
        self.shot("preview")
        diff = subprocess.run(["compare", "-metric", "AE", first, second, "null:"],
                              capture_output=True, text=True).stderr
        self.assertGreater(float(diff.split()[0]), 100, "the preview does not move")


    def menu(self, app, item):
        press(find_all(app, "push button", "Main menu")[-1])
        press(find(app, None, item, timeout=10))

    def test_record_cancelled_then_pack(self):
        app = self.start_maker(os.path.join(SOURCE, "examples", "birthday.toml"))
        self.problems_settled(app)
        out = os.path.join(self.files, "Videos")
        os.makedirs(out)
        # Record video…: the size and format, the file, then Cancel half way.
        self.menu(app, "Record video…")
        options = self.dialog(app, "Record video")
        find(options, None, "Video size")
        find(options, None, "Video format")
        press(find(options, "push button", "_Record… Record…"))
        video = os.path.join(out, "for-sam.mp4")
        self.choose_in_file_chooser(app, "Record the greeting as a video", video, "_Save Save")
        progress = find(app, "progress bar", "Job progress")
        poll("recording progress", lambda: progress.queryValue().currentValue > 0.02, timeout=120)
        press(find(app, "push button", "Cancel job"))
        poll("the recording to stop", lambda: "cancelled" in text_of(self.label(app, "Status")),
             timeout=30)
        self.assertEqual(os.listdir(out), [], "a cancelled recording left a file")

        self.menu(app, "Pack…")
        packed = os.path.join(out, "for-sam")
        self.choose_in_file_chooser(app, "Pack the greeting into one file", packed, "_Save Save")
        poll("the packed file", lambda: text_of(self.label(app, "Status")).startswith("Wrote"),
             timeout=120)
        self.assertEqual(os.listdir(out), ["for-sam"])
        self.assertTrue(os.access(packed, os.X_OK))
        self.assertGreater(os.path.getsize(packed), os.path.getsize(PLAYER) + 100000)

    def arm_through_dialog(self, app, day, within, shot=None):
        """Play on a date…: `day` typed, 12:30, `within` days; returns the status line."""
        before = text_of(self.label(app, "Status"))
        self.menu(app, "Play on a date…")
        dialog = self.dialog(app, "Play on a date")
        # (A control's name is its own, then its caption's.)
        named = lambda role, name: find(dialog, role, None,
                                        predicate=lambda n: n.name.startswith(name))
        entry = named("text", "Day")
        entry.queryEditableText().setTextContents(day)
        for name, value in (("Hour", 12), ("Minute", 30), ("Within days", within)):
            named("spin button", name).queryValue().currentValue = value
        poll("the day typed", lambda: text_of(entry) == day)
        if shot:
            time.sleep(0.5)
            self.shot(shot)
        press(find(dialog, "push button", None, predicate=lambda n: n.name.startswith("_Arm")))
        status = poll("the program's answer", lambda: (lambda t: t if t != before and
                      t.startswith(("Armed", "Not armed")) else None)(
            text_of(self.label(app, "Status"))), timeout=60)
        # The answer is in a message too; closing it gives the window back.
        if shot:
            time.sleep(0.5)
            self.shot(shot + "-answer")
        press(find_all(app, "push button", None, predicate=lambda n: n.name.startswith(
            "_Close") and n.getState().contains(pyatspi.STATE_VISIBLE))[-1])
        return status

    def test_play_on_a_date(self):
        env = self.desktop.env  # its own HOME, XDG_DATA_HOME and XDG_CONFIG_HOME
        show = lambda *args: subprocess.run([SHOW] + list(args), env=env, capture_output=True,
                                            text=True, timeout=30)
        self.addCleanup(show, "--disarm", "all")
        process = self.desktop.run([MAKER, os.path.join(SOURCE, "examples", "birthday.toml")])
        self.addCleanup(self.stop_maker, process)
        app = application("greeting-show-maker")
        self.problems_settled(app)
        day = (datetime.date.today() + datetime.timedelta(days=3)).isoformat()
        status = self.arm_through_dialog(app, day, 3, shot="play-on-a-date")
        self.assertTrue(status.startswith('Armed 1, "birthday.toml": it plays on '), status)
        listed = show("--armed").stdout.splitlines()
        self.assertEqual(len(listed), 1, listed)
        # Known by the greeting's own name, not by the maker's passing folder.
        self.assertTrue(listed[0].startswith('1  %sT12:30  "birthday.toml": ' % day), listed)
        armed = os.path.join(env["XDG_DATA_HOME"], "greeting-show", "armed")
        with open(os.path.join(armed, "1.armed")) as f:
            self.assertIn("\nwithin 3\n", f.read())
        self.assertTrue(os.path.getsize(os.path.join(armed, "1.greeting")) > 100000)

        status = self.arm_through_dialog(app, "2020-02-03", 7)
        self.assertTrue(status.startswith("Not armed: 2020-02-03T12:30") and
                        status.endswith("that moment has passed"), status)
        status = self.arm_through_dialog(app, "3 March", 7)
        self.assertIn("YYYY-MM-DD", status)
        self.assertEqual(show("--armed").stdout.splitlines(), listed)

    def test_play_full_screen(self):
        process = self.desktop.run([MAKER, os.path.join(SOURCE, "examples", "birthday.toml")])
        app = application("greeting-show-maker")
        press(find(app, "push button", "Play full screen"))
        # The real show comes up on this desktop...
        poll("the show's window", lambda: subprocess.run(
            ["xdotool", "search", "--class", "GreetingShow"], env=self.desktop.env,
            capture_output=True).returncode == 0, timeout=60)
        shows = subprocess.run(["pgrep", "-P", str(process.pid), "-f", "greeting-show"],
                               capture_output=True, text=True).stdout.split()
        self.assertEqual(len(shows), 1, shows)
        with open("/proc/%s/cmdline" % shows[0], "rb") as f:
            self.assertEqual(f.read().split(b"\0")[0], os.path.abspath(SHOW).encode())
        # ...and does not outlive the maker.
        self.stop_maker(process)
        poll("the show to end", lambda: not os.path.exists("/proc/" + shows[0]), timeout=20)

    def test_keyboard_shortcuts(self):
        app = self.start_maker()
        self.click(find(app, "label", "Pictures"))  # the window has the keyboard
        self.desktop.xdotool("key", "ctrl+o")
        chooser = self.dialog(app, "Open a greeting")
        press(find(chooser, "push button", "_Cancel Cancel"))
        time.sleep(0.5)
        self.click(find(app, "label", "Pictures"))
        self.desktop.xdotool("key", "F1")
        try:
            find(app, "label", "Keyboard shortcuts")
        except AssertionError:
            print([n.name for n in find_all(app, "label")][-12:])
            self.shot("failed-shortcuts")
            raise
        self.assertTrue(find_all(app, "label", None, predicate=lambda n: "Ctrl+S" in n.name))

    def test_closing_with_changes_asks_first(self):
        process = self.desktop.run([MAKER])
        self.addCleanup(self.stop_maker, process)
        app = application("greeting-show-maker")
        message = find(app, "text", "Message")
        message.queryEditableText().insertText(0, "Unsaved", 7)
        find(app, "frame", "• New greeting – Greeting Maker")
        question = "Save the changes to the new greeting?"
        press(find(app, "push button", "Close"))
        find(app, "label", question)
        press(find_all(app, "push button", "_Cancel Cancel")[-1])
        poll("the question to go", lambda: not find_all(app, "label", question))
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "Cancel closed the maker")
        press(find(app, "push button", "Close"))
        find(app, "label", question)
        press(find_all(app, "push button", None, predicate=lambda n: n.name.startswith(
            "Close _without Saving"))[-1])
        self.assertEqual(process.wait(timeout=15), 0)

    def test_open_a_greeting_with_problems(self):
        folder = os.path.join(self.files, "Odd")
        os.makedirs(folder)
        path = os.path.join(folder, "odd.toml")
        with open(path, "w") as f:
            f.write('message = "Still here"\nclosing_seconds = 9999\n'
                    'centrepiece = "missing.jpg"\nsong = "%s"\n'
                    % os.path.join(self.pictures, "song.mp3"))
        app = self.start_maker(path)
        status = self.problems_settled(app)
        self.assertRegex(status, r"^\d+ problems?")
        self.assertEqual(text_of(find(app, "text", "Message")), "Still here")
        self.assertEqual(self.slot_file(app, "Song"), "song.mp3")
        self.assertEqual(self.slot_file(app, "Centrepiece"), "missing.jpg")
        self.assertIn("missing.jpg", text_of(self.label(app, "Centrepiece problem")))
        self.assertTrue(find_all(app, None, None, predicate=lambda n: "in the opened file" in
                                 n.name and "closing_seconds" in n.name))


if __name__ == "__main__":
    unittest.main(verbosity=2)
