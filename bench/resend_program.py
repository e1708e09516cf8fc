"""Drives the real program for ResendBench: starts it in a virtual display of its own, brings it
to the home screen with the example patient's study list on show, stores IMAGES images to its
node once, then has two storescu processes resend them over and over for SECONDS seconds, as a
modality or a PACS resending a study does, with changed versions of some objects mixed in
(VERSION_SHARE of each round: same size, other pixels). Each sender keeps, for each of its
objects, the content the node acknowledged last, and resends that when it sends no new version:
a resend equal to what the library keeps. Meanwhile it samples the program's resident memory and
the copies waiting beside their images in the library. Then it closes the program, timing the
quit, and starts it again, timing the start to its home screen; once what the quit left is filed,
it compares every object's file in the library with the content acknowledged last. It prints
"start SECONDS" (the first start to the home screen, the reference of the next start),
"rss BEFORE_MB PEAK_MB END_MB", "copies MOST", "resent ACKNOWLEDGED REFUSED SECONDS",
"equal_refused REFUSED_OF_EQUAL_RESENDS EQUAL_RESENDS", "versions ACKNOWLEDGED_CHANGED_VERSIONS",
"quit SECONDS", "next SECONDS" and "older OBJECTS_WITH_AN_OLDER_CONTENT OBJECTS_CHANGED".
With MINIMIZED (seconds, 0 by default) the program's window is minimized for that long in the
middle of the resends, once the program has recorded that it entered its background state, and
restored; it then also prints "minimized SECONDS ACKNOWLEDGED REFUSED FILED WAITING": the answers
that came while it was minimized, the copies filed (or let go for a newer one) meanwhile, and the
copies still waiting when it was restored.
    python3 bench/resend_program.py PROGRAM OUTPUT_FOLDER IMAGES SECONDS [MINIMIZED]"""

import glob
import os
import random
import re
import sqlite3
import struct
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
VERSION_SHARE = 0.05
PIXEL_BYTES = 8 * 8 * 2
SOP_UID = re.compile(rb"(1\.2\.826\.0\.1\.3680043\.9\.7781\.[0-9]+\.3\.[0-9]+)")
# The statistics the program records as it enters its background state and as it returns.
BACKGROUND_STAT, FOREGROUND_STAT = 30002, 30001
LIFECYCLE_BOUND_SECONDS = 30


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


def lifecycle_records(writable, kind):
    """The statistics rows of the kind the program has recorded, or -1 while they cannot be
    read."""
    path = os.path.join(writable, "qn", "stat", "statDB")
    try:
        with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=1) as db:
            return db.execute("select count(*) from stat where type = ?", (kind,)).fetchone()[0]
    except sqlite3.Error:
        return -1


def minimize(session):
    """Minimizes the program's window and waits until the program has recorded that it entered
    its background state, which it enters by stopping its frames; returns the window."""
    window = session.window_id()
    if window is None:
        raise Failure("no window to minimize")
    recorded = lifecycle_records(session.writable, BACKGROUND_STAT)
    session.xdo("windowminimize", window)
    # The session's display has no window manager to honour the request; the driver does what
    # one does then and unmaps the window, which the program hears as its minimizing.
    session.xdo("windowunmap", window)
    session.wait_for(lambda: lifecycle_records(session.writable, BACKGROUND_STAT) > recorded,
                     LIFECYCLE_BOUND_SECONDS, "the program's background state")
    return window


def restore(session, window):
    """Shows the minimized window again and waits until the program has recorded its return to
    the foreground."""
    recorded = lifecycle_records(session.writable, FOREGROUND_STAT)
    session.xdo("windowmap", window)
    session.wait_for(lambda: lifecycle_records(session.writable, FOREGROUND_STAT) > recorded,
                     LIFECYCLE_BOUND_SECONDS, "the program's return to the foreground")


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def answers(session, paths):
    """One storescu run over the files: for each, its answer, True (Success), False (another
    answer) or None (not answered: the association ended before it), and when the answer came
    (time.monotonic(), None when not answered)."""
    # Nagle's algorithm off, as a sending modality's stack has it.
    sender = subprocess.Popen(["storescu", "-nh", "-v", "-aec", "brimvale", "127.0.0.1",
                               str(session.node_port)] + paths, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True,
                              env=dict(os.environ, TCP_NODELAY="1"))
    answered = {}
    sending = None
    # A sender that has not ended within the filing bound is ended, and fails the run.
    overdue = []
    watchdog = threading.Timer(FILING_BOUND_SECONDS, lambda: (overdue.append(True), sender.kill()))
    watchdog.start()
    try:
        # Read as it comes, so that each answer has its moment.
        for line in sender.stdout:
            if "Sending file: " in line:
                sending = line.split("Sending file: ", 1)[1].strip()
            elif "Received Store Response" in line and sending is not None:
                answered.setdefault(sending, []).append(("(Success)" in line, time.monotonic()))
                sending = None
        sender.wait()
    finally:
        watchdog.cancel()
    if overdue:
        raise Failure("storescu did not end within %d s" % FILING_BOUND_SECONDS)
    order = {}
    found = []
    for path in paths:
        n = order.get(path, 0)
        order[path] = n + 1
        given = answered.get(path, [])
        found.append(given[n] if n < len(given) else (None, None))
    return found


def store(session, paths):
    """One storescu run over the files; its Success and refused answers."""
    found = [answer for answer, _ in answers(session, paths)]
    return found.count(True), found.count(False)


