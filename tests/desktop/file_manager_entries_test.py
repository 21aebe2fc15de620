#!/usr/bin/python3
"""The file managers' context-menu entries, as installed.

    file_manager_entries_test.py BUILD_DIR WORK_DIR

Installs the build into a folder, finds every entry where its file manager
reads it (Thunar's .tap script, Dolphin's service menus, Nemo's actions,
the Nautilus extension, Caja's actions) and runs each entry's command the
way its file manager expands it, on files with Japanese names and blanks:
first with a stand-in `kobune` that records its arguments, then, for the
commands that need no dialog, with the installed KOBUNE itself, checking
the archives and folders it makes. Every wait has a deadline.
"""
import configparser
import json
import os
import shlex
import shutil
import subprocess
import sys
import time
import types

WAIT = 30  # seconds for one command

SELECTION = ["写真 フォルダ", "メモ 一.txt"]


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def read_entry(path):
    parser = configparser.RawConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


# --- how each file manager expands its command line ---------------------

def desktop_entry_argv(exec_line, paths):
    """The desktop entry rules (Dolphin's service menus, kobune.desktop):
    %F is one argument per file, %f the first file, %U one file: URI per
    file; the other words stay as they are."""
    argv = []
    for word in exec_line.split():
        if word == "%F":
            argv += paths
        elif word == "%f":
            argv += paths[:1]
        elif word == "%U":
            argv += ["file://" + p for p in paths]
        else:
            argv.append(word)
    return argv


def shell_list_argv(exec_line, paths):
    """Nemo's and Caja's actions: %F becomes the paths, each quoted for
    the shell, and the whole line is split again by the shell's rules."""
    return shlex.split(exec_line.replace("%F", " ".join(shlex.quote(p) for p in paths)))


# --- the stand-in kobune --------------------------------------------------

class Recorder:
    def __init__(self, work):
        self.bin = os.path.join(work, "recorder-bin")
        self.log = os.path.join(work, "recorded.json")
        os.makedirs(self.bin, exist_ok=True)
        script = os.path.join(self.bin, "kobune")
        with open(script, "w") as f:
            f.write("#!%s\nimport json, sys\njson.dump(sys.argv[1:], open(%r, 'w'))\n" % (sys.executable, self.log))
        os.chmod(script, 0o755)

    def env(self):
        return dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))

    def clear(self):
        if os.path.exists(self.log):
            os.remove(self.log)

    def recorded(self):
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.log):
            if time.monotonic() > deadline:
                fail("the stand-in kobune was never run")
            time.sleep(0.05)
        for _ in range(200):
            try:
                with open(self.log) as f:
                    return json.load(f)
            except ValueError:  # still being written
                time.sleep(0.05)
        fail("the stand-in's record cannot be read")


def expect(what, got, wanted):
    if got != wanted:
        fail("%s: kobune got %r, not %r" % (what, got, wanted))
    print("ok   %s" % what)


# --- Nautilus: the extension with stand-ins for its GObject classes ---------

class FakeFile:
    def __init__(self, path, mime):
        self.path, self.mime = path, mime

    def get_uri_scheme(self):
        return "file"

    def get_location(self):
        return types.SimpleNamespace(get_path=lambda: self.path)

    def get_mime_type(self):
        return self.mime


def load_nautilus_extension(path):
    class MenuItem:
        def __init__(self, name, label, icon=None, tip=None):
            self.name, self.label, self.handlers = name, label, []

        def connect(self, signal, handler):
            self.handlers.append(handler)

        def activate(self):
            for h in self.handlers:
                h(self)

    nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
    gobject = types.SimpleNamespace(GObject=type("GObject", (), {}))
    repository = types.ModuleType("gi.repository")
    repository.Nautilus, repository.GObject = nautilus, gobject
    gi = types.ModuleType("gi")
    gi.repository = repository
    sys.modules["gi"], sys.modules["gi.repository"] = gi, repository
    namespace = {"__name__": "kobune_extension"}
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), namespace)
    return namespace["KobuneMenu"]()


# --- the real KOBUNE on the commands that need no dialog ------------------

