#!/usr/bin/env python3
"""Only the library's files unit renames, removes or lists files in a series folder.

Scans the program's sources for the calls that rename, remove or list files and fails on any
found outside the files below: the unit itself (studydb/LibraryFiles, with dcmsdk's
SeriesFolderNames and DcmFilePlacer, which the node shares), and code whose such calls touch
no series folder, each with the reason. See docs/library-files.md.

Usage: SeriesFolderFiles.py <source root> [<folder> ...]
"""

import pathlib
import re
import sys

CALLS = re.compile(
    r"(?:std::|fs::|filesystem::|::|[^\w.>:])(?:rename|renameat2?|unlink|unlinkat)\s*\("
    r"|(?:fs|filesystem)::(?:remove|remove_all)\s*\("
    r"|std::remove\s*\((?![^;]*\.begin\(\))"
    r"|directory_iterator"
    r"|\b(?:listFiles|listDirectory|listSubdirectories|removeFile|renameFile|removeDirectory)\s*\("
)

# Whole folders below the library's layers: the primitives themselves. Their callers are checked.
ALLOWED_FOLDERS = {
    "engine/": "the engine's file utilities and its own caches",
    "platform/": "the directory listing primitive",
    "toolkit/": "the toolkit's file, zip and listing routines",
}

ALLOWED_FILES = {
    # The unit.
    "studydb/LibraryFiles.cpp": "the library's files unit",
    "studydb/ArrivalLedger.cpp": "the unit's rule of which copy of an object is kept",
    "dcmsdk/SeriesFolderNames.cpp": "the names of a series folder and the listing of its images",
    "dcmsdk/DcmFilePlacer.cpp": "the placing the node and the unit share",
    # No series folder.
    "studydb/RemovalJournal.cpp": "the deletion journal beside the database",
    "studydb/StoreReconciler.cpp": "the run marker beside the database",
    "studydb/importThread.cpp": "the import's staging file in the partial-file folder, a moved "
    "source outside the library, an archive's unpack folder",
    "studydb/importDcm.cpp": "lists the folder being imported, outside the library",
    "studydb/UnpackFolders.cpp": "the numbered unpack folders of archive imports and their "
    "markers, under the writable folder's tmp/unzip",
    "dcmsdk/internal/DcmStoreReceiver.cpp": "the node's partial files in its partial-file folder",
    "dcmsdk/dcmConvertor.cpp": "reformatted images in the reformat folder",
    "dcmsdk/DcmPngWriter.cpp": "its own output when a picture cannot be written",
    "imagesdk/io/CacheFileWriter.cpp": "the series caches in the cache folder",
    "imagesdk/io/FolderBuffer.cpp": "the series caches in the cache folder",
    "imagesdk/io/isBinReader.cpp": "the series caches in the cache folder",
    "imagesdk/io/LoadGeneration.cpp": "the voxel cache in the cache folder",
    "imagesdk/io/isDcmScan.cpp": "the series caches in the cache folder",
    "app/DataFolderMover.cpp": "moves the whole library with the database closed and the node "
    "stopped",
    "app/patientListActions.cpp": "the example and archive unpack folders, and the study and "
    "series folders of a patient (folders, not their files) whose caches a deletion clears",
    "app/shareTo.cpp": "the archive it writes outside the library",
    "app/WidgetDump.cpp": "the widget dump file",
    "favourites/captureList.cpp": "captures and their thumbnails in the capture folder",
    "favourites/editMsg.cpp": "voice notes in the notes folder",
    "online/updateService.cpp": "the downloaded update's folder",
    "online/httpCenter.cpp": "downloads in the download folder",
}

FOLDERS = ["app", "dcmsdk", "engine", "favourites", "imagesdk", "online", "platform", "proj.linux",
           "studydb", "toolkit", "viewerscreen"]


def allowed(relative):
    return relative in ALLOWED_FILES or any(relative.startswith(f) for f in ALLOWED_FOLDERS)


def main():
    root = pathlib.Path(sys.argv[1])
    folders = sys.argv[2:] or FOLDERS
    found = []
    for folder in folders:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            if allowed(relative):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if not line.lstrip().startswith("//") and CALLS.search(line):
                    found.append(f"{relative}:{number}: {line.strip()}")
    for line in found:
        print(line)
    if found:
        print("files in a series folder are renamed, removed and listed through "
              "studydb/LibraryFiles only (docs/library-files.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
