#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-REGRE2 into this folder.

KORVELAN-REGRE2.DAT: 37 invented years, 1963-1999, of an economy's real
investment REALINV, real GNP REALGNP and real interest rate REALINT (percent),
all with two decimals. REALGNP grows about 2% a year from about 1000 to about
2000 with a business cycle; REALINT stays between about -2 and 8 (low in the
sixties, negative in the mid seventies, high in the early eighties); and

    REALINV = -10 + 0.125*REALGNP - 3*REALINT + u,   u ~ N(0, 8^2).

The sample used for the exams is 1965-1999 (35 years): every student's sample
drops up to 9 more years at its start and keeps at least 26, and the two years
before the sample hold the lagged residuals of the autocorrelation test. The
residual series holds u over all years, the coefficient block the
least-squares estimates on the sample, and the covariance triangle
s^2 (X'X)^-1 of that fit.

NAMES.TXT: a class list of 30 invented students (columns 1-4 a number,
5-24 the surname, 25-44 the first name).

The output is fixed by the seed; run it again only to change the sample.
"""
import math
import os
import random
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST, LAST = 1963, 1999      # years held in the file
SAMPLE = (1965, 1999)         # the exam sample
SEED = 20070306

SURNAMES = [
    "ANDERSEN", "BAKKER", "CASTELLI", "DUBOIS", "EKSTROM", "FISCHER",
    "GARCIA LOPEZ", "HALVORSEN", "IVANOVA", "JANSSEN", "KOWALSKI", "LEHTONEN",
    "MORENO", "NOWAK", "OLSEN", "PAPADOPOULOS", "QUINTERO", "RASMUSSEN",
    "SANTOS", "TAMM", "UDOVIC", "VILLANUEVA", "WEBER", "XAVIER", "YILMAZ",
    "ZANETTI", "O'BRIEN", "DA SILVA", "MUELLER-THURGAU", "VAN DEN BROEK",
]
FIRSTNAMES = [
    "INGRID", "PIETER", "ALESSIA", "CAMILLE", "OSKAR", "LENA", "JAVIER",
    "SIGRID", "TATIANA", "WOUTER", "AGNIESZKA", "EERO", "LUCIA", "TOMASZ",
    "MADS", "ELENI", "ANDRES", "FREJA", "JOAO", "KADRI", "MILAN", "ROSA",
    "FELIX", "BEATRIZ", "EMRE", "GIACOMO", "SIOBHAN", "RAFAEL",
    "ANNA-LENA", "MAARTEN",
]


def cents(v):
    """A value held in integer cents, as text under F15.6."""
    return "%15.6f" % (v / 100)


def values_records(values, per_record):
    """Values (in cents) written per_record to a record, each F15.6."""
    return ["".join(cents(v) for v in values[i:i + per_record])
            for i in range(0, len(values), per_record)]


def series(first, last, name, values):
    return ["%5d%5d %-8s %1d" % (first, last, name, 0)] + values_records(values, 4)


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


# The real rate's path through the years (interpolated linearly between these).
RATE_PATH = [(1963, 2.0), (1968, 2.2), (1974, -1.4), (1977, -0.6), (1981, 5.5),
             (1984, 7.0), (1988, 4.6), (1993, 2.4), (1999, 3.6)]


def rate_path(year):
    for (y0, r0), (y1, r1) in zip(RATE_PATH, RATE_PATH[1:]):
        if y0 <= year <= y1:
            return r0 + (r1 - r0) * (year - y0) / (y1 - y0)
    raise ValueError(year)


def main():
    rng = random.Random(SEED)
    years = list(range(FIRST, LAST + 1))
    gnp, rate, noise, inv = [], [], [], []
    level = 1000.0
    for i, year in enumerate(years):
        # Trend growth of 2% with a cycle of about eight years and shocks.
        growth = 0.02 + 0.018 * math.sin(2 * math.pi * i / 8.3) + rng.gauss(0, 0.008)
        level = level * (1 + growth) if i else level
        gnp.append(round(level * 100))
        # The real rate: about 2% in the sixties, negative in the mid
        # seventies, high in the early eighties, moderate in the nineties,
        # with year-to-year noise, kept within -2..8.
        r = min(7.9, max(-1.9, rate_path(year) + rng.gauss(0, 0.6)))
        rate.append(round(r * 100))
        u = round(rng.gauss(0, 8) * 100)
        noise.append(u)
        # Cents: -10 + 0.125 GNP - 3 INT + u, rounded to whole cents.
        inv.append(round(100 * (-10 + 0.125 * gnp[-1] / 100 - 3 * rate[-1] / 100)) + u)
    assert all(v != -50 for v in noise), "a residual of -0.5 hides the equation from the probe"
    print("REALGNP %.2f..%.2f, REALINT %.2f..%.2f, REALINV %.2f..%.2f" % (
        min(gnp) / 100, max(gnp) / 100, min(rate) / 100, max(rate) / 100,
        min(inv) / 100, max(inv) / 100))

    lo, hi = SAMPLE[0] - FIRST, SAMPLE[1] - FIRST + 1
    rows = [(1, Fraction(g, 100), Fraction(r, 100)) for g, r in zip(gnp[lo:hi], rate[lo:hi])]
    b, s2, xtxinv = ols(rows, [Fraction(v, 100) for v in inv[lo:hi]])
    print("estimates on the sample:", ", ".join("%.4f" % float(v) for v in b),
          "s2=%.2f" % float(s2))

    n = LAST - FIRST + 1
    lines = [
        "KORVELAN-REGRE2 SAMPLE DATA: REAL INVESTMENT, REAL GNP, REAL INTEREST RATE",
        "37 INVENTED YEARS 1963-1999; REALINV = -10+0.125*REALGNP-3*REALINT+U",
        "0",
        # NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN
        "30 1 1 1 3 3 %d %d %d %d 0" % (FIRST, LAST, SAMPLE[0], SAMPLE[1]),
    ]
    lines += series(FIRST, LAST, "REALINV", inv)
    lines += series(FIRST, LAST, "CONSTANT", [100] * n)
    lines += series(FIRST, LAST, "REALGNP", gnp)
    lines += series(FIRST, LAST, "REALINT", rate)
    lines.append("%5d%5d" % (FIRST, LAST))
    lines += values_records(noise, 5)
    lines.append("%5d" % 3)
    lines.append("".join("%15.6f" % float(v) for v in b))
    for i in range(3):  # lower triangle of s^2 (X'X)^-1, row i on its own record
        lines.append("".join("%15.6f" % float(s2 * xtxinv[i][j]) for j in range(i + 1)))
    with open(os.path.join(HERE, "KORVELAN-REGRE2.DAT"), "w") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(HERE, "NAMES.TXT"), "w") as f:
        for k, (sur, first) in enumerate(zip(SURNAMES, FIRSTNAMES), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


if __name__ == "__main__":
    main()
