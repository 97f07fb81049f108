#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the Windows release's zip (tools/windows.sh) so that the same folder gives the same
bytes wherever and whenever it is zipped: its entries sorted by name under one top folder,
each dated DATE (UTC, the release's), with fixed attributes (a file readable by all, a folder
listable by all) whatever the umask or the file system said, and the same compression.
Usage: make-zip.py ZIP FOLDER DATE   (DATE as YYYY-MM-DD HH:MM:SS)"""

import os
import sys
import time
import zipfile

FILE_MODE = 0o100644
FOLDER_MODE = 0o040755
# MS-DOS's directory attribute, which Windows' own unzipping reads.
DOS_DIRECTORY = 0x10


def entries(folder):
    """The folder's own name, then every folder and file under it, sorted by their paths in
    the zip."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top + "/", None)]
    for parent, folders, files in os.walk(folder):
        inside = os.path.relpath(parent, folder)
        prefix = top + "/" if inside == "." else "%s/%s/" % (top, inside.replace(os.sep, "/"))
        found += [(prefix + name + "/", None) for name in folders]
        found += [(prefix + name, os.path.join(parent, name)) for name in files]
    return sorted(found)


def write(zip_path, folder, date):
    stamp = time.strptime(date, "%Y-%m-%d %H:%M:%S")[:6]
    with zipfile.ZipFile(zip_path, "w") as z:
        for name, path in entries(folder):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # the attributes below are Unix modes
            if path is None:
                info.external_attr = FOLDER_MODE << 16 | DOS_DIRECTORY
                z.writestr(info, b"")
            else:
                info.external_attr = FILE_MODE << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    write(*sys.argv[1:])
