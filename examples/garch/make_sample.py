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
    fit = LeastSquares(rows, [Fraction(v, 1000) for v in output[lo:hi]])
    print("least squares on the sample:", ", ".join("%.4f" % float(v) for v in fit.b),
          "s2=%.2f" % float(fit.s2))

    records = series_records(FIRST, LAST, [("OUTPUT", output), ("CONST", [1000] * n),
                                           ("HOURS", hours), ("DUMMY", dummy)], unit=1000)
    records += residual_series(FIRST, LAST, noise, unit=1000)
    records += coefficient_block(fit.b) + covariance_triangle(fit.covariance())
    titles = ["KORVELAN-GARCH SAMPLE DATA: A PLANT'S WEEKLY OUTPUT, HOURS WORKED, SECOND SHIFT",
              "244 INVENTED WEEKS; OUTPUT = -7000+200*HOURS+2000*DUMMY+E, E GARCH(1,1)"]
    write_sample(__file__, "GARCH", titles,
                 control_line(nexo=3, ncoef=3, nfirst=FIRST, nlast=LAST, niniper=SAMPLE[0],
                              nfinper=SAMPLE[1], idyn=1),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
