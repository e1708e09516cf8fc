"""Drives the real program for MainLoopBench: starts it in a virtual display of its own with its
main-loop passes logged (BRIMVALE_PASS_LOG), brings it to the home screen with the example
patient's study list on show beside the table, then keeps it there for a quiet spell (the
reference) and for a busy one: 1,000 images stored to its node by storescu, 20 deflated objects
whose data set inflates to megabytes of zero bytes stored byte for byte, and a discovery flood of
new application ids from 200 sockets, until every image is filed. It prints
"quiet LONGEST_MS PASSES", "busy LONGEST_MS PASSES SECONDS" and "filed COUNT", then closes
the program.
    python3 bench/busy_program.py PROGRAM OUTPUT_FOLDER"""

import base64
import glob
import json
import os
import socket
import sqlite3
import struct
import subprocess
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)

from harness import Failure, Session  # noqa: E402
from raw_store import store  # noqa: E402
from scenario_home import EXAMPLE, send_to_node, wait_for_patient, write_series  # noqa: E402
from scenario_study_list import series_row_shown  # noqa: E402

# BV_BUSY_PATIENTS sizes the run: the smoke run of the test command sends one patient's images.
PATIENTS = int(os.environ.get("BV_BUSY_PATIENTS", "10"))
IMAGES_PER_PATIENT = 100
ZERO_OBJECTS = 20
FLOOD_SOCKETS = 200
DISCOVERY_PORT = 12389
QUIET_SECONDS = 5
FILING_BOUND_SECONDS = 600
DEFLATED = b"1.2.840.10008.1.2.1.99"
CT_STORAGE = b"1.2.840.10008.5.1.4.1.1.2"


def meta_element(element, vr, value):
    if len(value) % 2:
        value += b"\0"
    if vr == b"OB":
        return struct.pack("<HH2sHI", 2, element, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", 2, element, vr, len(value)) + value


def write_zero_object(path, number, mebibytes):
    """A deflated object whose data set inflates to `mebibytes` MiB of zero bytes."""
    instance = b"1.2.826.0.1.3680043.9.7781.99.%d" % number
    elements = (meta_element(1, b"OB", b"\0\1") + meta_element(2, b"UI", CT_STORAGE) +
                meta_element(3, b"UI", instance) + meta_element(0x10, b"UI", DEFLATED) +
                meta_element(0x12, b"UI", b"1.2.826.0.1.3680043.9.7781.0"))
    meta = struct.pack("<HH2sH", 2, 0, b"UL", 4) + struct.pack("<I", len(elements)) + elements
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = bytes(1 << 20)
    body = b"".join(packer.compress(zeros) for _ in range(mebibytes)) + packer.flush()
    with open(path, "wb") as out:
        out.write(b"\0" * 128 + b"DICM" + meta + body)
    return path


def prepared_files(folder):
    """The images (cached between runs in the output folder) and the zero-body objects."""
    images = []
    for p in range(PATIENTS):
        name = "BUSY^%02d" % p
        series = os.path.join(folder, "series", name)
        done = os.path.join(series, "done")
        if os.path.exists(done):
            images += [os.path.join(series, "slice%d.dcm" % i)
                       for i in range(1, IMAGES_PER_PATIENT + 1)]
        else:
            images += write_series(series, name, "BUSY%02d" % p, IMAGES_PER_PATIENT)
            open(done, "w").close()
    zeros = os.path.join(folder, "zeros")
    os.makedirs(zeros, exist_ok=True)
    objects = [write_zero_object(os.path.join(zeros, "zero%d.dcm" % i), i, 8 if i % 2 else 63)
               for i in range(ZERO_OBJECTS)]
    return images, objects


def flood(stop):
    """New application ids from FLOOD_SOCKETS sockets until `stop` is set."""
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(FLOOD_SOCKETS)]
    number = 0
    try:
        while not stop.is_set():
            for s in sockets:
                number += 1
                text = json.dumps({"ip": "10.9.%d.%d" % (number // 250 % 250, number % 250 + 1),
                                   "name": "flood", "command": "response", "device": "2",
                                   "appid": "flood-%d" % number,
                                   "msg": "dicom_node_recognize"})
                try:
                    s.sendto(base64.b64encode(text.encode()), ("127.0.0.1", DISCOVERY_PORT))
                except OSError:
                    pass
            time.sleep(0.001)
    finally:
        for s in sockets:
            s.close()


def filed_images(writable):
    """The image rows of the library's database, or -1 while it cannot be read."""
    found = glob.glob(os.path.join(writable, "**", "dicomDB"), recursive=True)
    if not found:
        return -1
    path = found[0]
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=1) as db:
            return db.execute("select count(*) from image").fetchone()[0]
    except sqlite3.Error:
        return -1


def passes_after(log, offset):
    """The longest pass and the count of long passes written after `offset`, and the new end."""
    with open(log) as f:
        f.seek(offset)
        text = f.read()
        end = f.tell()
    longest, count = 0.0, 0
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[0] == "pass":
            longest = max(longest, float(fields[2]))
            count += 1
    return longest, count, end


def main(program, out):
    out = os.path.abspath(out)
    images, objects = prepared_files(out)
    session = Session(program, out, "busy", 1920, 1080)
    passes = os.path.join(session.out, "passes.txt")
    os.environ["BRIMVALE_PASS_LOG"] = passes
    try:
        session.start_display()
        session.start_program()
        session.leave_data_folder_chooser()
        wait_for_patient(session, EXAMPLE, 60)
        session.wait_for(lambda: series_row_shown(session), 60, "the study list beside the table")
        already = filed_images(session.writable)
        if already < 0:
            raise Failure("the library's database cannot be read")

        _, _, offset = passes_after(passes, 0)
        time.sleep(QUIET_SECONDS)
        quiet, quiet_count, offset = passes_after(passes, offset)
        print("quiet %.1f %d" % (quiet, quiet_count), flush=True)

        stop = threading.Event()
        flooding = threading.Thread(target=flood, args=(stop,))
        zero_results = []

        def send_hostile():
            for path in objects:
                try:
                    zero_results.append(store("127.0.0.1", session.node_port, path))
                except OSError:
                    zero_results.append(None)

        hostile = threading.Thread(target=send_hostile)
        started = time.monotonic()
        flooding.start()
        hostile.start()
        senders = []
        for p in range(PATIENTS):
            chunk = images[p * IMAGES_PER_PATIENT:(p + 1) * IMAGES_PER_PATIENT]
            senders.append(threading.Thread(target=send_to_node, args=(session, chunk)))
            senders[-1].start()
        for sender in senders:
            sender.join()
        hostile.join()
        deadline = time.monotonic() + FILING_BOUND_SECONDS
        expected = already + len(images)
        while filed_images(session.writable) < expected:
            if time.monotonic() > deadline:
                raise Failure("only %d of %d images filed" % (filed_images(session.writable),
                                                               expected))
            session.window_id()
            time.sleep(0.2)
        stop.set()
        flooding.join()
        busy, busy_count, _ = passes_after(passes, offset)
        print("busy %.1f %d %.1f" % (busy, busy_count, time.monotonic() - started), flush=True)
        print("filed %d" % (filed_images(session.writable) - already), flush=True)
        print("hostile answered %d refused %d" % (
            len(zero_results), sum(1 for s in zero_results if s != 0)), flush=True)
        session.stop_program_cleanly()
    finally:
        session.close()


if __name__ == "__main__":
    try:
        main(*sys.argv[1:3])
    except Failure as failure:
        print("failed: %s" % failure, flush=True)
        sys.exit(1)