def sop_uid(path):
    with open(path, "rb") as f:
        match = SOP_UID.search(f.read())
    return match.group(1).decode() if match else None


def pixels(data):
    """The pixel data's value, the last element of every file here: the node stores what it
    receives under a file meta header of its own, so whole files are not compared."""
    return data[-PIXEL_BYTES:]


def changed_version(source, target, version):
    """The object of `source` with other pixels: its last two samples carry the version."""
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data[:-4] + struct.pack("<HH", version % 4096, version // 4096 % 4096))


def older_contents(writable, library, kept):
    """Objects whose file in the library is not the content acknowledged last (`kept`: SOP UID to
    the file holding it)."""
    with sqlite3.connect("file:%s?mode=ro" % library_database(writable), uri=True,
                         timeout=5) as db:
        files = dict(db.execute("select image.imageUID, series.path || image.file from image, "
                                "series where image.seriesID = series.ID").fetchall())
    older = 0
    for uid, path in kept.items():
        try:
            with open(os.path.join(library, files[uid]), "rb") as held, open(path, "rb") as last:
                older += pixels(held.read()) != pixels(last.read())
        except (KeyError, OSError):
            older += 1
    return older


def shown_home(session):
    return EXAMPLE in row_names(session)


def main(program, out, images, seconds, minimized="0"):
    out = os.path.abspath(out)
    images, seconds, minimized = int(images), float(seconds), float(minimized)
    if not 0 <= minimized < seconds:
        raise Failure("the minimized stretch must be shorter than the resends")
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

        # For each object, the file holding the content its sender had acknowledged last.
        kept = {sop_uid(p): p for p in paths}
        latest = {p: p for p in paths}
        changed = set()
        equal = [0, 0]
        versions = [0, 0]
        # The minimized stretch (from, to; to stays open until the restore) and the answers that
        # came in it: acknowledged, refused, changed versions acknowledged (each one a copy placed).
        stretch = [float("inf"), float("inf")]
        in_stretch = [0, 0, 0]

        def resend(index, half):
            chosen = random.Random(index)
            folder = os.path.join(out, "resend", "versions-%d" % index)
            os.makedirs(folder, exist_ok=True)
            while not stop.is_set():
                batch = []
                for path in half:
                    if chosen.random() < VERSION_SHARE:
                        versions[index] += 1
                        version = os.path.join(folder, "%d-%s" % (versions[index],
                                                                  os.path.basename(path)))
                        changed_version(path, version, versions[index] + 4096 * index)
                        batch.append((path, version))
                    else:
                        batch.append((path, latest[path]))
                found = answers(session, [sent for _, sent in batch])
                with lock:
                    for (path, sent), (answer, at) in zip(batch, found):
                        totals[0] += answer is True
                        totals[1] += answer is False
                        during = at is not None and stretch[0] <= at < stretch[1]
                        in_stretch[0] += during and answer is True
                        in_stretch[1] += during and answer is False
                        if sent == latest[path]:
                            equal[0] += answer is False
                            equal[1] += 1
                        elif answer:
                            in_stretch[2] += during
                            if latest[path] != path:
                                os.remove(latest[path])
                            latest[path] = sent
                            changed.add(path)
                        else:
                            os.remove(sent)

        sampler = threading.Thread(target=sample)
        senders = [threading.Thread(target=resend, args=(i, half))
                   for i, half in enumerate(halves)]

        def wait_until(moment):
            time.sleep(max(0.0, moment - time.monotonic()))

        waiting = [0, 0]
        resent_from = time.monotonic()
        sampler.start()
        for t in senders:
            t.start()
        try:
            if minimized > 0:
                wait_until(resent_from + (seconds - minimized) / 2)
                waiting[0] = copies_waiting(library)
                with lock:
                    stretch[0] = time.monotonic()
                window = minimize(session)
                wait_until(stretch[0] + minimized)
                waiting[1] = copies_waiting(library)
                with lock:
                    stretch[1] = time.monotonic()
                restore(session, window)
            wait_until(resent_from + seconds)
        finally:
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
        print("equal_refused %d %d" % (equal[0], equal[1]), flush=True)
        print("versions %d" % len(changed), flush=True)
        if minimized > 0:
            # Every copy waiting when the stretch began or placed in it, and not waiting at its
            # end, was filed over its image or let go for a newer one meanwhile.
            print("minimized %.1f %d %d %d %d" % (stretch[1] - stretch[0], in_stretch[0],
                                                  in_stretch[1],
                                                  waiting[0] + in_stretch[2] - waiting[1],
                                                  waiting[1]), flush=True)
        for path, last in latest.items():
            kept[sop_uid(path)] = last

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
        # What the quit left waiting is filed by the next start, beside the screens.
        deadline = time.monotonic() + FILING_BOUND_SECONDS
        while copies_waiting(library) > 0 or filed_images(session.writable) < already + len(paths):
            if time.monotonic() > deadline:
                raise Failure("%d copies still waiting" % copies_waiting(library))
            time.sleep(0.2)
        print("older %d %d" % (older_contents(session.writable, library, kept), len(changed)),
              flush=True)
        session.stop_program_cleanly()
    finally:
        session.close()


if __name__ == "__main__":
    try:
        main(*sys.argv[1:6])
    except Failure as failure:
        print("failed: %s" % failure, flush=True)
        sys.exit(1)
