"""Drives the real brevant window in an X server as a user does: waits for the
main dialog, presses a button, answers the folder chooser, and times the job
from the chooser's answer to the completion box.

Every wait is on X events (structure notifications of the root window), never
a loop that polls or starts processes, so the measurement takes no CPU from
the program on a small machine.
"""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

# Button centres in pixels (dialog units 6 x 13 per 4 x 8): "Download Product CD"
# at 7, 84 (149 x 14), "Download Product" at 7, 98 (148 x 14).
BUTTONS = {"cd": (123, 148), "product": (121, 170)}
MAIN_TITLE = "Tessaline..."
CHOOSER_TITLE = "Please select a folder"
BOX_TITLE = "brevant"


def process_cpu_seconds(pid):
    """utime + stime of the whole process, its ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class XServer:
    """A private Xvfb for the whole benchmark."""

    def __init__(self):
        number = 90
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        # -displayfd tells when the server accepts clients, without polling.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                      "-displayfd", str(write_end)], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        # The read end stays open while the server runs: a write to a closed
        # pipe would end it.
        self.ready_fd = read_end
        ready, _, _ = select.select([read_end], [], [], 30)
        if not ready or not os.read(read_end, 64):
            self.proc.kill()
            raise SystemExit("Xvfb did not start")

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        os.close(self.ready_fd)


class Window:
    def __init__(self, xserver, brevant, env, server=None):
        self.xserver = xserver
        self.brevant = brevant
        self.env = dict(env, DISPLAY=xserver.name, QT_QPA_PLATFORM="xcb")
        self.env.pop("QT_QPA_PLATFORM_PLUGIN_PATH", None)
        # The user's settings (the chooser's last folder) stay out of the runs.
        self.config = tempfile.mkdtemp(prefix="brevant-bench-config-")
        self.env["XDG_CONFIG_HOME"] = self.config
        self.server = server
        self.d = xdisplay.Display(xserver.name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def close(self):
        self.d.close()
        shutil.rmtree(self.config, ignore_errors=True)

    def _title(self, win):
        try:
            name = win.get_full_text_property(self.d.intern_atom("_NET_WM_NAME"))
            return name or win.get_wm_name() or ""
        except Exception:  # the window may be gone already
            return ""

    def _wait_mapped(self, prefix, deadline, proc):
        """The next top-level window mapped whose title starts with prefix.
        Pop-ups (the chooser's completion list, titled with the program's
        name) are override-redirect and never count."""
        prefixes = (prefix,) if isinstance(prefix, str) else prefix
        while True:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type != X.MapNotify or ev.override:
                    continue
                title = self._title(ev.window)
                for p in prefixes:
                    if title.startswith(p):
                        return ev.window, p
            left = deadline - time.monotonic()
            if left <= 0 or proc.poll() is not None:
                raise SystemExit(f"window {prefix!r} did not appear (brevant {'ended' if proc.poll() is not None else 'runs'})")
            select.select([self.d.fileno()], [], [], min(left, 1.0))

    def _key(self, name):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def _click(self, win, x, y):
        pos = self.root.translate_coords(win, x, y)
        xtest.fake_input(self.d, X.MotionNotify, x=pos.x, y=pos.y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def _focus(self, win):
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def run_job(self, button, dest, settle=1.0, timeout=900, on_answer=None, on_box=None):
        """One job in a fresh process: returns seconds from the chooser's
        answer to the completion box, the process's CPU seconds in that
        span, its peak resident KiB, and its CPU before the answer.
        on_answer(pid) runs just before the answer, on_box(pid) once the box is seen."""
        session = self.open_session(os.path.dirname(dest), settle)
        try:
            return session.job(button, dest, timeout, on_answer, on_box)
        finally:
            session.close()

    def open_session(self, home, settle=1.0):
        """A process whose main dialog is up and whose catalogue has had time
        to arrive; its jobs run one after another (Session.job)."""
        return Session(self, home, settle)

    def _job(self, proc, main, button, dest, timeout, on_answer, on_box):
        for _ in range(20):
            self._click(main, *BUTTONS[button])
            win, which = self._wait_mapped((CHOOSER_TITLE, BOX_TITLE), time.monotonic() + 30, proc)
            if which == CHOOSER_TITLE:
                chooser = win
                break
            self._focus(win)
            self._key("Return")
            time.sleep(0.5)
        else:
            raise SystemExit("the product list never arrived")
        self._focus(chooser)
        # Not timed. Pasted, not typed: typed key by key the path races the
        # chooser's completion pop-up, which can take the keyboard.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=dest.encode(), env=self.env, check=True)
        subprocess.run(["xdotool", "key", "ctrl+a", "ctrl+v"], env=self.env, check=True)
        # Let the chooser settle after typing before the timed answer.
        time.sleep(0.3)
        if on_answer:
            on_answer(proc.pid)
        cpu0 = process_cpu_seconds(proc.pid)
        t0 = time.perf_counter()
        self._key("Return")
        box, _ = self._wait_mapped(BOX_TITLE, time.monotonic() + timeout, proc)
        t1 = time.perf_counter()
        cpu1 = process_cpu_seconds(proc.pid)
        rss = peak_rss_kb(proc.pid)
        if on_box:
            on_box(proc.pid)
        # Close the box, as the user does, and wait until it is gone, so the
        # next press finds the main dialog active again.
        self._focus(box)
        self._key("Return")
        self._wait_unmapped(box, time.monotonic() + 30, proc)
        self._focus(main)
        return {"time": t1 - t0, "cpu": cpu1 - cpu0, "rss_kb": rss, "cpu_before": cpu0}

    def _wait_unmapped(self, win, deadline, proc):
        while True:
            while self.d.pending_events():
                ev = self.d.next_event()
                if ev.type in (X.UnmapNotify, X.DestroyNotify) and ev.window.id == win.id:
                    return
            left = deadline - time.monotonic()
            if left <= 0 or proc.poll() is not None:
                raise SystemExit("the box did not close")
            select.select([self.d.fileno()], [], [], min(left, 1.0))


class Session:
    def __init__(self, window, home, settle):
        self.w = window
        cmd = [window.brevant] + (["--server", window.server] if window.server else [])
        self.proc = subprocess.Popen(cmd, env=window.env, cwd=home, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        try:
            self.main, _ = window._wait_mapped(MAIN_TITLE, time.monotonic() + 30, self.proc)
        except BaseException:
            self.close()
            raise
        # The catalogue loads in the background; a press before it has
        # arrived only says so in a box, which job() answers before pressing again.
        time.sleep(settle)

    def close(self):
        proc = self.proc
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        # Drain what the ended windows reported.
        while self.w.d.pending_events():
            self.w.d.next_event()

    def job(self, button, dest, timeout=900, on_answer=None, on_box=None):
        return self.w._job(self.proc, self.main, button, dest, timeout, on_answer, on_box)


def have_tools():
    return all(shutil.which(t) for t in ("Xvfb", "xdotool"))
