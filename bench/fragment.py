#!/usr/bin/env python3
"""Fragments the kernel's free memory, for benchmarks of the machine's kernel time.

    bench/fragment.py [MIB] [PIECE_KIB]

Maps MIB MiB (default 2048) of anonymous memory, touches every page, then gives back every
other piece of PIECE_KIB KiB (default 64), so that the pages it keeps lie scattered through
the memory it took: the kernel's free memory is then cut into holes smaller than a huge page.
It prints "ready" once that is done and holds the pieces it kept until its standard input
closes, so that a run started after "ready" meets the fragmented memory. bench/compare.py
--fragment starts one before every run and ends it after.
"""

import mmap
import sys


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 2048
    piece = (int(sys.argv[2]) if len(sys.argv) > 2 else 64) * 1024
    size = mib << 20
    memory = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    page = mmap.PAGESIZE
    for offset in range(0, size, page):
        memory[offset] = 1
    for offset in range(0, size, 2 * piece):
        memory.madvise(mmap.MADV_DONTNEED, offset, piece)
    print("ready", flush=True)
    sys.stdin.read()
    memory.close()


if __name__ == "__main__":
    main()
