"""Writes the RECORD of a distribution's files, as pip and installers do.

Usage: write_record.py FOLDER DIST_INFO FILE...

FOLDER is the site folder the FILEs (paths relative to it) lie in;
DIST_INFO/RECORD lists each with its sha256 and size, and itself without,
so that `pip show -f` and `pip uninstall` know every file.
"""
import base64
import csv
import hashlib
import os
import sys


def entry(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        content = f.read()
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
    return [name, "sha256=" + digest, str(len(content))]


def main():
    folder, dist_info, *names = sys.argv[1:]
    record = dist_info + "/RECORD"
    rows = [entry(folder, name) for name in sorted(names)] + [[record, "", ""]]
    path = os.path.join(folder, record)
    with open(path + ".new", "w", newline="", encoding="utf-8") as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
    os.replace(path + ".new", path)


if __name__ == "__main__":
    main()
