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
"""
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (coefficient_block, control_line,  # noqa: E402
                        covariance_triangle, exact_inverse, residual_series, series_records,
                        write_sample)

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
    return exact_inverse(xox)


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

    records = series_records(1, nobs, [("PRODUCT", product), ("CONSTANT", [100] * nobs),
                                       ("RESEARCH", research), ("FUNDS", funds),
                                       ("DUMMYVAR", [100 * d for d in dummy])], unit=100)
    records += residual_series(1, nobs, noise, unit=100)
    records += coefficient_block([100 * b for b in B], unit=100) + covariance_triangle(cov)
    titles = ["KORVELAN-PANEL SAMPLE DATA: 28 FIRMS OVER FOUR YEARS, ONE BLOCK OF FOUR PER FIRM",
              "PRODUCT = 20+2*RESEARCH+1*FUNDS+6*DUMMYVAR+U(I)+EPS(I,T)"]
    write_sample(__file__, "PANEL", titles,
                 control_line(nexo=4, ncoef=4, nfirst=1, nlast=nobs, niniper=1, nfinper=nobs,
                              idyn=0),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
