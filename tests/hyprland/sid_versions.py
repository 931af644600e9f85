"""Prints the version Debian sid's package index on MIRROR gives each of
PACKAGES, one "name version" per line, so that the guest image is rebuilt
(and the change shows) when sid moves one of the programs under test.

Usage: python3 sid_versions.py MIRROR PACKAGE...   exit 1 when the index
cannot be had or lacks a package."""

import lzma
import sys
import urllib.request


def versions(index, wanted):
    found = {}
    for paragraph in index.split("\n\n"):
        fields = dict(line.split(": ", 1) for line in paragraph.splitlines()
                      if ": " in line and not line.startswith(" "))
        if fields.get("Package") in wanted:
            found[fields["Package"]] = fields.get("Version", "")
    return found


def main(mirror, wanted):
    url = f"{mirror.rstrip('/')}/dists/sid/main/binary-amd64/Packages.xz"
    try:
        with urllib.request.urlopen(url, timeout=60) as answer:
            index = lzma.decompress(answer.read()).decode(errors="replace")
    except (OSError, lzma.LZMAError) as e:
        print(f"cannot read {url}: {e}", file=sys.stderr)
        return 1
    found = versions(index, set(wanted))
    missing = [p for p in wanted if p not in found]
    if missing:
        print(f"sid's index lists no {', '.join(missing)}", file=sys.stderr)
        return 1
    for package in wanted:
        print(package, found[package])
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
