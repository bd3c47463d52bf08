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
"""
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (LeastSquares, coefficient_block, control_line,  # noqa: E402
                        covariance_triangle, residual_series, series_records, write_sample)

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
    fit = LeastSquares(rows, [Fraction(v, 100) for v in inv[lo:hi]])
    print("estimates on the sample:", ", ".join("%.4f" % float(v) for v in fit.b),
          "s2=%.2f" % float(fit.s2))

    n = LAST - FIRST + 1
    records = series_records(FIRST, LAST, [("REALINV", inv), ("CONSTANT", [100] * n),
                                           ("REALGNP", gnp), ("REALINT", rate)], unit=100)
    records += residual_series(FIRST, LAST, noise, unit=100)
    records += coefficient_block(fit.b) + covariance_triangle(fit.covariance())
    titles = ["KORVELAN-REGRE2 SAMPLE DATA: REAL INVESTMENT, REAL GNP, REAL INTEREST RATE",
              "37 INVENTED YEARS 1963-1999; REALINV = -10+0.125*REALGNP-3*REALINT+U"]
    write_sample(__file__, "REGRE2", titles,
                 control_line(nexo=3, ncoef=3, nfirst=FIRST, nlast=LAST, niniper=SAMPLE[0],
                              nfinper=SAMPLE[1], idyn=0),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
