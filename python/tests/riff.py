"""A small RIFF/AVI reader for the tests: the chunk tree with its offsets, and every size rule the
recorder's files must keep (the same rules as the C++ tests' reader)."""

from __future__ import annotations

import struct
from dataclasses import dataclass, field


@dataclass
class Chunk:
    id: str
    offset: int
    size: int
    data: int  # first byte after the size field
    type: str = ""  # a list's type
    children: list["Chunk"] = field(default_factory=list)


class AviFile:
    def __init__(self, path) -> None:
        with open(path, "rb") as f:
            self.bytes = f.read()
        self.errors: list[str] = []
        b = self.bytes
        if len(b) < 12 or b[:4] != b"RIFF" or b[8:12] != b"AVI ":
            self.errors.append("not a RIFF AVI file")
            self.root = Chunk("RIFF", 0, 0, 8, "AVI ")
            return
        size = struct.unpack_from("<I", b, 4)[0]
        if size + 8 != len(b):
            self.errors.append(f"RIFF size {size} + 8 is not the file's {len(b)} bytes")
        self.root = Chunk("RIFF", 0, size, 8, "AVI ")
        self._children(self.root, 12, min(size + 8, len(b)), in_movi=False)

    def _children(self, parent: Chunk, begin: int, end: int, in_movi: bool) -> None:
        pos = begin
        while pos + 8 <= end:
            cid = self.bytes[pos:pos + 4].decode("latin-1")
            if in_movi and self.bytes[pos:end] == b"\xff" * (end - pos):
                return  # the padding to a multiple of 4 that may end the movi data
            size = struct.unpack_from("<I", self.bytes, pos + 4)[0]
            chunk = Chunk(cid, pos, size, pos + 8)
            if chunk.data + size > end:
                self.errors.append(f"{cid} at {pos}: {size} bytes run past its parent")
                return
            if cid in ("LIST", "RIFF"):
                chunk.type = self.bytes[pos + 8:pos + 12].decode("latin-1")
                self._children(chunk, pos + 12, chunk.data + size, in_movi=chunk.type == "movi")
            elif cid == "idx1" and size % 16:
                self.errors.append(f"idx1 size {size} is not a multiple of 16")
            parent.children.append(chunk)
            pos = chunk.data + size + (size & 1)
        if pos != end and not (in_movi and pos < end):
            self.errors.append(f"{parent.type or parent.id}: children end at {pos}, not at {end}")

    def find(self, *path: str) -> Chunk | None:
        node = self.root
        for name in path:
            node = next((c for c in node.children if (c.type if c.type else c.id) == name), None)
            if node is None:
                return None
        return node

    def movi_chunks(self) -> list[Chunk]:
        movi = self.find("movi")
        return movi.children if movi else []

    def chunk_bytes(self, chunk: Chunk) -> bytes:
        return self.bytes[chunk.data:chunk.data + chunk.size]

    def index_problems(self) -> str:
        """'' when idx1 names every movi chunk in order, at its offset, with its id and length."""
        idx1, movi = self.find("idx1"), self.find("movi")
        if idx1 is None or movi is None:
            return "no idx1 or no movi list"
        entries = [struct.unpack_from("<4sIII", self.bytes, idx1.data + 16 * i) for i in range(idx1.size // 16)]
        chunks = self.movi_chunks()
        if len(entries) != len(chunks):
            return f"{len(entries)} index entries for {len(chunks)} movi chunks"
        for (ckid, _flags, offset, length), c in zip(entries, chunks):
            if ckid.decode("latin-1") != c.id or movi.data + offset != c.offset or length != c.size:
                return f"entry {ckid!r} at {offset} does not name the chunk {c.id} at {c.offset - movi.data}"
        return ""

    def check(self) -> str:
        """Every layout rule: '' when the file keeps them all."""
        problems = list(self.errors)
        for path in (("hdrl", "avih"), ("hdrl", "strl", "strh"), ("hdrl", "strl", "strf"), ("movi",)):
            if self.find(*path) is None:
                problems.append("no " + "/".join(path))
        if not problems:
            problems.append(self.index_problems())
        return "\n".join(p for p in problems if p)
