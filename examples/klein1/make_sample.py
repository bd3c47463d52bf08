#!/usr/bin/env python3
"""Writes the sample inputs of KORVELAN-KLEIN1 into this folder.

KORVELAN-KLEIN1.DAT holds Klein's model I data for the United States,
1920-1941 (klein-model-i.csv beside this script: L. R. Klein, Economic
Fluctuations in the United States 1921-1941, 1950; billions of 1934 dollars),
with the two exogenous series the data lack invented:

    F   financing conditions of investment, about 3 to 7,
    Sc  a consumer-sentiment index, about 45 to 70 (on this scale far
        fewer generated data sets leave the plausible range than with an
        index near 20, and a class is made several times faster),

both positive in every year (the nonlinear consumption equations take the
logarithm of Sc). The series, in the order the program reads them:

    endogenous  C, I, Wp, X, P, K (end of year), W = Wp + Wg, LOGC = ln C
    exogenous   CONST (ones), Wg, T, A (year - 1931), G, F, Sc

The observed range is 1920-1941. The control line asks for a data period
1920-1983 and a sample 1921-1981: the program extends the series over it and
generates every student's data there (each student's sample starts 30 to 39
years after 1921, so it holds 22 to 31 years), and it needs two years after
the sample for its forecasts. The residual series hold the least-squares
residuals of the three equations of the pure Klein-I model on 1921-1941, and
the coefficient blocks their estimates (the slots outside the pure model 0).
The four option records: the nonlinear exercises on (0), round OLS
estimates (1), random extra regressors (0), AR(1) coefficient of the
simulated disturbances 0.4 (an estimated rho below 0.8 times it redoes a
student: at 0.5 the small samples' estimates fall short of 0.4 in four
attempts of ten that get this far, and a class takes half as long again).
"""
import csv
import math
import os
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.dont_write_bytecode = True
from samplefile import (LeastSquares, coefficient_block, control_line,  # noqa: E402
                        residual_series, series_records, write_sample)

FIRST, LAST = 1920, 1941          # observed years
NFIRST, NLAST = 1920, 1983        # data period of the control line
NINIPER, NFINPER = 1921, 1981     # sample of the control line
OPTIONS = ["0", "1", "0", "0.4"]  # NONLSKIP, IESTRND, KLONLY, RHOSIMUL

SURNAMES = [
    "KOWALSKI", "NOWAK", "MUELLER", "SCHMIDT", "DUBOIS", "MARTIN", "GARCIA",
    "FERNANDEZ", "JANSEN", "DE VRIES", "NIELSEN", "HANSEN", "LINDQVIST",
    "KORHONEN", "PAPADOPOULOS", "RUSSO", "SILVA", "COSTA", "O'BRIEN", "MURPHY",
    "NAGY", "HORVATH", "NOVAK", "POPESCU", "IVANOVA", "PETROV", "WALSH",
    "VAN DEN BROEK", "ANDERSEN", "LEHTONEN",
]
FIRSTNAMES = [
    "ANNA", "PIOTR", "LENA", "JONAS", "CAMILLE", "LOUIS", "LUCIA", "PABLO",
    "SANNE", "DAAN", "FREJA", "MAGNUS", "ELSA", "AINO", "ELENI", "MATTEO",
    "INES", "TIAGO", "SIOBHAN", "CIARAN", "REKA", "BENCE", "TEREZA", "ANDREI",
    "MARIA", "DMITRI", "NIAMH", "LOTTE", "KAREN", "MIKKO",
]


def read_klein():
    with open(os.path.join(HERE, "klein-model-i.csv")) as f:
        rows = list(csv.DictReader(f))
    data = {}
    for r in rows:
        year = int(r["year"])
        data[year] = {k: Fraction(v) for k, v in r.items() if k != "year"}
    assert sorted(data) == list(range(FIRST, LAST + 1))
    return data


def invented(year):
    """F and Sc of a year, with one decimal, positive."""
    s = year - FIRST
    f = round(4.2 + 0.08 * s + 1.1 * math.sin(0.9 * s), 1)
    sc = round(48.0 + 0.75 * s + 6.0 * math.cos(0.6 * s), 1)
    assert f > 0 and sc > 0
    return Fraction(str(f)), Fraction(str(sc))


def main():
    d = read_klein()
    years = list(range(FIRST, LAST + 1))
    for y in years:  # the identities hold in the data
        r = d[y]
        assert r["X"] == r["C"] + r["I"] + r["G"]
        assert r["P"] == r["X"] - r["T"] - r["Wp"]
        assert r["K"] == r["Klag"] + r["I"]
        assert y == FIRST or r["Klag"] == d[y - 1]["K"]
    W = {y: d[y]["Wp"] + d[y]["Wg"] for y in years}
    F = {y: invented(y)[0] for y in years}
    Sc = {y: invented(y)[1] for y in years}

    # The pure Klein-I model by least squares on 1921-1941.
    sample = years[1:]
    equations = [
        ([(1, d[y]["P"], d[y - 1]["P"], W[y]) for y in sample], [d[y]["C"] for y in sample]),
        ([(1, d[y]["P"], d[y - 1]["P"], d[y]["Klag"]) for y in sample], [d[y]["I"] for y in sample]),
        ([(1, d[y]["X"], d[y - 1]["X"], d[y]["A"]) for y in sample], [d[y]["Wp"] for y in sample]),
    ]
    blocks, residuals = [], []
    for rows, y in equations:
        fit = LeastSquares([tuple(Fraction(v) for v in r) for r in rows], y)
        blocks.append([round(float(v), 6) for v in fit.b] + [0.0] * 4)
        residuals.append(fit.e)
        print("estimates:", ", ".join("%.3f" % float(v) for v in fit.b))
    for e in residuals:
        for v in e:  # the program's probes move a disturbance by 2u+1 and 0.1u+0.001
            assert round(float(v), 6) not in (-0.5, -0.01)

    columns = [(name, [d[y][name] for y in years]) for name in ("C", "I", "Wp", "X", "P", "K")]
    columns += [("W", [W[y] for y in years]),
                ("LOGC", [math.log(d[y]["C"]) for y in years], 1, 1),
                ("CONST", [1] * len(years))]
    columns += [(name, [d[y][name] for y in years]) for name in ("Wg", "T", "A", "G")]
    columns += [("F", [F[y] for y in years]), ("Sc", [Sc[y] for y in years])]
    records = series_records(FIRST, LAST, columns)
    for e in residuals:
        records += residual_series(sample[0], sample[-1], e)
    for b in blocks:
        records += coefficient_block(b)
    titles = ["KORVELAN-KLEIN1 SAMPLE DATA: KLEIN'S MODEL I, UNITED STATES 1920-1941",
              "BILLIONS OF 1934 DOLLARS (KLEIN 1950); F AND SC INVENTED"]
    write_sample(__file__, "KLEIN1", titles,
                 control_line(nend=8, nstoc=3, nexo=7, ncoef=24, nfirst=NFIRST, nlast=NLAST,
                              niniper=NINIPER, nfinper=NFINPER, idyn=0),
                 records + OPTIONS, SURNAMES, FIRSTNAMES)


if __name__ == "__main__":
    main()
