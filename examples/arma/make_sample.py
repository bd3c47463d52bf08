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

NAMES.TXT: a class list of 30 invented students (columns 1-4 a number,
5-24 the surname, 25-44 the first name).

The output is fixed by the seed; run it again only to change the sample.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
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


def values_records(values, per_record):
    """Values (in hundredths) written per_record to a record, each F15.6."""
    return ["".join("%15.6f" % (v / 100) for v in values[i:i + per_record])
            for i in range(0, len(values), per_record)]


def main():
    rng = random.Random(SEED)
    y, u = [], []
    level = 200.0 * 100  # hundredths: the process mean
    for _ in range(NPERIODS):
        e = round(rng.gauss(0, 10) * 100)
        level = round(100 * 100 + 0.5 * level) + e
        u.append(e)
        y.append(level)

    lines = [
        "KORVELAN-ARMA SAMPLE DATA: THE EXAMS' SERIES ARE BUILT FROM RANDOM SHOCKS",
        "200 PERIODS; Y = 100 + 0.5*Y(-1) + U IS AN INVENTED SERIES, NOT USED",
        "0",
        # NSTUD NREPBL NEND NSTOC NEXO NCOEF NFIRST NLAST NINIPER NFINPER IDYN
        "30 1 1 1 0 1 1 %d 1 %d 1" % (NPERIODS, NPERIODS),
    ]
    lines.append("%5d%5d %-8s %1d" % (1, NPERIODS, "Y", 0))
    lines += values_records(y, 4)
    lines.append("%5d%5d" % (1, NPERIODS))
    lines += values_records(u, 5)
    lines.append("%5d" % 1)
    lines += values_records([100 * 100], 5)
    lines.append("%15.6f" % 1.0)
    with open(os.path.join(HERE, "KORVELAN-ARMA.DAT"), "w") as f:
        f.write("\n".join(lines) + "\n")

    with open(os.path.join(HERE, "NAMES.TXT"), "w") as f:
        for k, (sur, first) in enumerate(zip(SURNAMES, FIRSTNAMES), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


if __name__ == "__main__":
    main()
