"""The records of a KORVELAN data file and class list, for the sample scripts.

Every examples/<name>/make_sample.py makes its own data; this module only
writes them the way the programs read them:

- a value under F15.6; values held in integer units (hundredths, thousandths,
  ...) are given with their unit and divided exactly before printing;
- a series: the header "(2I5,1X,A8,1X,I1)", then its values four to a record;
- a residual series: the header "(2I5)", then its values five to a record;
- a coefficient block: the count "(I5)", then its values five to a record;
- the covariance triangle: row i of the lower triangle on a record of its own;
- the class list NAMES.TXT of 30 invented students: a number, the surname in
  columns 5-24, the first name in columns 25-44.

write_sample puts a script's data file and class list beside the script. The
output is fixed by each script's seed or data; run a script again only to
change its sample.

LeastSquares is least squares in exact fractions, for the estimates the
scripts print and write into the files.
"""
import os
from fractions import Fraction


def f15(value, unit=1):
    """A value (in integer units of 1/unit when unit > 1) as text under F15.6."""
    return "%15.6f" % float(value / unit)


def values_records(values, per_record, unit=1):
    """Values written per_record to a record, each F15.6."""
    return ["".join(f15(v, unit) for v in values[i:i + per_record])
            for i in range(0, len(values), per_record)]


def series(first, last, name, values, unit=1, flag=0):
    """An endogenous or exogenous series: its header, then four values a record."""
    return ["%5d%5d %-8s %1d" % (first, last, name, flag)] + values_records(values, 4, unit)


def series_records(first, last, columns, unit=1):
    """Series over the same periods, one after another. columns holds
    (name, values) pairs; (name, values, unit) or (name, values, unit, flag)
    where a series has a unit or flag of its own."""
    lines = []
    for name, values, *own in columns:
        own_unit = own[0] if own else unit
        flag = own[1] if len(own) > 1 else 0
        lines += series(first, last, name, values, own_unit, flag)
    return lines


def residual_series(first, last, values, unit=1):
    """A residual series: the periods it covers, then five values a record."""
    return ["%5d%5d" % (first, last)] + values_records(values, 5, unit)


def coefficient_block(values, unit=1):
    """A coefficient block: the count, then five values a record."""
    return ["%5d" % len(values)] + values_records(values, 5, unit)


def covariance_triangle(matrix):
    """The lower triangle of a square matrix, row i on a record of its own."""
    return ["".join(f15(matrix[i][j]) for j in range(i + 1)) for i in range(len(matrix))]


def control_line(nexo, ncoef, nfirst, nlast, niniper, nfinper, idyn,
                 nend=1, nstoc=1, nstud=30, nrepbl=1):
    """The fourth record: the run's counts and periods, separated by blanks.
    Unless told otherwise: 30 students, one block, one endogenous and one
    stochastic equation."""
    return " ".join(str(v) for v in (nstud, nrepbl, nend, nstoc, nexo, ncoef,
                                     nfirst, nlast, niniper, nfinper, idyn))


def write_records(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_class_list(path, surnames, firstnames):
    """NAMES.TXT: columns 1-4 a number, 5-24 the surname, 25-44 the first name."""
    with open(path, "w") as f:
        for k, (sur, first) in enumerate(zip(surnames, firstnames), start=1):
            f.write(("%3d %-20s%-20s" % (k, sur, first)).rstrip() + "\n")


def write_sample(script, program, titles, control, records, surnames, firstnames):
    """KORVELAN-<program>.DAT beside the script: the two title records, the
    record "0", the control line, then the records; and the class list."""
    folder = os.path.dirname(os.path.abspath(script))
    write_records(os.path.join(folder, "KORVELAN-%s.DAT" % program),
                  list(titles) + ["0", control] + list(records))
    write_class_list(os.path.join(folder, "NAMES.TXT"), surnames, firstnames)


def exact_inverse(m):
    """The inverse of a square matrix by Gauss-Jordan elimination in fractions."""
    k = len(m)
    a = [[Fraction(v) for v in row] + [Fraction(int(i == j)) for j in range(k)]
         for i, row in enumerate(m)]
    for c in range(k):
        p = next(r for r in range(c, k) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        piv = a[c][c]
        a[c] = [v / piv for v in a[c]]
        for r in range(k):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [v - f * w for v, w in zip(a[r], a[c])]
    return [row[k:] for row in a]


class LeastSquares:
    """Exact least squares of y on the rows: the coefficients b, the
    residuals e, the residual variance s2 = e'e / (n - k) and (X'X)^-1."""

    def __init__(self, rows, y):
        k = len(rows[0])
        xtx = [[sum(Fraction(r[i]) * r[j] for r in rows) for j in range(k)] for i in range(k)]
        self.xtxinv = exact_inverse(xtx)
        xty = [sum(Fraction(r[i]) * v for r, v in zip(rows, y)) for i in range(k)]
        self.b = [sum(self.xtxinv[i][j] * xty[j] for j in range(k)) for i in range(k)]
        self.e = [v - sum(bi * xi for bi, xi in zip(self.b, r)) for r, v in zip(rows, y)]
        self.s2 = sum(v * v for v in self.e) / (len(y) - k)

    def covariance(self):
        """s2 (X'X)^-1."""
        return [[self.s2 * v for v in row] for row in self.xtxinv]
