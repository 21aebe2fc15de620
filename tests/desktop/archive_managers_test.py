#!/usr/bin/python3
"""The desktop's archive managers (file-roller, xarchiver) on our archives.

    archive_managers_test.py open  BUILD_DIR WORK_DIR
        lhasa plays `lha`; both managers open archives that `lzh` wrote at
        every header level and list every entry.
    archive_managers_test.py write BUILD_DIR WORK_DIR
        our `lha` plays `lha`; the managers create an archive with a
        Japanese name, add a file, delete an entry and extract; lhasa and
        7zz read every result.

Both managers are driven headless under Xvfb, through their command-line
options where they have one and through the accessibility bus (at-spi)
for what only their windows do: reading the listing, deleting an entry.
The test is skipped (status 77) when a tool is missing; the test group of
scripts/install-deps.sh installs them all. Every wait has a deadline.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
WAIT = 60  # seconds for one window to show what it should, on a loaded machine too

JAPANESE = "日本語のメモ.txt"


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def have_pyatspi():
    return subprocess.run([sys.executable, "-c", "import pyatspi"], capture_output=True).returncode == 0


def ensure_tools():
    """Skips unless every tool is there: scripts/install-deps.sh test installs them."""
    tools = {"file-roller": "file-roller", "xarchiver": "xarchiver", "Xvfb": "xvfb",
             "dbus-run-session": "dbus", "lhasa": "lhasa", "7zz": "7zip", "xdotool": "xdotool"}
    missing = sorted({pkg for tool, pkg in tools.items() if not shutil.which(tool)})
    if not have_pyatspi():
        missing += ["python3-pyatspi", "at-spi2-core"]
    if missing:
        skip("not installed (scripts/install-deps.sh test installs them): " + " ".join(missing))


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                            pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    deadline = time.time() + WAIT
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def outer(argv):
    """Checks the tools, starts Xvfb and runs the scenario inside a private session bus."""
    scenario, build, work = argv[1], os.path.abspath(argv[2]), os.path.abspath(argv[3])
    ensure_tools()
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(home)
    # xarchiver hands an archive to a running xarchiver of the same user
    # through a socket of a fixed name in /tmp, whatever the display or
    # TMPDIR: one run at a time, and none beside a user's own.
    # As root, a /tmp of our own (a private mount namespace) keeps them apart.
    private_tmp = []
    socket = None
    if os.geteuid() == 0 and shutil.which("unshare") and not work.startswith("/tmp/") and subprocess.run(
            ["unshare", "-m", "true"], capture_output=True).returncode == 0:
        private_tmp = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs tmpfs /tmp && exec "$@"', "sh"]
    else:
        import fcntl
        import pwd
        # The lock is on /tmp itself, the folder the runs share, so that no
        # lock file stays behind.
        lock = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(lock, fcntl.LOCK_EX)
        if subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "xarchiver"], capture_output=True).returncode == 0:
            skip("an xarchiver of this user is running; ours would hand its archives to it")
        socket = "/tmp/.xarchiver-socket:0-" + pwd.getpwuid(os.getuid()).pw_name
        if os.path.lexists(socket):
            socket = None  # a stale one of the user's: left as it was
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home, LANG="C.UTF-8", LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(work, "run"),
               GSETTINGS_BACKEND="keyfile", NO_AT_BRIDGE="0", KOBUNE_AM_INNER="1")
    env["TMPDIR"] = os.path.join(work, "tmp")
    os.makedirs(env["TMPDIR"])
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    try:
        rc = subprocess.run(private_tmp + ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), scenario, build,
                             work], env=env, timeout=600).returncode
    except subprocess.TimeoutExpired:
        rc = 1
        print("FAIL: the scenario ran past its deadline", file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
        if socket and os.path.lexists(socket):
            os.remove(socket)
    sys.exit(rc)


# --- inside the session -----------------------------------------------------


class Window:
    """One archive manager, started on its own, read through at-spi."""

    def __init__(self, name, argv, cwd, log):
        import pyatspi
        self.pyatspi = pyatspi
        self.name = name
        self.log = open(log, "ab")
        self.proc = subprocess.Popen(argv, cwd=cwd, stdout=self.log, stderr=subprocess.STDOUT)

    def alive(self):
        if self.proc.poll() is not None:
            code = self.proc.returncode
            how = "signal %d" % -code if code < 0 else "status %d" % code
            self.fail("ended (%s) instead of showing the archive" % how)

    def fail(self, why):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            tail = "".join(f.readlines()[-15:])
        fail("%s %s; the end of %s:\n%s" % (self.name, why, self.log.name, tail))

    def app(self):
        desk = self.pyatspi.Registry.getDesktop(0)
        for i in range(desk.childCount):
            a = desk.getChildAtIndex(i)
            try:
                if a is not None and a.name == self.name and a.get_process_id() == self.proc.pid:
                    return a
            except Exception:
                pass
        return None

    def nodes(self):
        out = []

        def walk(acc):
            try:
                acc.getRoleName()
            except Exception:
                return
            out.append(acc)
            for i in range(acc.childCount):
                c = acc.getChildAtIndex(i)
                if c is not None:
                    walk(c)

        a = self.app()
        if a is not None:
            walk(a)
        return out

    def cells(self):
        return [n.name for n in self.nodes() if n.getRoleName() == "table cell" and n.name]

    def wait(self, what, test):
        deadline = time.time() + WAIT
        seen = None
        while time.time() < deadline:
            self.alive()
            try:
                seen = self.cells()
                if test(seen):
                    return
            except Exception as e:  # the tree changes while it is walked
                seen = repr(e)
            time.sleep(0.5)
        self.fail("showed no %s within %d s; cells: %s" % (what, WAIT, seen))

    def until(self, what, test):
        """Waits until test() holds, with the same deadline as wait()."""
        deadline = time.time() + WAIT
        while time.time() < deadline:
            self.alive()
            try:
                if test():
                    return
            except Exception:  # the tree changes while it is read
                pass
            time.sleep(0.1)
        self.fail("showed no %s within %d s" % (what, WAIT))

    def act(self, acc, action):
        a = acc.queryAction()
        for i in range(a.nActions):
            if a.getName(i) == action:
                a.doAction(i)
                return
        fail("%s: no action %s on %s" % (self.name, action, acc.name))

    def node(self, role, name):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            self.alive()
            for n in self.nodes():
                try:
                    if n.getRoleName() == role and n.name == name:
                        return n
                except Exception:
                    pass
            time.sleep(0.5)
        self.fail("showed no %s %r within %d s" % (role, name, WAIT))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


def run(argv, cwd, what, timeout=WAIT * 2):
    started = time.time()
    try:
        p = subprocess.run(argv, cwd=cwd, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail("%s did not end within %d s" % (what, timeout))
    if p.returncode != 0:
        fail("%s failed (%d): %s" % (what, p.returncode, (p.stdout + p.stderr).decode(errors="replace")))
    if os.environ.get("KOBUNE_AM_TRACE"):
        print("%.1f s: %s" % (time.time() - started, what))
    return p.stdout.decode(errors="replace")


def use_lha(work, target):
    """Puts TARGET first on PATH under the name `lha`."""
    bindir = os.path.join(work, "bin")
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "lha")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(target, link)
    os.environ["PATH"] = bindir + os.pathsep + os.environ["PATH"]


def file_roller_lists_all_files():
    subprocess.run(["gsettings", "set", "org.gnome.FileRoller.Listing", "list-mode", "all-files"], check=True)


def make_sources(src):
    os.makedirs(os.path.join(src, "sub"))
    files = {"a.txt": b"first file\n" * 40, "sub/b.txt": b"inside a folder\n" * 30,
             JAPANESE: "日本語の本文です。\n".encode() * 20, "added.txt": b"added later\n" * 10}
    for name, data in files.items():
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
    return files


def scenario_open(build, work):
    """lhasa as `lha`: archives we wrote open and list every entry."""
    use_lha(work, shutil.which("lhasa"))
    file_roller_lists_all_files()
    src = os.path.join(work, "src")
    make_sources(src)
    lzh = os.path.join(build, "tools", "lzh")
    for level in (0, 1, 2):
        arc = os.path.join(work, "level%d.lzh" % level)
        run([lzh, "a", "-h%d" % level, "-r", arc, "a.txt", "sub", JAPANESE], src, "lzh a")
        # lhasa shows a CP932 name as question marks; the ASCII names and the
        # number of .txt entries show that every entry was listed.
        def every_file(cells):
            return "a.txt" in cells and "b.txt" in cells and sum(c.endswith(".txt") for c in cells) == 3

        fr = Window("file-roller", ["file-roller", arc], work, os.path.join(work, "file-roller.log"))
        try:
            fr.wait("every entry of level %d" % level, every_file)
        finally:
            fr.close()

        xa = Window("xarchiver", ["xarchiver", arc], work, os.path.join(work, "xarchiver.log"))
        try:
            xa.wait("the top of level %d" % level,
                    lambda c: "a.txt" in c and "sub" in c and sum(x.endswith(".txt") for x in c) == 2)
            # The folder's entry, in the listing's pane (the last "sub" cell).
            subs = [n for n in xa.nodes() if n.getRoleName() == "table cell" and n.name == "sub"]
            xa.act(subs[-1], "activate")
            xa.wait("the folder of level %d" % level, lambda c: "b.txt" in c)
        finally:
            xa.close()
        print("level %d: file-roller and xarchiver list every entry" % level)


def main():
    if not os.environ.get("KOBUNE_AM_INNER"):
        if len(sys.argv) != 4 or sys.argv[1] not in ("open", "write"):
            fail("usage: archive_managers_test.py open|write BUILD_DIR WORK_DIR")
        outer(sys.argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    scenario, build, work = sys.argv[1:4]
    {"open": scenario_open, "write": scenario_write}[scenario](build, work)
    print("PASS")


def lzh_names(build, arc):
    out = run([os.path.join(build, "tools", "kobune-lha"), "lq", arc], None, "lha lq")
    # PERMSSN UID/GID SIZE RATIO MONTH DAY TIME-OR-YEAR NAME
    return sorted(line.split(None, 7)[7] for line in out.splitlines() if line.strip())


def others_read(arc, what):
    """lhasa and 7zz test every entry of what the managers wrote."""
    run(["lhasa", "t", arc], None, "lhasa t after " + what)
    run(["7zz", "t", arc], None, "7zz t after " + what)


def click(window, acc):
    ext = acc.queryComponent().getExtents(window.pyatspi.DESKTOP_COORDS)
    x, y = ext.x + max(ext.width // 2, 1), ext.y + max(ext.height // 2, 1)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def selected(window, name):
    """True when a cell of that name is shown selected."""
    for n in window.nodes():
        try:
            if n.getRoleName() == "table cell" and n.name == name and n.getState().contains(
                    window.pyatspi.STATE_SELECTED):
                return True
        except Exception:
            pass
    return False


def scenario_write(build, work):
    """Our lha as `lha`: the managers create, add to, delete from and extract."""
    use_lha(work, os.path.join(build, "tools", "kobune-lha"))
    file_roller_lists_all_files()
    src = os.path.join(work, "src")
    files = make_sources(src)
    arc = os.path.join(work, "made.lzh")

    # Create with a Japanese name and a folder, then add a file.
    run(["file-roller", "--add-to=" + arc, JAPANESE, "sub"], src, "file-roller --add-to (create)")
    if lzh_names(build, arc) != sorted([JAPANESE, "sub/", "sub/b.txt"]):
        fail("created archive holds " + repr(lzh_names(build, arc)))
    others_read(arc, "creating")
    run(["file-roller", "--add-to=" + arc, "added.txt", "a.txt"], src, "file-roller --add-to (add)")
    if lzh_names(build, arc) != sorted([JAPANESE, "sub/", "sub/b.txt", "added.txt", "a.txt"]):
        fail("after adding: " + repr(lzh_names(build, arc)))
    others_read(arc, "adding")

    # Each manager shows the Japanese name as it is and deletes an entry: a
    # click on its row, the Delete key, then the question's button.
    def delete(name, argv, entry):
        w = Window(name, argv, work, os.path.join(work, name + ".log"))
        try:
            w.wait("the Japanese name", lambda c: JAPANESE in c and entry in c)
            cell = w.node("table cell", entry)
            click(w, cell)
            w.until("%s selected after a click on it" % entry, lambda: selected(w, entry))
            subprocess.run(["xdotool", "key", "Delete"], check=True)
            deadline = time.time() + WAIT
            while entry in lzh_names(build, arc):
                if time.time() > deadline:
                    w.fail("did not delete %s within %d s" % (entry, WAIT))
                w.alive()
                for n in w.nodes():
                    try:
                        if n.getRoleName() == "push button" and n.name.replace("_", "") in ("Delete", "OK", "Yes"):
                            n.queryAction().doAction(0)
                    except Exception:
                        pass
                time.sleep(0.5)
        finally:
            w.close()
        others_read(arc, "deleting in " + name)

    delete("xarchiver", ["xarchiver", arc], "added.txt")
    if lzh_names(build, arc) != sorted([JAPANESE, "sub/", "sub/b.txt", "a.txt"]):
        fail("after deleting in xarchiver: " + repr(lzh_names(build, arc)))
    run(["file-roller", "--add-to=" + arc, "added.txt"], src, "file-roller --add-to (add again)")
    delete("file-roller", ["file-roller", arc], "added.txt")
    if lzh_names(build, arc) != sorted([JAPANESE, "sub/", "sub/b.txt", "a.txt"]):
        fail("after deleting in file-roller: " + repr(lzh_names(build, arc)))

    # Both extract every file with its bytes.
    expected = {n: d for n, d in files.items() if n != "added.txt"}
    for name, argv in (("file-roller", ["file-roller", "--force", "--extract-to=%s"]),
                       ("xarchiver", ["xarchiver", "--extract-to=%s"])):
        out = os.path.join(work, "out-" + name)
        os.makedirs(out)
        run([a % out if "%s" in a else a for a in argv] + [arc], work, name + " extract")
        for rel, data in expected.items():
            path = os.path.join(out, rel)
            if not os.path.isfile(path) or open(path, "rb").read() != data:
                fail("%s did not extract %s as stored" % (name, rel))
    print("file-roller and xarchiver created, changed and extracted through our lha")


if __name__ == "__main__":
    main()
