#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-REGRE3 into this folder.

KORVELAN-REGRE3.DAT: 60 invented years, 1950-2009, of an economy's real
private consumption C and real disposable income Y (billions at constant
prices, six decimals as the exam prints them). Income grows about 3.5% a year
in the fifties and sixties and about 2% later, with a business cycle and
recessions in 1958, 1975, 1982, 1991 and 2009; consumption follows the
dynamic consumption function

    C(t) = 25 + 0.3*Y(t) + 0.6*C(t-1) + u(t),   u ~ N(0, 15^2),

so it stays near three quarters of income (the long-run propensity is 0.75).
The file's consumption is what the pass without students estimates and
gives every student the consumption of the period before the sample; each
student's consumption is generated afresh from the income series.

The sample used for the exams is 1952-2009 (58 years): every student's sample
drops up to 9 more years at its start and keeps at least 49, and the year
before the sample is printed as the first lag. The residual series holds u,
the coefficient block the least-squares estimates on the sample. The record
after the coefficients is the option DOFSW: T divides every estimated
variance by n - 3, F by n.
"""
import math
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (LeastSquares, coefficient_block, control_line,  # noqa: E402
                        residual_series, series_records, write_sample)

FIRST, LAST = 1950, 2009      # years held in the file
SAMPLE = (1952, 2009)         # the exam sample
SEED = 1
DOFSW = "T"

SURNAMES = [
    "ACKERMANN", "BERGSTROM", "CARDOSO", "DELACROIX", "ESPOSITO", "FAGERLUND",
    "GONZALEZ RUIZ", "HOFFMANN", "ILIESCU", "JOHANSSON", "KRAUSE", "LINDQVIST",
    "MARTINELLI", "NIEMINEN", "OKONKWO", "PETROVA", "QUIROGA", "RICHTER",
    "SOARES", "TUOMINEN", "URBANEK", "VASQUEZ", "WOJCIK", "XENAKIS", "YAMADA",
    "ZIMMERMANN", "O'SULLIVAN", "DE VRIES", "SCHMIDT-OSTEN", "VAN DER MEER",
]
FIRSTNAMES = [
    "MARTA", "NILS", "BEATRIZ", "ETIENNE", "CHIARA", "HENRIK", "PABLO", "GRETA",
    "IOANA", "ASTRID", "JONAS", "LINNEA", "MATTEO", "AINO", "CHIDI", "VERA",
    "SEBASTIAN", "KLARA", "TIAGO", "VEIKKO", "ZUZANA", "CARMEN", "PIOTR",
    "NIKOS", "HARUKI", "LUISA", "AOIFE", "SANDER", "JULIA-MARIE", "THIJS",
]

RECESSIONS = {1958: -0.025, 1975: -0.03, 1982: -0.025, 1991: -0.02, 2009: -0.04}


def main():
    rng = random.Random(SEED)
    years = list(range(FIRST, LAST + 1))
    income, consumption, noise = [], [], []
    level = 600.0
    cons = 0.75 * level
    for i, year in enumerate(years):
        if i:
            trend = 0.035 if year < 1973 else 0.02
            growth = trend + 0.012 * math.sin(2 * math.pi * i / 7.5) + rng.gauss(0, 0.008)
            growth += RECESSIONS.get(year, 0.0)
            level *= 1 + growth
        y = round(level * 1000000)
        u = round(rng.gauss(0, 15) * 1000000)
        # C = 25 + 0.3 Y + 0.6 C(-1) + u, in millionths.
        c = round(25 * 1000000 + 0.3 * y + 0.6 * cons * 1000000) + u if i else round(cons * 1000000)
        income.append(y)
        consumption.append(c)
        noise.append(u if i else 0)
        cons = c / 1000000
    print("Y %.1f..%.1f, C %.1f..%.1f, C/Y %.3f..%.3f" % (
        min(income) / 1e6, max(income) / 1e6, min(consumption) / 1e6, max(consumption) / 1e6,
        min(c / y for c, y in zip(consumption, income)),
        max(c / y for c, y in zip(consumption, income))))

    lo, hi = SAMPLE[0] - FIRST, SAMPLE[1] - FIRST + 1
    rows = [(1, Fraction(income[t], 1000000), Fraction(consumption[t - 1], 1000000))
            for t in range(lo, hi)]
    b = LeastSquares(rows, [Fraction(consumption[t], 1000000) for t in range(lo, hi)]).b
    print("estimates on the sample:", ", ".join("%.4f" % float(v) for v in b))

    n = LAST - FIRST + 1
    records = series_records(FIRST, LAST, [("CONSUMPT", consumption),
                                           ("CONSTANT", [1000000] * n), ("INCOME", income)],
                             unit=1000000)
    records += residual_series(FIRST, LAST, noise, unit=1000000)
    records += coefficient_block(b) + [DOFSW]
    titles = ["KORVELAN-REGRE3 SAMPLE DATA: REAL CONSUMPTION AND DISPOSABLE INCOME",
              "60 INVENTED YEARS 1950-2009; C = 25+0.3*Y+0.6*C(-1)+U"]
    write_sample(__file__, "REGRE3", titles,
                 control_line(nexo=2, ncoef=3, nfirst=FIRST, nlast=LAST, niniper=SAMPLE[0],
                              nfinper=SAMPLE[1], idyn=0),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
