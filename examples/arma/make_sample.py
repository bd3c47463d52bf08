#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-ARMA into this folder.

KORVELAN-ARMA builds every exam series from random shocks: its data file only
frames the run. The file still has every part the frame reads:

- the control line: 30 students, one endogenous series, one residual series,
  no exogenous series, one coefficient, periods 1..200, all of them the sample;
- the endogenous series Y: 200 periods of an invented AR(1) process
  Y = 100 + 0.5 Y(-1) + u, u ~ N(0, 10^2), with two decimals (not used by the
  exams, but a series the frame can extend);
- the residual series: u (the set-up's check that the disturbance enters the
  model evaluates it at period 1);
- one coefficient block: the constant 100;
- the covariance triangle: one value.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.dont_write_bytecode = True
from samplefile import (coefficient_block, control_line,  # noqa: E402
                        covariance_triangle, residual_series, series, write_sample)

NPERIODS = 200
SEED = 20100706

SURNAMES = [
    "AALTONEN", "BERGSTROM", "CASTELLANOS", "DUBOIS", "EKWUEME", "FISCHER",
    "GALLAGHER", "HAKKINEN", "IVANOVA", "JANSSEN", "KOWALSKA", "LINDQVIST",
    "MORENO", "NAKAMURA", "OKONKWO", "PETROVIC", "QUINTANA", "RASMUSSEN",
    "SCHMIDT", "TANAKA", "UDOKA", "VASQUEZ", "WOJCIK", "XAVIER", "YILMAZ",
    "ZANETTI", "O'BRIEN", "DE SOUSA", "VAN DER MEER", "MULLER-LANG",
]
FIRSTNAMES = [
    "AINO", "ERIK", "LUCIA", "CAMILLE", "CHIDI", "LENA", "SEAN", "MIKA",
    "OLGA", "SANNE", "ZOFIA", "ASTRID", "PABLO", "HARUKI", "NGOZI", "DUSAN",
    "ROSA", "METTE", "JONAS", "YUKI", "AMARA", "DIEGO", "PIOTR", "INES",
    "EMRE", "GIADA", "NIAMH", "JOAO", "FLEUR", "ANNA LENA",
]


def main():
    rng = random.Random(SEED)
    y, u = [], []
    level = 200.0 * 100  # hundredths: the process mean
    for _ in range(NPERIODS):
        e = round(rng.gauss(0, 10) * 100)
        level = round(100 * 100 + 0.5 * level) + e
        u.append(e)
        y.append(level)

    records = (series(1, NPERIODS, "Y", y, unit=100) + residual_series(1, NPERIODS, u, unit=100)
               + coefficient_block([100 * 100], unit=100) + covariance_triangle([[1.0]]))
    titles = ["KORVELAN-ARMA SAMPLE DATA: THE EXAMS' SERIES ARE BUILT FROM RANDOM SHOCKS",
              "200 PERIODS; Y = 100 + 0.5*Y(-1) + U IS AN INVENTED SERIES, NOT USED"]
    write_sample(__file__, "ARMA", titles,
                 control_line(nexo=0, ncoef=1, nfirst=1, nlast=NPERIODS, niniper=1,
                              nfinper=NPERIODS, idyn=1),
                 records, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
