#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-REGRE1 into this folder.

KORVELAN-REGRE1.DAT: 60 invented people, monthly INCOME with weekly HOURS,
AGE and years of education EDU, generated as

    INCOME = 900 + 5*HOURS + 2*AGE + 15*EDU + u,   u ~ N(0, 100^2),

all values with at most two decimals. The residual series holds u, the
coefficient block 900 5 2 15, and the covariance triangle s^2 (X'X)^-1 of the
least-squares fit on the sample.
"""
import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (LeastSquares, coefficient_block, control_line,  # noqa: E402
                        covariance_triangle, residual_series, series_records, write_sample)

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
    fit = LeastSquares(rows, [Fraction(v, 100) for v in income])
    print("estimates on the sample:", ", ".join("%.3f" % float(v) for v in fit.b),
          "s2=%.1f" % float(fit.s2))

    records = series_records(1, NPEOPLE, [("INCOME", income), ("CONSTANT", [100] * NPEOPLE),
                                          ("HOURS", [100 * v for v in hours]),
                                          ("AGE", [100 * v for v in age]),
                                          ("EDU", [100 * v for v in edu])], unit=100)
    records += residual_series(1, NPEOPLE, noise, unit=100)
    records += coefficient_block([90000, 500, 200, 1500], unit=100)
    records += covariance_triangle(fit.covariance())
    titles = ["KORVELAN-REGRE1 SAMPLE DATA: MONTHLY INCOME, WEEKLY HOURS, AGE, EDUCATION",
              "60 INVENTED PERSONS, CROSS-SECTION; INCOME = 900+5*HOURS+2*AGE+15*EDU+U"]
    write_sample(__file__, "REGRE1", titles,
                 control_line(nexo=4, ncoef=4, nfirst=1, nlast=NPEOPLE, niniper=1,
                              nfinper=NPEOPLE, idyn=0),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
