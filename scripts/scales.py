#!/usr/bin/env python3
"""Runs each program on its sample data file and on copies whose series are
multiplied by 10 and by 100, and tells how the class went: exit status, exams
written, failed attempts (the console's redo lines), calibration passes where
the console shows them, and the wall time.

Usage: scripts/scales.py [--build DIR] [--students N] [--factors 1,10,100]
                         [--timeout S] [--keep DIR] [program ...]

The programs are the folder names under examples/ (regre1 ... klein1); with
none, all eight. Which series a factor multiplies is in SCALED below: every
series in the data's own units, never the constant, a dummy, a trend or a
logarithm. A run that takes longer than the timeout is stopped and reported
as such.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The series a factor multiplies, per program.
SCALED = {
    "regre1": ["INCOME", "HOURS", "AGE", "EDU"],
    "regre2": ["REALINV", "REALGNP", "REALINT"],
    "regre3": ["CONSUMPT", "INCOME"],
    "garch": ["OUTPUT", "HOURS"],
    "arma": ["Y"],
    "panel": ["PRODUCT", "RESEARCH", "FUNDS"],
    "logit": ["REV", "WAIT", "RELIAB"],
    "klein1": ["C", "I", "Wp", "X", "P", "K", "W", "Wg", "T", "G", "F", "Sc"],
}

# Console lines that end a failed attempt (a redo), per program: any line
# holding one of these texts.
REDO = {
    "regre1": ["TRASH", "REPEAT", "NON RAGGIUNTA"],
    "regre2": ["TRASH", "REPEAT", "NON RAGGIUNTA"],
    "regre3": ["TRASH", "REPEAT", "NON RAGGIUNTA", "PRIMA DEL 611"],
    "garch": ["TRASH", "REPEAT", "RICOMINCIA", "HORRIBLE", "UNABLE", "NON RAGGIUNTA"],
    "arma": ["TRASH", "REPEAT", "NON RAGGIUNTA", "RIFARE", "SCARTAT"],
    "panel": ["CHANGE MODEL", "SI CAMBIA", "TRASH"],
    "logit": ["TRASH", "Si ripete"],
    "klein1": ["TRASH", "REPEAT", "RIFARE"],
}

SERIES_HEADER = re.compile(r"^( *-?\d+)( *-?\d+) (.{1,8})")


def scaled_data(lines, names, factor):
    """The records of a data file with the values of the named series times
    factor (written back under F15.6, four to a record)."""
    out = []
    current = None
    for i, line in enumerate(lines):
        m = SERIES_HEADER.match(line)
        if i >= 4 and m and len(line) >= 12 and line[10] == " " and not line[11:19].strip().replace(".", "").isdigit():
            name = line[11:19].strip()
            current = name if name in names else None
            out.append(line)
            continue
        if current is not None and line.strip() and "." in line and len(line.rstrip()) % 15 == 0:
            fields = [line[j:j + 15] for j in range(0, len(line.rstrip()), 15)]
            out.append("".join("%15.6f" % (float(f) * factor) for f in fields))
            continue
        current = None if not (line.strip() and "." in line) else current
        out.append(line)
    return out


def class_list(n):
    return ["%3d %-20s%-20s" % (k, "SURNAME%03d" % k, "STUDENT") for k in range(1, n + 1)]


def count(console, texts):
    return sum(1 for line in console.splitlines() if any(t in line for t in texts))


def passes(console):
    """Calibration passes of the accepted students, where the progress line
    shows them (NPROVE=)."""
    vals = [int(v) for v in re.findall(r"NPROVE=\s*(\d+)", console)]
    return (sum(vals), max(vals)) if vals else None


def run(program, exe, factor, students, timeout, keep):
    example = os.path.join(ROOT, "examples", program)
    dat = [f for f in os.listdir(example) if f.startswith("KORVELAN-") and f.endswith(".DAT")][0]
    with open(os.path.join(example, dat)) as f:
        lines = f.read().splitlines()
    folder = tempfile.mkdtemp(prefix="scales-%s-%s-" % (program, factor))
    try:
        with open(os.path.join(folder, dat), "w") as f:
            f.write("\n".join(scaled_data(lines, SCALED[program], factor)) + "\n")
        with open(os.path.join(folder, "NAMES.TXT"), "w") as f:
            f.write("\n".join(class_list(students)) + "\n")
        start = time.perf_counter()
        try:
            p = subprocess.run([exe], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=timeout)
            status, console = p.returncode, p.stdout.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            status, console = "timeout", (e.stdout or b"").decode("latin-1")
        wall = time.perf_counter() - start
        exams = len([f for f in os.listdir(folder) if re.fullmatch(r"EXAM\d\d\d\.TXT", f)])
        last = [l for l in console.splitlines() if l.strip()][-1:] or [""]
        p = passes(console)
        print("%-7s x%-4g status %-7s exams %3d/%-3d redos %5d  %s time %7.2f s%s" % (
            program, factor, status, exams, students, count(console, REDO[program]),
            ("passes %6d (max %4d)" % p) if p else " " * 24, wall,
            "" if status == 0 else "  | " + last[0].strip()[:110]))
        sys.stdout.flush()
        if keep:
            with open(os.path.join(folder, "console.txt"), "w") as f:
                f.write(console)
            dest = os.path.join(keep, "%s-x%g" % (program, factor))
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(folder, dest)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--students", type=int, default=30)
    ap.add_argument("--factors", default="1,10,100")
    ap.add_argument("--timeout", type=float, default=300)
    ap.add_argument("--keep")
    ap.add_argument("programs", nargs="*")
    args = ap.parse_args()
    for program in args.programs or list(SCALED):
        example = os.path.join(ROOT, "examples", program)
        dat = [f for f in os.listdir(example) if f.endswith(".DAT")][0]
        exe = os.path.join(os.path.abspath(args.build), "programs", program, dat[:-4])
        if not os.access(exe, os.X_OK):
            print("%s: %s not built" % (program, exe))
            continue
        for factor in [float(v) for v in args.factors.split(",")]:
            run(program, exe, factor, args.students, args.timeout, args.keep)


if __name__ == "__main__":
    main()
