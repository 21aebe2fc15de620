# KOBUNE's commands in the Nautilus context menu (nautilus-python, read
# from share/nautilus-python/extensions/ when python3-nautilus is
# installed): LZH書庫に圧縮 for any local selection, ここに展開 and
# 展開先を指定… for LZH archives. Each runs KOBUNE without its window.
import locale
import os
import subprocess

from gi.repository import GObject, Nautilus

ARCHIVE_TYPES = ("application/x-lha", "application/x-lzh-compressed")

LABELS = {
    "compress": ("LZH書庫に圧縮", "Compress to LZH archive"),
    "extract-here": ("ここに展開", "Extract here"),
    "extract-to": ("展開先を指定…", "Extract to…"),
}

COMMANDS = {
    "compress": ["--compress"],
    "extract-here": ["--extract"],
    "extract-to": ["--extract", "--choose-folder"],
}


def speaks_japanese():
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(variable)
        if value:
            return value.split(":")[0].startswith("ja")
    language = locale.getlocale(locale.LC_MESSAGES)[0] or ""
    return language.startswith("ja")


def label(action):
    japanese, english = LABELS[action]
    return japanese if speaks_japanese() else english


def local_paths(files):
    paths = []
    for f in files:
        if f.get_uri_scheme() != "file":
            return None
        location = f.get_location()
        path = location.get_path() if location is not None else None
        if not path:
            return None
        paths.append(path)
    return paths


def run(action, paths):
    # An argument list, never a shell: names are passed as they are.
    subprocess.Popen(["kobune", *COMMANDS[action], "--", *paths], start_new_session=True)


class KobuneMenu(GObject.GObject, Nautilus.MenuProvider):
    # Nautilus 43 calls get_file_items(files); earlier ones passed the
    # window first.
    def get_file_items(self, *args):
        files = args[-1]
        paths = local_paths(files) if files else None
        if not paths:
            return []
        actions = ["compress"]
        if all(f.get_mime_type() in ARCHIVE_TYPES for f in files):
            actions += ["extract-here", "extract-to"]
        items = []
        for action in actions:
            item = Nautilus.MenuItem(name="Kobune::" + action, label=label(action), icon="kobune")
            item.connect("activate", lambda _item, a=action, p=paths: run(a, p))
            items.append(item)
        return items
