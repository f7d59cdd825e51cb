#!/usr/bin/env python3
"""Splits the instruction count of a callgrind profile by where the code lives.

Usage: callgrind-split.py CALLGRIND_OUT CYCLES [TOP]

Every function is put in a part by its source file: the master (Sources/,
PelMaster/: the stack and the ICSS driver), the emulated PRU-ICSS
(Host/IcssEmu), the simulated segment (Host/SimSegment), the host platform
(Host/Platform) and the harness (Bench/, Host/Wire). Code from elsewhere
(the C and C++ libraries, inlined standard headers) counts for the part
that called it. Prints instructions per cycle for each part, the master's
send and receive halves, and with TOP the master's costliest functions.

On the host the ICSS driver reaches the PRU memory through function-pointer
hooks (Sources/LinkLayer/ICSS/IcssHw.h), where the target does one load or
store (and a barrier) per access: the instructions of those inlined call
sites are counted in the master and also shown apart as "pru hooks".
"""
import re
import sys
from collections import defaultdict

PARTS = [("/Sources/", "master"), ("/PelMaster/", "master"), ("/Host/IcssEmu/", "emulator"),
         ("/Host/SimSegment/", "segment"), ("/Host/Platform/", "platform"), ("/Bench/", "harness"),
         ("/Host/Wire/", "harness")]
HALVES = [("send", "SendCycFramesByTaskId"), ("receive", "HandleLinkPolling")]
HOOKS_FILE = "/LinkLayer/ICSS/IcssHw.h"

NAME_RE = re.compile(r"^\((\d+)\)(?: (.*))?$")


def part_of(path):
    for key, part in PARTS:
        if key in path:
            return part
    return None


def read_profile(path):
    names = {"fl": {}, "fn": {}}
    self_cost = defaultdict(int)
    hook_cost = 0  # self cost on lines of the inlined PRU access hooks
    calls = defaultdict(int)  # (caller, callee) -> inclusive cost
    file_of = {}
    cur_fl = cur_file = ""
    cur_fn = None
    callee = None
    callee_file = None
    pending_call = False

    def name(kind, text):
        m = NAME_RE.match(text)
        if not m:
            return text
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), text)

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            c = line[0]
            if c.isdigit() or c in "+-*":
                cost = line.split()
                value = int(cost[1]) if len(cost) > 1 else 0
                if pending_call:
                    calls[(cur_fn, callee)] += value
                    pending_call = False
                elif cur_fn is not None:
                    self_cost[cur_fn] += value
                    if HOOKS_FILE in cur_file:
                        hook_cost += value
                continue
            key, _, rest = line.partition("=")
            if key == "fl":
                cur_fl = cur_file = name("fl", rest)
            elif key in ("fi", "fe"):
                cur_file = name("fl", rest)
            elif key == "fn":
                cur_fn = (cur_fl, name("fn", rest))
                file_of[cur_fn] = cur_fl
                cur_file = cur_fl
            elif key in ("cfl", "cfi"):
                callee_file = name("fl", rest)
            elif key == "cfn":
                fn = name("fn", rest)
                callee = (callee_file if callee_file is not None else cur_file, fn)
                callee_file = None
            elif key == "calls":
                pending_call = True
    return self_cost, calls, hook_cost


def split(self_cost, calls):
    callees = defaultdict(list)
    for (caller, callee), cost in calls.items():
        callees[caller].append((callee, cost))
    inclusive = defaultdict(int)
    for fn, cost in self_cost.items():
        inclusive[fn] += cost
    for (caller, _), cost in calls.items():
        inclusive[caller] += cost
    memo = {}

    def dist(fn, inherited, stack):
        part = part_of(fn[0]) or inherited
        key = (fn, part)
        if key in memo:
            return memo[key]
        out = defaultdict(float)
        out[part] += self_cost.get(fn, 0)
        for callee, cost in callees.get(fn, []):
            if callee in stack or inclusive[callee] == 0:
                out[part] += cost  # recursion: keep it where it started
                continue
            scale = cost / inclusive[callee]
            for p, v in dist(callee, part, stack | {callee}).items():
                out[p] += v * scale
        memo[key] = out
        return out

    return inclusive, dist


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cycles = int(sys.argv[2])
    top = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    self_cost, calls, hook_cost = read_profile(sys.argv[1])
    inclusive, dist = split(self_cost, calls)
    total = sum(self_cost.values())
    called = {callee for (_, callee) in calls}
    roots = [fn for fn in inclusive if fn not in called]
    parts = defaultdict(float)
    for fn in roots:
        for p, v in dist(fn, "harness", frozenset([fn])).items():
            parts[p] += v
    print("  total      %8.0f Ir/cycle" % (total / cycles))
    for p in ("master", "emulator", "segment", "platform", "harness"):
        print("  %-10s %8.0f" % (p, parts.get(p, 0) / cycles))
    for half, fname in HALVES:
        fns = [fn for fn in inclusive if re.search(r"::%s\(" % fname, fn[1])]
        value = sum(dist(fn, "master", frozenset([fn])).get("master", 0) for fn in fns)
        print("    master %-8s %6.0f" % (half, value / cycles))
    print("    pru hooks       %6.0f  (host only, in the master)" % (hook_cost / cycles))
    if top:
        rows = []
        for fn in inclusive:
            if part_of(fn[0]) != "master":
                continue
            d = dist(fn, "master", frozenset([fn]))
            rows.append((d.get("master", 0), self_cost.get(fn, 0), fn[1]))
        rows.sort(reverse=True)
        print("  master functions (Ir/cycle: inclusive on the master side, self):")
        for incl, own, fname in rows[:top]:
            print("    %8.1f %8.1f  %s" % (incl / cycles, own / cycles, fname))


if __name__ == "__main__":
    main()
