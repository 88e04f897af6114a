#!/usr/bin/python3
"""Runs the general note network once on a 420 s chunk (6,720,000 samples at
16 kHz) in a process of its own: it must give 17,498 frames of 88 rows on each
output and peak under 1 GB of memory, as the kernel counts it.

    /usr/bin/python3 note_chunk_memory_test.py PATH/cadenzo_note_tool
"""
import resource
import subprocess
import sys


def main(tool):
    out = subprocess.run([tool, "chunk", "420"], check=True, capture_output=True, text=True).stdout
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024.0
    print("shapes: %s; peak memory %.0f MB" % (out.split("\n")[:3], peak_mb))
    expected = "1 88 17498 \n" * 3
    if out != expected:
        print("FAIL: expected the shapes %r, got %r" % (expected, out))
        return 1
    if peak_mb >= 1024:
        print("FAIL: peak memory %.0f MB is not under 1 GB" % peak_mb)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
