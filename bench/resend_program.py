"""Drives the real program for ResendBench: starts it in a virtual display of its own, brings it
to the home screen with the example patient's study list on show, stores IMAGES images to its
node once, then has two storescu processes resend them over and over for SECONDS seconds, as a
modality or a PACS resending a study does. Meanwhile it samples the program's resident memory
and the copies waiting beside their images in the library. Then it closes the program, timing
the quit, and starts it again, timing the start to its home screen. It prints
"start SECONDS" (the first start to the home screen, the reference of the next start),
"rss BEFORE_MB PEAK_MB END_MB", "copies MOST", "resent ACKNOWLEDGED REFUSED SECONDS",
"quit SECONDS" and "next SECONDS".
    python3 bench/resend_program.py PROGRAM OUTPUT_FOLDER IMAGES SECONDS"""

import glob
import os
import re
import sqlite3
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from harness import Failure, Session  # noqa: E402
from scenario_home import EXAMPLE, row_names, wait_for_patient, write_series  # noqa: E402
from scenario_study_list import series_row_shown  # noqa: E402

SERIES = 10
SENDERS = 2
FILING_BOUND_SECONDS = 600
COPY = re.compile(r"-[1-9][0-9]?$")


def prepared_files(folder, images):
    """`images` images in SERIES series, kept in the output folder between runs."""
    paths = []
    per_series = max(1, images // SERIES)
    for s in range(SERIES):
        name = "RESEND^%02d" % s
        series = os.path.join(folder, "series-%d" % per_series, name)
        done = os.path.join(series, "done")
        if os.path.exists(done):
            paths += [os.path.join(series, "slice%d.dcm" % i) for i in range(1, per_series + 1)]
        else:
            paths += write_series(series, name, "RESEND%02d-%d" % (s, per_series), per_series)
            open(done, "w").close()
    return paths


def library_database(writable):
    found = glob.glob(os.path.join(writable, "**", "dicomDB"), recursive=True)
    return found[0] if found else None


def filed_images(writable):
    """The image rows of the library's database, or -1 while it cannot be read."""
    path = library_database(writable)
    if path is None:
        return -1
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=1) as db:
            return db.execute("select count(*) from image").fetchone()[0]
    except sqlite3.Error:
        return -1


def copies_waiting(library):
    """Files waiting beside their images to be filed over them ("X-1" ... "X-99")."""
    count = 0
    for folder, folders, files in os.walk(library):
        folders[:] = [f for f in folders if not f.startswith(".")]
        count += sum(1 for f in files if COPY.search(f))
    return count


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def store(session, paths):
    """One storescu run over the files; its Success and refused answers."""
    # Nagle's algorithm off, as a sending modality's stack has it.
    result = subprocess.run(["storescu", "-nh", "-v", "-aec", "brimvale", "127.0.0.1",
                             str(session.node_port)] + paths, capture_output=True, text=True,
                            env=dict(os.environ, TCP_NODELAY="1"))
    out = result.stdout + result.stderr
    success = out.count("Received Store Response (Success)")
    return success, out.count("Received Store Response") - success


def shown_home(session):
    return EXAMPLE in row_names(session)


def main(program, out, images, seconds):
    out = os.path.abspath(out)
    images, seconds = int(images), float(seconds)
    paths = prepared_files(out, images)
    session = Session(program, out, "resend", 1920, 1080)
    try:
        session.start_display()
        started = time.monotonic()
        session.start_program()
        session.leave_data_folder_chooser()
        wait_for_patient(session, EXAMPLE, 60)
        first_start = time.monotonic() - started
        session.wait_for(lambda: series_row_shown(session), 60, "the study list beside the table")
        print("start %.2f" % first_start, flush=True)
        already = filed_images(session.writable)
        library = os.path.dirname(library_database(session.writable))

        halves = [paths[i::SENDERS] for i in range(SENDERS)]
        threads = [threading.Thread(target=store, args=(session, half)) for half in halves]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        deadline = time.monotonic() + FILING_BOUND_SECONDS
        while filed_images(session.writable) < already + len(paths):
            if time.monotonic() > deadline:
                raise Failure("only %d of %d images filed" % (
                    filed_images(session.writable) - already, len(paths)))
            time.sleep(0.2)

        pid = session.app.pid
        before = resident_mb(pid)
        peak = [before]
        most = [0]
        totals = [0, 0]
        stop = threading.Event()
        lock = threading.Lock()

        def sample():
            while not stop.is_set():
                peak[0] = max(peak[0], resident_mb(pid))
                most[0] = max(most[0], copies_waiting(library))
                time.sleep(0.5)

        def resend(half):
            while not stop.is_set():
                acknowledged, refused = store(session, half)
                with lock:
                    totals[0] += acknowledged
                    totals[1] += refused

        sampler = threading.Thread(target=sample)
        senders = [threading.Thread(target=resend, args=(half,)) for half in halves]
        resent_from = time.monotonic()
        sampler.start()
        for t in senders:
            t.start()
        time.sleep(seconds)
        stop.set()
        for t in senders:
            t.join()
        resent_for = time.monotonic() - resent_from
        sampler.join()
        end = resident_mb(pid)
        peak[0] = max(peak[0], end)
        most[0] = max(most[0], copies_waiting(library))
        print("rss %.1f %.1f %.1f" % (before, peak[0], end), flush=True)
        print("copies %d" % most[0], flush=True)
        print("resent %d %d %.1f" % (totals[0], totals[1], resent_for), flush=True)

        # A quit that does not end within the harness's bound is killed; the figure says so.
        quit_from = time.monotonic()
        try:
            session.stop_program_cleanly()
            print("quit %.2f" % (time.monotonic() - quit_from), flush=True)
        except Failure as failure:
            print("quit %.2f killed: %s" % (time.monotonic() - quit_from, failure), flush=True)

        started = time.monotonic()
        session.start_program("next")
        session.wait_for(lambda: shown_home(session), 120, "the home screen of the next start")
        print("next %.2f" % (time.monotonic() - started), flush=True)
        session.stop_program_cleanly()
    finally:
        session.close()


if __name__ == "__main__":
    try:
        main(*sys.argv[1:5])
    except Failure as failure:
        print("failed: %s" % failure, flush=True)
        sys.exit(1)
