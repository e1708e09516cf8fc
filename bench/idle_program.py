"""Holds the real program on one screen for IdleBench: starts it in a virtual display of its
own, brings it to the screen named, prints "ready PROGRAM_PID XVFB_PID" and waits for a line on
its standard input, then closes the program. The screens:
    home          the home screen with three patients (the example and two sent to the node)
    home-prompts  the home screen with the example patient alone, under its animated prompts
    mpr           the example volume in its three MPR cells
    python3 bench/idle_program.py PROGRAM OUTPUT_FOLDER SCREEN"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from harness import Session  # noqa: E402
from scenario_home import EXAMPLE, send_to_node, wait_for_patient, write_series  # noqa: E402
from scenario_viewer import open_example, wait_for_series_shown  # noqa: E402


def main(program, out, screen):
    session = Session(program, out, "idle-" + screen, 1920, 1080)
    try:
        session.start_display()
        session.start_program()
        if screen.startswith("home"):
            session.leave_data_folder_chooser()
            wait_for_patient(session, EXAMPLE, 60)
            if screen == "home":
                # A third row hides the prompts of a nearly empty library.
                for name in ("IDLE^ONE", "IDLE^TWO"):
                    send_to_node(session, write_series(os.path.join(session.out, name), name,
                                                       name, 2))
                    wait_for_patient(session, name, 30)
        else:
            open_example(session)
            wait_for_series_shown(session)
        print("ready %d %d" % (session.app.pid, session.xvfb.pid), flush=True)
        sys.stdin.readline()
        session.stop_program_cleanly()
    finally:
        session.close()


if __name__ == "__main__":
    main(*sys.argv[1:4])
