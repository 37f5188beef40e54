#!/usr/bin/env python3
"""Write an Info file, with its tag table, from a plain source.

    make-info.py SOURCE OUTPUT [--split BYTES]

Run it after editing a manual's source in info/src/ (tarvi-si with --split 3000);
tests/transcripts/info_manual.sh checks the two agree.

The source holds nodes, each starting with a line "@node NAME" and
optionally "@node NAME, NEXT, PREV, UP"; everything up to the next such
line is the node's text.  The output is the Info format the system's
reader reads: each node behind the separator character 31 and a header
line "File: F,  Node: NAME, ...", then a tag table giving each node's
position.  With --split, nodes are put into subfiles OUTPUT-1, OUTPUT-2,
... of about BYTES each, and OUTPUT holds the indirect table and the tag
table, positions counted in the whole document.
"""

import os
import sys

SEP = "\x1f"
DEL = "\x7f"


def read_nodes(path):
    nodes = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("@node "):
                fields = [x.strip() for x in line[6:].rstrip("\n").split(",")]
                nodes.append([fields, []])
            elif nodes:
                nodes[-1][1].append(line)
            elif line.strip():
                sys.exit("%s: text before the first @node" % path)
    return nodes


def node_text(file_name, fields, body):
    header = "File: %s,  Node: %s" % (file_name, fields[0])
    for key, value in zip(("Next", "Prev", "Up"), fields[1:]):
        if value:
            header += ",  %s: %s" % (key, value)
    return "%s\n%s\n%s" % (SEP, header, "".join(body))


def main():
    args = sys.argv[1:]
    split = None
    if "--split" in args:
        i = args.index("--split")
        split = int(args[i + 1])
        del args[i:i + 2]
    source, output = args
    name = os.path.basename(output)
    nodes = read_nodes(source)
    preamble = "This is %s, the documentation of TARVI, made from %s.\n\n" % (
        name, os.path.basename(source))
    texts = [(fields[0], node_text(name, fields, body)) for fields, body in nodes]

    tags = []
    if split is None:
        out, pos = preamble, len(preamble)
        for node, text in texts:
            tags.append((node, pos))
            out += text
            pos += len(text)
        parts = []
    else:
        # Positions count through the subfiles as one document that starts
        # with the main file's preamble.
        parts, current, pos = [], preamble, len(preamble)
        part_start = 0
        for node, text in texts:
            if len(current) > split and current.strip():
                parts.append((part_start, current))
                part_start, current = pos, ""
            tags.append((node, pos))
            current += text
            pos += len(text)
        parts.append((part_start, current))
        out = preamble + SEP + "\nIndirect:\n"
        for i, (start, _) in enumerate(parts, 1):
            out += "%s-%d: %d\n" % (name, i, start)
    out += SEP + "\nTag Table:\n"
    if parts:
        out += "(Indirect)\n"
    for node, pos in tags:
        out += "Node: %s%s%d\n" % (node, DEL, pos)
    out += SEP + "\nEnd Tag Table\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write(out)
    for i, (start, text) in enumerate(parts, 1):
        with open("%s-%d" % (output, i), "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
