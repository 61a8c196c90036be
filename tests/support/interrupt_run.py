"""Runs a command, sends it SIGINT as soon as a temporary file of the
program shows in FOLDER (at any depth), and prints its exit status as a
shell reports it (128 + the signal for a program ended by one) and the
temporaries left, or "ended first" when the run ended before one showed.

Usage: interrupt_run.py FOLDER COMMAND...
"""
import os
import signal
import subprocess
import sys
import time


def temporaries(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.join(root, n) for n in dirs + files if ".partial-" in n]
    return found


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    # A job started in the background by a script has SIGINT ignored; the
    # program gets it as from a terminal.
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    deadline = time.monotonic() + 120
    while child.poll() is None and time.monotonic() < deadline:
        if os.path.isdir(folder) and temporaries(folder):
            child.send_signal(signal.SIGINT)
            break
        time.sleep(0.001)
    else:
        child.kill()
        child.wait()
        print("ended first")
        return
    status = child.wait(timeout=60)
    print(128 - status if status < 0 else status, *sorted(os.path.relpath(p, folder) for p in temporaries(folder)))


main()
