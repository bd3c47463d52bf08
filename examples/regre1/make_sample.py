#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-REGRE1 into this folder.

KORVELAN-REGRE1.DAT: 60 invented people, monthly INCOME with weekly HOURS,
AGE and years of education EDU, generated as

    INCOME = 900 + 5*HOURS + 2*AGE + 15*EDU + u,   u ~ N(0, 100^2),

all values with at most two decimals. The residual series holds u, the
coefficient block 900 5 2 15, and the covariance triangle s^2 (X'X)^-1 of the
least-squares fit on the sample.

NAMES.TXT: a class list of 30 invented students (columns 1-4 a number,
5-24 the surname, 25-44 the first name).

The output is fixed by the seed; run it again only to change the sample.
"""
import os
import random
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
NPEOPLE = 60
SEED = 20240611

SURNAMES = [
    "ROSSI", "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO", "COLOMBO", "RICCI",
    "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI", "DE LUCA", "MANCINI",
    "COSTA", "GIORDANO", "RIZZO", "LOMBARDI", "MORETTI", "BARBIERI",
    "FONTANA", "SANTORO", "MARIANI", "RINALDI", "CARUSO", "FERRARA",
    "GALLI", "MARTINI", "LEONE", "VAN DER BERG",
]
FIRSTNAMES = [
    "GIULIA", "MARCO", "FRANCESCA", "LUCA", "CHIARA", "ANDREA", "SARA",
    "MATTEO", "ELENA", "DAVIDE", "MARTINA", "ALESSANDRO", "ANNA", "LORENZO",
    "SILVIA", "SIMONE", "VALENTINA", "FEDERICO", "PAOLA", "STEFANO",
    "ILARIA", "ROBERTO", "GIORGIA", "TOMMASO", "LAURA", "PIETRO", "ELISA",
    "NICOLA", "MARIA GRAZIA", "DANIELE",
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


def main():
    rng = random.Random(SEED)
    hours, age, edu, noise, income = [], [], [], [], []
    for _ in range(NPEOPLE):
        h = min(60, max(20, round(rng.gauss(40, 9))))
        a = rng.randint(20, 65)
        e = min(20, max(8, round(rng.gauss(13, 3))))
        u = round(rng.gauss(0, 100) * 100)  # cents
        hours.append(h)
        age.append(a)
        edu.append(e)
        noise.append(u)
        income.append(100 * (900 + 5 * h + 2 * a + 15 * e) + u)
    assert min(income) >= 200 * 100

    rows = [(1, h, a, e) for h, a, e in zip(hours, age, edu)]
    b, s2, inv = ols(rows, [Fraction(v, 100) for v in income])
    print("estimates on the sample:", ", ".join("%.3f" % float(v) for v in b),
          "s2=%.1f" % float(s2))

    lines = [
        "KORVELAN-REGRE1 SAMPLE DATA: MONTHLY INCOME, WEEKLY HOURS, AGE, EDUCATION",
        "60 INVENTED PERSONS, CROSS-SECTION; INCOME = 900+5*HOURS+2*AGE+15*EDU+U",
        "0",
        # NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN
        "30 1 1 1 4 4 1 %d 1 %d 0" % (NPEOPLE, NPEOPLE),
    ]
    lines += series(1, NPEOPLE, "INCOME", income)
    lines += series(1, NPEOPLE, "CONSTANT", [100] * NPEOPLE)
    lines += series(1, NPEOPLE, "HOURS", [100 * v for v in hours])
    lines += series(1, NPEOPLE, "AGE", [100 * v for v in age])
    lines += series(1, NPEOPLE, "EDU", [100 * v for v in edu])
    lines.append("%5d%5d" % (1, NPEOPLE))
    lines += values_records(noise, 5)
    lines.append("%5d" % 4)
    lines += values_records([90000, 500, 200, 1500], 5)
    for i in range(4):  # lower triangle of s^2 (X'X)^-1, row i on its own record
        lines.append("".join("%15.6f" % float(s2 * inv[i][j]) for j in range(i + 1)))
    with open(os.path.join(HERE, "KORVELAN-REGRE1.DAT"), "w") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(HERE, "NAMES.TXT"), "w") as f:
        for k, (sur, first) in enumerate(zip(SURNAMES, FIRSTNAMES), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


if __name__ == "__main__":
    main()