def kobune_env(root, home):
    os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
    return {"PATH": os.path.join(root, "usr/bin") + ":/usr/bin:/bin", "HOME": home,
            "XDG_RUNTIME_DIR": os.path.join(home, "run"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"), "QT_QPA_PLATFORM": "offscreen"}


def run_real(argv, env, what):
    try:
        r = subprocess.run(argv, env=env, capture_output=True, timeout=WAIT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        fail(what + ": KOBUNE did not end (a box waits for an answer?)")
    if r.returncode != 0:
        fail("%s: exit %d: %s" % (what, r.returncode, r.stderr.decode(errors="replace")))
    print("ok   %s (KOBUNE itself)" % what)


def files_under(folder):
    found = {}
    for top, _dirs, names in os.walk(folder):
        for n in names:
            p = os.path.join(top, n)
            with open(p, encoding="utf-8") as f:
                found[os.path.relpath(p, folder)] = f.read()
    return found


def make_selection(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, SELECTION[0], "中"))
    with open(os.path.join(folder, SELECTION[0], "中", "絵 1.txt"), "w", encoding="utf-8") as f:
        f.write("え")
    with open(os.path.join(folder, SELECTION[1]), "w", encoding="utf-8") as f:
        f.write("めも")
    return [os.path.join(folder, n) for n in SELECTION]


WANTED_TREE = {os.path.join(SELECTION[0], "中", "絵 1.txt"): "え", SELECTION[1]: "めも"}


def main():
    build, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    root = os.path.join(work, "root")
    r = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root),
                       capture_output=True, timeout=120)
    if r.returncode != 0:
        fail("cmake --install: " + r.stderr.decode(errors="replace"))
    share = os.path.join(root, "usr/share")
    tap = os.path.join(root, "usr/libexec/thunar-archive-plugin/kobune.tap")
    dolphin = [os.path.join(share, "kio/servicemenus", n) for n in ("kobune-compress.desktop", "kobune-extract.desktop")]
    nemo = [os.path.join(share, "nemo/actions", "kobune-%s.nemo_action" % a) for a in ("compress", "extract-here", "extract-to")]
    caja = [os.path.join(share, "file-manager/actions", "kobune-%s.desktop" % a) for a in ("compress", "extract-here", "extract-to")]
    nautilus = os.path.join(share, "nautilus-python/extensions/kobune.py")
    for path in [tap, nautilus] + dolphin + nemo + caja:
        if not os.path.isfile(path):
            fail("not installed: " + os.path.relpath(path, root))
    if not os.access(tap, os.X_OK):
        fail("kobune.tap is not executable")

    recorder = Recorder(work)
    sel = make_selection(os.path.join(work, "sel"))
    archives = [os.path.join(work, "sel", "一 つ.lzh"), os.path.join(work, "sel", "二.lzh")]
    wanted = {"compress": ["--compress", "--"] + sel,
              "extract-here": ["--extract", "--"] + archives,
              "extract-to": ["--extract", "--choose-folder", "--"] + archives}
    files_for = {"compress": sel, "extract-here": archives, "extract-to": archives}

    # Every entry's labels: English, with the Japanese beside it.
    labels = {"compress": "LZH書庫に圧縮", "extract-here": "ここに展開", "extract-to": "展開先を指定…"}

    # Thunar: the .tap protocol, ACTION FOLDER FILE...
    for tap_action, action in (("create", "compress"), ("extract-here", "extract-here"), ("extract-to", "extract-to")):
        recorder.clear()
        subprocess.run([tap, tap_action, os.path.join(work, "sel")] + files_for[action], env=recorder.env(),
                       timeout=WAIT)
        expect("thunar %s" % tap_action, recorder.recorded(), wanted[action])
    # Relative names, as the plugin may give them, are taken from FOLDER.
    recorder.clear()
    subprocess.run([tap, "create", os.path.join(work, "sel")] + SELECTION, env=recorder.env(), cwd="/", timeout=WAIT)
    got = recorder.recorded()
    expect("thunar create, names relative to FOLDER", got, ["--compress", "--"] + SELECTION)
    if subprocess.run([tap, "bogus", work], env=recorder.env(), capture_output=True, timeout=WAIT).returncode == 0:
        fail("thunar: an unknown action succeeded")

    # Dolphin: desktop entry rules.
    for path in dolphin:
        entry = read_entry(path)
        for section in entry.sections():
            if not section.startswith("Desktop Action "):
                continue
            action = {"compress": "compress", "extractHere": "extract-here", "extractTo": "extract-to"}[section[15:]]
            if entry.get(section, "Name[ja]") != labels[action] or not entry.get(section, "Name"):
                fail("dolphin %s: labels" % action)
            recorder.clear()
            argv = desktop_entry_argv(entry.get(section, "Exec"), files_for[action])
            subprocess.run(argv, env=recorder.env(), timeout=WAIT)
            expect("dolphin %s (%%F)" % action, recorder.recorded(), wanted[action])

    # Nemo and Caja: shell-quoted lists.
    for kind, paths, section, key in (("nemo", nemo, "Nemo Action", "Exec"), ("caja", caja, "X-Action-Profile main", "Exec")):
        for path in paths:
            action = os.path.basename(path).split(".")[0][len("kobune-"):]
            entry = read_entry(path)
            head = "Nemo Action" if kind == "nemo" else "Desktop Entry"
            if entry.get(head, "Name[ja]") != labels[action] or not entry.get(head, "Name"):
                fail("%s %s: labels" % (kind, action))
            recorder.clear()
            subprocess.run(shell_list_argv(entry.get(section, key), files_for[action]), env=recorder.env(), timeout=WAIT)
            expect("%s %s (%%F)" % (kind, action), recorder.recorded(), wanted[action])

    # The program's own entry: %f, one path whole however it is spelt.
    entry = read_entry(os.path.join(share, "applications/kobune.desktop"))
    recorder.clear()
    subprocess.run(desktop_entry_argv(entry.get("Desktop Entry", "Exec"), archives), env=recorder.env(), timeout=WAIT)
    expect("kobune.desktop (%f)", recorder.recorded(), archives[:1])

    # Nautilus: the menu it builds, and what its items run.
    os.environ["PATH"] = recorder.env()["PATH"]
    os.environ["LANGUAGE"] = "ja_JP"
    menu = load_nautilus_extension(nautilus)
    items = menu.get_file_items([FakeFile(p, "application/x-lha") for p in archives])
    if [i.label for i in items] != [labels[a] for a in ("compress", "extract-here", "extract-to")]:
        fail("nautilus: the items for archives are %r" % [i.label for i in items])
    for item, action in zip(items, ("compress", "extract-here", "extract-to")):
        recorder.clear()
        item.activate()
        want = wanted[action] if action != "compress" else ["--compress", "--"] + archives
        expect("nautilus %s" % action, recorder.recorded(), want)
    items = menu.get_file_items(None, [FakeFile(p, "text/plain") for p in sel])
    if [i.label for i in items] != [labels["compress"]]:
        fail("nautilus: plain files get %r" % [i.label for i in items])
    os.environ["LANGUAGE"] = "en"
    if [i.label for i in menu.get_file_items([FakeFile(sel[1], "text/plain")])] != ["Compress to LZH archive"]:
        fail("nautilus: no English label")

    # The installed KOBUNE on the entries that need no dialog: Thunar's
    # create, then Nemo's Extract here on the archive it made.
    env = kobune_env(root, os.path.join(work, "home"))
    sel = make_selection(os.path.join(work, "real"))
    run_real([tap, "create", os.path.join(work, "real")] + sel, env, "thunar create")
    made = os.path.join(work, "real", SELECTION[0] + ".lzh")
    if not os.path.isfile(made):
        fail("thunar create made no %s: %r" % (made, os.listdir(os.path.join(work, "real"))))
    # A second create finds the name taken and numbers the new one.
    run_real([tap, "create", os.path.join(work, "real")] + sel, env, "thunar create again")
    if not os.path.isfile(os.path.join(work, "real", SELECTION[0] + " (2).lzh")):
        fail("the second create did not number its archive")
    out = os.path.join(work, "out")
    os.makedirs(out)
    shutil.copy(made, os.path.join(out, "届いた 書庫.lzh"))
    run_real(shell_list_argv(read_entry(nemo[1]).get("Nemo Action", "Exec"), [os.path.join(out, "届いた 書庫.lzh")]),
             env, "nemo extract-here")
    got = files_under(os.path.join(out, "届いた 書庫"))
    if got != WANTED_TREE:
        fail("extract-here gave %r" % got)
    print("file managers: every entry runs KOBUNE as it should")


if __name__ == "__main__":
    main()
