#!/usr/bin/env python3
"""Writes a C++ source and header that embed binary files as aligned byte arrays."""
import argparse
import os
import re
import sys


def ident(rel_path: str) -> str:
    name = re.sub(r"[^A-Za-z0-9]", "_", os.path.basename(rel_path))
    return "_" + name if name[0].isdigit() else name


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--group", required=True)
    ap.add_argument("--cpp", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("pairs", nargs="*", help="name=path")
    args = ap.parse_args()

    entries = []
    seen = {}
    for pair in args.pairs:
        name, path = pair.split("=", 1)
        var = ident(name)
        if var in seen:
            print(f"embed.py: {name} and {seen[var]} map to the same name {var}", file=sys.stderr)
            return 1
        seen[var] = name
        with open(path, "rb") as f:
            entries.append((name, var, f.read()))

    ns = f"embedded::{args.group}"
    h = ["#pragma once", '#include "util/embedded.h"', "", f"namespace {ns} {{"]
    for name, var, _ in entries:
        h.append(f"// {name}")
        h.append(f"extern const core::util::EmbeddedBlob {var};")
    h.append("// Every blob of this group, by its source path.")
    h.append("std::span<const core::util::EmbeddedEntry> entries();")
    h.append(f"}}  // namespace {ns}")

    c = [f'#include "embedded/{args.group}.h"', "", "#include <array>", "#include <cstdint>", "",
         f"namespace {ns} {{", "namespace {"]
    for i, (_, var, data) in enumerate(entries):
        c.append(f"alignas(8) const std::uint8_t k_{var}[] = {{")
        for off in range(0, len(data), 24):
            c.append("    " + ",".join(str(b) for b in data[off:off + 24]) + ",")
        if not data:
            c.append("    0")
        c.append("};")
    c.append("}  // namespace")
    for _, var, data in entries:
        c.append(f"const core::util::EmbeddedBlob {var}{{k_{var}, {len(data)}}};")
    c.append("std::span<const core::util::EmbeddedEntry> entries() {")
    c.append(f"    static const std::array<core::util::EmbeddedEntry, {len(entries)}> all{{{{")
    for name, var, _ in entries:
        c.append(f'        {{"{name}", {var}}},')
    c.append("    }};")
    c.append("    return all;")
    c.append("}")
    c.append(f"}}  // namespace {ns}")

    for path, lines in ((args.header, h), (args.cpp, c)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        text = "\n".join(lines) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
