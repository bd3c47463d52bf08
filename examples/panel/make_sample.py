#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-PANEL into this folder.

KORVELAN-PANEL.DAT: a balanced panel of 28 invented manufacturing firms over
four years. Each firm is a block of four consecutive observations (firm 1 is
observations 1-4, firm 2 is 5-8, ...). The series are

    PRODUCT   value added, million euro
    CONSTANT  1 (the intercept)
    RESEARCH  research and development staff, full-time equivalents
    FUNDS     public research grants received, 10 000 euro
    DUMMYVAR  1 in a year the firm exported, else 0 (it changes within firms)

generated as

    PRODUCT = 20 + 2*RESEARCH + 1*FUNDS + 6*DUMMYVAR + u(i) + eps(i,t),
    u(i) ~ N(0, 7^2), eps(i,t) ~ N(0, 8^2),

every value with at most two decimals. The residual series holds
u(i) + eps(i,t), the coefficient block 20 2 1 6, and the covariance triangle
the GLS covariance (X' OMEGA^-1 X)^-1 at the generating variances.

NAMES.TXT: a class list of 30 invented students (columns 1-4 a number,
5-24 the surname, 25-44 the first name).

The output is fixed by the seed; run it again only to change the sample.
"""
import os
import random
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
NFIRMS = 28
T = 4
SEED = 18092006
B = (20, 2, 1, 6)
SU, SE = 49, 64  # variances of u(i) and eps(i,t)

SURNAMES = [
    "MUELLER", "SCHMIDT", "DUBOIS", "MARTIN", "JANSSEN", "DE VRIES", "NOWAK",
    "KOWALSKI", "GARCIA", "FERNANDEZ", "SILVA", "SANTOS", "LINDQVIST",
    "NIELSEN", "HANSEN", "KOVAC", "HORVAT", "PAPADOPOULOS", "O'BRIEN",
    "MURPHY", "RUSSO", "ESPOSITO", "LAMBERT", "PEETERS", "WAGNER", "BECKER",
    "NOVAK", "POPESCU", "VIRTANEN", "MC DONALD",
]
FIRSTNAMES = [
    "LENA", "JONAS", "CAMILLE", "HUGO", "SANNE", "DAAN", "ZOFIA", "JAKUB",
    "LUCIA", "PABLO", "BEATRIZ", "TIAGO", "ELSA", "MAGNUS", "IDA", "LUKA",
    "PETRA", "ELENI", "AOIFE", "CONOR", "GIULIA", "MARCO", "MANON", "LARS",
    "FRIEDA", "PAUL", "EVA", "ANDREI", "AINO", "ISLA",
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


def invert(m):
    """Exact inverse by Gauss-Jordan elimination."""
    k = len(m)
    a = [list(row) + [Fraction(int(i == j)) for j in range(k)] for i, row in enumerate(m)]
    for c in range(k):
        p = next(r for r in range(c, k) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [v / piv for v in a[c]]
        for r in range(k):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [row[k:] for row in a]


def gls_covariance(rows):
    """(X' OMEGA^-1 X)^-1 with OMEGA = SU*J + SE*I for every firm."""
    # OMEGA^-1 = (I - SU/(SE + T*SU) J) / SE
    w = Fraction(SU, SE + T * SU)
    xox = [[Fraction(0)] * 4 for _ in range(4)]
    for f in range(NFIRMS):
        firm = rows[T * f:T * f + T]
        sums = [sum(Fraction(r[j]) for r in firm) for j in range(4)]
        for i in range(4):
            for j in range(4):
                within = sum(Fraction(r[i]) * r[j] for r in firm)
                xox[i][j] += (within - w * sums[i] * sums[j]) / SE
    return invert(xox)


def main():
    rng = random.Random(SEED)
    research, funds, dummy, noise, product = [], [], [], [], []
    for _ in range(NFIRMS):
        size = rng.uniform(0.4, 1.6)           # the firm's scale
        exporter = rng.random()                # its leaning to export
        u = rng.gauss(0, SU ** 0.5)
        for _ in range(T):
            r = round(min(24, max(1, rng.gauss(9 * size, 2))) * 100)        # cents
            f = round(min(38, max(4, rng.gauss(20 * size, 5))) * 100)
            d = 1 if rng.random() < exporter else 0
            e = rng.gauss(0, SE ** 0.5)
            n = round((u + e) * 100)
            research.append(r)
            funds.append(f)
            dummy.append(d)
            noise.append(n)
            product.append(100 * B[0] + B[1] * r + B[2] * f + 100 * B[3] * d + n)
    assert min(product) > 0
    assert any(0 < sum(dummy[T * f:T * f + T]) < T for f in range(NFIRMS))

    nobs = NFIRMS * T
    rows = [(1, Fraction(r, 100), Fraction(f, 100), d)
            for r, f, d in zip(research, funds, dummy)]
    cov = gls_covariance(rows)

    lines = [
        "KORVELAN-PANEL SAMPLE DATA: 28 FIRMS OVER FOUR YEARS, ONE BLOCK OF FOUR PER FIRM",
        "PRODUCT = 20+2*RESEARCH+1*FUNDS+6*DUMMYVAR+U(I)+EPS(I,T)",
        "0",
        # NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN
        "30 1 1 1 4 4 1 %d 1 %d 0" % (nobs, nobs),
    ]
    lines += series(1, nobs, "PRODUCT", product)
    lines += series(1, nobs, "CONSTANT", [100] * nobs)
    lines += series(1, nobs, "RESEARCH", research)
    lines += series(1, nobs, "FUNDS", funds)
    lines += series(1, nobs, "DUMMYVAR", [100 * d for d in dummy])
    lines.append("%5d%5d" % (1, nobs))
    lines += values_records(noise, 5)
    lines.append("%5d" % 4)
    lines += values_records([100 * b for b in B], 5)
    for i in range(4):  # lower triangle, row i on its own record
        lines.append("".join("%15.6f" % float(cov[i][j]) for j in range(i + 1)))
    with open(os.path.join(HERE, "KORVELAN-PANEL.DAT"), "w") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(HERE, "NAMES.TXT"), "w") as f:
        for k, (sur, first) in enumerate(zip(SURNAMES, FIRSTNAMES), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


if __name__ == "__main__":
    main()
