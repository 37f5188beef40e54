#!/usr/bin/env python3
"""elfpatch.py FILE WHAT: damages or reshapes an ELF64 relocatable object in
place, as the loader's tests need.
  machine      the header says i386
  shoff        the section table lies beyond the file
  table-moved  the section table starts 4 bytes later, at an offset no
               multiple of 8, as tcc may place it (not damage: it loads)
  reloc-type   the first relocation of .rela.text gets type 99
  reloc-range  the first R_X86_64_32 or 32S relocation of .rela.text gets an
               addend of 2^32, so its value cannot fit
  vector-count the fast-dump header after the ELF data claims a huge count
  vector-length the first vector op after the ELF data claims 1000 elements
"""
import struct
import sys

path, what = sys.argv[1], sys.argv[2]
b = bytearray(open(path, "rb").read())
shoff, = struct.unpack_from("<Q", b, 0x28)
shnum, shstrndx = struct.unpack_from("<HH", b, 0x3c)


def sections():
    for i in range(shnum):
        yield i, struct.unpack_from("<IIQQQQIIQQ", b, shoff + 64 * i)


names = dict(sections())[shstrndx]
strtab = names[4]


def name(sh):
    off = strtab + sh[0]
    return bytes(b[off:b.index(0, off)]).decode()


def elf_end():
    end = shoff + 64 * shnum
    return end


if what == "machine":
    struct.pack_into("<H", b, 0x12, 3)
elif what == "shoff":
    struct.pack_into("<Q", b, 0x28, len(b) + 4096)
elif what == "table-moved":
    b[shoff:shoff] = bytes(4)
    struct.pack_into("<Q", b, 0x28, shoff + 4)
elif what in ("reloc-type", "reloc-range"):
    for i, sh in sections():
        if name(sh) == ".rela.text":
            for k in range(sh[5] // 24):
                at = sh[4] + 24 * k
                info, = struct.unpack_from("<Q", b, at + 8)
                if what == "reloc-type":
                    struct.pack_into("<Q", b, at + 8, (info & ~0xffffffff) | 99)
                    break
                if info & 0xffffffff in (10, 11):
                    struct.pack_into("<q", b, at + 16, 1 << 32)
                    break
            else:
                sys.exit("no relocation to patch")
            break
elif what == "vector-count":
    at = b.index(28, elf_end())
    struct.pack_into("<I", b, at + 2, 0x7ffffff0)
elif what == "vector-length":
    at = b.index(26, elf_end())
    struct.pack_into("<I", b, at + 1, 1000)
else:
    sys.exit("unknown damage " + what)
open(path, "wb").write(b)
