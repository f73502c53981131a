#!/usr/bin/env python3
"""Post-processes the type library widl produced.

widl (seen with 7.0 and 8.0) overwrites the last byte of the library id with 0x0D when the dual interface is
defined outside the library block. The library id is written in one place (the GUID table), so the damaged
copy is found by its first 15 bytes and repaired. Afterwards every id the library must carry has to be
present byte for byte, or the build fails.

usage: FixTypeLib.py TLB LIBID OTHER_ID...
"""
import sys
import uuid


def main():
    path, libid, others = sys.argv[1], uuid.UUID(sys.argv[2]), [uuid.UUID(g) for g in sys.argv[3:]]
    data = bytearray(open(path, "rb").read())
    want = libid.bytes_le
    if data.find(want) < 0:
        hits = [i for i in range(len(data) - 15) if data[i:i + 15] == want[:15]]
        if len(hits) != 1:
            sys.exit(f"{path}: library id not found once ({len(hits)} candidates)")
        data[hits[0] + 15] = want[15]
        open(path, "wb").write(data)
    for g in [libid] + others:
        if data.find(g.bytes_le) < 0:
            sys.exit(f"{path}: id {g} missing from the type library")


if __name__ == "__main__":
    main()
