#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-GARCH into this folder.

KORVELAN-GARCH.DAT: 244 invented weeks of a plant's OUTPUT (a loss, so always
negative), the hours worked HOURS (thousands, three decimals, between 0.1 and
2.0) and a 0/1 DUMMY for the weeks of a second shift (runs of several weeks),
with

    OUTPUT = -7000 + 200*HOURS + 2000*DUMMY + e,
    e(t) = sqrt(h(t)) z(t),  h(t) = 6000 + 0.2 e(t-1)^2 + 0.6 h(t-1).

The exam sample is weeks 3-242: the week before it holds the pre-sample
values, every student's sample drops up to 19 more weeks at its start and
keeps at least 221, and weeks 243-244 are the two forecast weeks. OUTPUT lies
between about -8000 and -4000, far below the -1 every student's data must keep
in every week (outside the sample the students keep these values). The
residual series holds e(t), the coefficient block the least-squares estimates
on the sample and the covariance triangle s^2 (X'X)^-1 of that fit.

NAMES.TXT: a class list of 30 invented students (columns 1-4 a number,
5-24 the surname, 25-44 the first name).

The output is fixed by the seed; run it again only to change the sample.
"""
import math
import os
import random
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST, LAST = 1, 244          # weeks held in the file
SAMPLE = (3, 242)             # the exam sample
SEED = 20071105
B = (-7000, 200, 2000)        # b1, b2, b3 of the data
ALFA0, ALFA1, BETA1 = 6000.0, 0.2, 0.6

SURNAMES = [
    "ACKERMANN", "BERGSTROM", "CIOBANU", "DELACROIX", "ESPOSITO", "FONTAINE",
    "GUNNARSSON", "HOLUBOVA", "IBARRA", "JOKINEN", "KRAUSE", "LOMBARDI",
    "MARKOVIC", "NIEMINEN", "ORTEGA RUIZ", "PETERSEN", "QUARESMA", "ROSSETTI",
    "STRAND", "TOMASEVIC", "URBANSKI", "VASQUEZ", "WOJCIK", "XENAKIS",
    "YLONEN", "ZIELINSKA", "DE GROOT", "MC LAREN", "SAINT-CLAIR", "VON ARX",
]
FIRSTNAMES = [
    "HANNA", "NILS", "IOANA", "MATHIS", "CHIARA", "ELODIE", "BJORN", "TEREZA",
    "IKER", "AINO", "FELIX", "GIULIA", "LUKA", "VEERA", "PABLO", "SOFIE",
    "TIAGO", "MARTA", "HAKON", "MILICA", "PIOTR", "CARMEN", "ZOFIA", "NIKOS",
    "OTTO", "MAGDA", "LIEKE", "FIONA", "ANNE-MARIE", "JONAS",
]


def thousandths(v):
    """A value held in integer thousandths, as text under F15.6."""
    return "%15.6f" % (v / 1000)


def values_records(texts, per_record):
    return ["".join(texts[i:i + per_record]) for i in range(0, len(texts), per_record)]


def series(name, texts):
    return ["%5d%5d %-8s %1d" % (FIRST, LAST, name, 0)] + values_records(texts, 4)


def ols(rows, y):
    """Exact least squares: coefficients, residual variance and (X'X)^-1."""
    k = len(rows[0])
    a = [[sum(Fraction(r[i]) * r[j] for r in rows) for j in range(k)]
         + [Fraction(int(i == j)) for j in range(k)] for i in range(k)]
    for c in range(k):  # Gauss-Jordan on [X'X | I]
        p = next(r for r in range(c, k) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [v / piv for v in a[c]]
        for r in range(k):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    inv = [row[k:] for row in a]
    xty = [sum(Fraction(r[i]) * yy for r, yy in zip(rows, y)) for i in range(k)]
    b = [sum(inv[i][j] * xty[j] for j in range(k)) for i in range(k)]
    rss = sum((yy - sum(bi * xi for bi, xi in zip(b, r))) ** 2 for r, yy in zip(rows, y))
    return b, rss / (len(y) - k), inv


def main():
    rng = random.Random(SEED)
    n = LAST - FIRST + 1
    hours, dummy, noise, output = [], [], [], []
    shift, left = 0, 0
    h_prev = e2_prev = ALFA0 / (1 - ALFA1 - BETA1)
    level = 1.0
    for t in range(n):
        # Hours drift slowly with a yearly swing and weekly noise, in 0.1..2.0.
        level = min(1.6, max(0.5, level + rng.gauss(0, 0.05)))
        h = level + 0.3 * math.sin(2 * math.pi * t / 52) + rng.gauss(0, 0.15)
        hours.append(int(round(min(2.0, max(0.1, h)) * 1000)))   # thousandths
        # A second shift runs for a few weeks at a time, about a third of the weeks.
        if left == 0:
            shift = 1 - shift
            left = rng.randint(2, 12) if shift else rng.randint(4, 20)
        left -= 1
        dummy.append(shift * 1000)
        hv = ALFA0 + ALFA1 * e2_prev + BETA1 * h_prev
        e = math.sqrt(hv) * rng.gauss(0, 1)
        h_prev, e2_prev = hv, e * e
        e_mill = int(round(e * 1000))                              # thousandths
        noise.append(e_mill)
        y = 1000 * B[0] + B[1] * hours[-1] + B[2] * dummy[-1] + e_mill
        output.append(y)
    assert all(v != -500 for v in noise[:1]), "a first residual of -0.5 hides the equation"
    assert max(output) <= -1000 * 1000, "OUTPUT must stay below -1000"
    print("HOURS %.3f..%.3f, DUMMY ones %d of %d, OUTPUT %.3f..%.3f" % (
        min(hours) / 1000, max(hours) / 1000, sum(dummy) // 1000, n,
        min(output) / 1000, max(output) / 1000))

    lo, hi = SAMPLE[0] - FIRST, SAMPLE[1] - FIRST + 1
    rows = [(1, Fraction(h, 1000), Fraction(d, 1000)) for h, d in zip(hours[lo:hi], dummy[lo:hi])]
    b, s2, xtxinv = ols(rows, [Fraction(v, 1000) for v in output[lo:hi]])
    print("least squares on the sample:", ", ".join("%.4f" % float(v) for v in b),
          "s2=%.2f" % float(s2))

    lines = [
        "KORVELAN-GARCH SAMPLE DATA: A PLANT'S WEEKLY OUTPUT, HOURS WORKED, SECOND SHIFT",
        "244 INVENTED WEEKS; OUTPUT = -7000+200*HOURS+2000*DUMMY+E, E GARCH(1,1)",
        "0",
        # NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN
        "30 1 1 1 3 3 %d %d %d %d 1" % (FIRST, LAST, SAMPLE[0], SAMPLE[1]),
    ]
    lines += series("OUTPUT", [thousandths(v) for v in output])
    lines += series("CONST", [thousandths(1000)] * n)
    lines += series("HOURS", [thousandths(v) for v in hours])
    lines += series("DUMMY", [thousandths(v) for v in dummy])
    lines.append("%5d%5d" % (FIRST, LAST))
    lines += values_records([thousandths(v) for v in noise], 5)
    lines.append("%5d" % 3)
    lines.append("".join("%15.6f" % float(v) for v in b))
    for i in range(3):  # lower triangle of s^2 (X'X)^-1, row i on its own record
        lines.append("".join("%15.6f" % float(s2 * xtxinv[i][j]) for j in range(i + 1)))
    with open(os.path.join(HERE, "KORVELAN-GARCH.DAT"), "w") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(HERE, "NAMES.TXT"), "w") as f:
        for k, (sur, first) in enumerate(zip(SURNAMES, FIRSTNAMES), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


if __name__ == "__main__":
    main()
