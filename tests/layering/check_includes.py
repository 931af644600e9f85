"""Checks that each folder of src/ includes only what docs/architecture.md's Layout
allows it: the layering cannot drift without this failing.

Usage: check_includes.py SRC_DIR
Prints every include that crosses a line it may not, and exits 1 if any."""

import os
import re
import sys

# What each folder's files may include besides their own folder and base/,
# which every folder uses. A folder maps to the folders it may use, or to a set of single
# headers where it may use only those.
ALLOWED = {
    "": set(),
    "base": set(),
    "image": set(),
    "fs": set(),
    # The protocols' headers are generated into the build tree at build time.
    "wayland_capture": {
        "image",
        "process/deadline.h",
        "compositor/geometry.h",
        "ext-foreign-toplevel-list-v1-client-protocol.h",
        "ext-image-capture-source-v1-client-protocol.h",
        "ext-image-copy-capture-v1-client-protocol.h",
        "xdg-output-unstable-v1-client-protocol.h",
    },
    "process": {"fs"},
    "logging": {"fs"},
    "directories": {"fs"},
    "config": {"fs", "logging", "directories", "image", "compositor/geometry.h"},
    "compositor": {"process", "logging"},
    "save_file": {"fs", "process"},
    "reading": {"fs", "process", "logging"},
    "delivery": {"fs", "process", "logging"},
    "capture": {
        "fs",
        "process",
        "logging",
        "directories",
        "image",
        "compositor",
        "save_file",
        "delivery",
        "reading",
        "wayland_capture",
    },
    "cli": {"image", "config/settings.h", "capture/mode.h", "compositor/geometry.h"},
    "settings": {"logging", "config", "image", "capture", "cli"},
}
# What a folder may not include although its table above allows the folder:
# capture/ works on the compositor's typed values and never reads JSON.
FORBIDDEN = {
    "capture": {"compositor/hyprctl.h", "compositor/json_values.h", "nlohmann"},
    "delivery": {"nlohmann"},
    "reading": {"nlohmann"},
}
# The entry wires everything together.
ENTRY = "main.cpp"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# System headers too, for the libraries a folder may not use.
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]', re.M)


def violations(src):
    found = []
    for folder, allowed in ALLOWED.items():
        directory = os.path.join(src, folder)
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            if not os.path.isfile(path) or not name.endswith((".h", ".cpp")):
                continue
            if folder == "" and name == ENTRY:
                continue
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for header in INCLUDE.findall(text):
                used = header.split("/")[0] if "/" in header else ""
                if used in ("base", folder) or used in allowed or header in allowed:
                    continue
                found.append(f"{os.path.join(folder, name)}: includes \"{header}\"")
            for header in ANY_INCLUDE.findall(text):
                if header in FORBIDDEN.get(folder, ()) or header.split("/")[0] in FORBIDDEN.get(
                    folder, ()
                ):
                    found.append(f"{os.path.join(folder, name)}: includes {header}")
    # A folder the table does not know has no place in the layering yet.
    for name in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, name)) and name not in ALLOWED:
            found.append(f"{name}/: a folder the layering does not name")
    return found


def main():
    found = violations(sys.argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
