#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-LOGIT into this folder.

KORVELAN-LOGIT.DAT: 150 invented firms and whether each renewed its
maintenance contract last year (Y = 1) or not (Y = 0), with

    REV     yearly revenue, millions (one decimal),
    WAIT    average wait for a repair, days (one decimal),
    RELIAB  reliability score of the firm's machines (two decimals),

the outcome drawn from the logit model

    logit prob(Y = 1) = -4 + 0.5*REV + 0.4*WAIT + 0.8*RELIAB,

as Y = 1 when the index plus a logistic disturbance u is positive. The
residual series holds u (six decimals), the coefficient block -4 0.5 0.4 0.8,
and the covariance triangle the inverse information matrix of the
maximum-likelihood fit on the sample.

REV and WAIT are printed on the exam paper with one decimal and never
rounded by the program, so they have exactly one decimal here; RELIAB is
recomputed for every student.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (coefficient_block, control_line,  # noqa: E402
                        covariance_triangle, residual_series, series_records, write_sample)

NFIRMS = 150
SEED = 20140219
BETA = (-4.0, 0.5, 0.4, 0.8)

SURNAMES = [
    "WEBER", "JANSSEN", "NOVAK", "LINDQVIST", "MORENO", "KOWALSKI", "DUBOIS",
    "HOFFMANN", "PAPADOPOULOS", "SILVA", "O'BRIEN", "VAN DAMME", "NIELSEN",
    "HORVATH", "FISCHER", "COSTA", "MEYER", "BERG", "MARTIN", "KRAUSE",
    "ROSSI", "EKSTROM", "LAMBERT", "VOGEL", "PETROV", "GARCIA LOPEZ",
    "SCHMIDT", "DE JONG", "KAUFMANN", "ALMEIDA",
]
FIRSTNAMES = [
    "ANNA", "PIETER", "JANA", "ERIK", "LUCIA", "TOMASZ", "CAMILLE", "JONAS",
    "ELENI", "RAFAEL", "SIOBHAN", "LIES", "MADS", "ESZTER", "LENA", "JOAO",
    "FELIX", "INGRID", "CLAIRE", "PAUL", "MARTA", "OSKAR", "JULIE", "SOPHIE",
    "IVAN", "CARMEN", "KATRIN", "DAAN", "MIRIAM", "TIAGO",
]


def invert(a):
    """Inverse of a small square matrix by Gauss-Jordan with partial pivoting."""
    k = len(a)
    m = [list(row) + [float(i == j) for j in range(k)] for i, row in enumerate(a)]
    for c in range(k):
        p = max(range(c, k), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        piv = m[c][c]
        m[c] = [v / piv for v in m[c]]
        for r in range(k):
            if r != c:
                f = m[r][c]
                m[r] = [v - f * w for v, w in zip(m[r], m[c])]
    return [row[k:] for row in m]


def logit_ml(rows, y):
    """Newton's method for the logit likelihood: estimates and inverse information."""
    k = len(rows[0])
    b = [0.0] * k
    for _ in range(100):
        g = [0.0] * k
        h = [[0.0] * k for _ in range(k)]
        for x, yy in zip(rows, y):
            p = 1 / (1 + math.exp(-sum(bi * xi for bi, xi in zip(b, x))))
            for i in range(k):
                g[i] += (yy - p) * x[i]
                for j in range(k):
                    h[i][j] += p * (1 - p) * x[i] * x[j]
        inv = invert(h)
        step = [sum(inv[i][j] * g[j] for j in range(k)) for i in range(k)]
        b = [bi + si for bi, si in zip(b, step)]
        if max(abs(s) for s in step) < 1e-12:
            break
    return b, inv


def main():
    rng = random.Random(SEED)
    rev, wait, reliab, noise, y = [], [], [], [], []
    for _ in range(NFIRMS):
        r = min(75, max(5, round(rng.gauss(35, 15))))      # tenths of a million
        w = min(60, max(2, round(rng.gauss(25, 12))))      # tenths of a day
        q = min(500, max(0, round(rng.gauss(200, 100))))   # hundredths of a point
        v = rng.random()
        u = round(math.log(v / (1 - v)), 6)                # logistic disturbance
        index = BETA[0] + BETA[1] * r / 10 + BETA[2] * w / 10 + BETA[3] * q / 100
        rev.append(r)
        wait.append(w)
        reliab.append(q)
        noise.append(u)
        y.append(1 if index + u > 0 else 0)

    rows = [(1.0, r / 10, w / 10, q / 100) for r, w, q in zip(rev, wait, reliab)]
    b, cov = logit_ml(rows, y)
    print("renewals: %d of %d; estimates on the sample: %s" %
          (sum(y), NFIRMS, ", ".join("%.3f" % v for v in b)))

    records = series_records(1, NFIRMS, [("Y", y), ("CONST", [1] * NFIRMS), ("REV", rev, 10),
                                         ("WAIT", wait, 10), ("RELIAB", reliab, 100)])
    records += residual_series(1, NFIRMS, noise)
    records += coefficient_block(BETA) + covariance_triangle(cov)  # the inverse information
    titles = ["KORVELAN-LOGIT SAMPLE DATA: RENEWAL OF A MAINTENANCE CONTRACT (Y=1), 150 FIRMS",
              "REVENUE (MILLIONS), AVERAGE WAIT FOR A REPAIR (DAYS), RELIABILITY SCORE"]
    write_sample(__file__, "LOGIT", titles,
                 control_line(nexo=4, ncoef=4, nfirst=1, nlast=NFIRMS, niniper=1, nfinper=NFIRMS,
                              idyn=0),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
