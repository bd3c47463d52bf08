#!/usr/bin/env python3
"""Re-fits every printed table of a finished class from many starts and over
the whole admissible region, with code of its own, and counts the keys that
another optimum beats by more than rounding noise.

Usage: scripts/optimum-check.py <regre3|panel|logit|arma> <run folder> [jobs]

The run folder holds the EXAMnnn.TXT files and EXAMOUT.TEX of one run (for
example a class of 300 kept by KEEP=1 scripts/bench.sh <program>).
  regre3  the restricted fit b2 = b3 - b3^2: the profile of the sum of squares
          in b3 is a quartic; its minima are found exactly and Gauss-Newton is
          run from the starts a package would use.
  panel   random effects by maximum likelihood: the likelihood profiled in the
          variance ratio se/(se + 4 su) over its whole range (0, 1].
  logit   the likelihood is concave: Newton from several starts, and the
          smallest eigenvalue of the information matrix.
  arma    conditional least squares of MA(1), MA(2) and ARMA(1,1): the constant
          (and the AR coefficient) concentrated out, the MA coefficients over a
          grid of the invertible region, then refined; the drawn model's key
          and the BIC comparison with the other four models.
"""
import math
import os
import re
import sys
from multiprocessing import Pool

REL = 1e-8  # a key is beaten when another optimum is better by more than this (relative)


def exams(folder):
    return sorted(f for f in os.listdir(folder) if re.fullmatch(r"EXAM\d{3}\.TXT", f))


def rows_after(path, head):
    out, on = [], False
    for line in open(path):
        if on and line.strip():
            out.append([float(v) for v in line.split()])
        elif line.startswith(head):
            on = True
    return out


def blocks(folder):
    """The solution blocks: number -> list of the block's records."""
    res, cur = {}, None
    for line in open(os.path.join(folder, "EXAMOUT.TEX")):
        m = re.match(r"^ (\d{3}) ", line)
        if m:
            cur = int(m.group(1))
            res[cur] = [line]
        elif cur is not None:
            res[cur].append(line)
    return res


def each_exam(folder, head):
    """(file name, printed rows, solution block as one text) of every exam."""
    bl = blocks(folder)
    for name in exams(folder):
        yield name, rows_after(os.path.join(folder, name), head), "".join(bl[int(name[4:7])])


def num(s):
    return float(s) if "*" not in s else float("nan")


def solve(a, b):
    """Gauss-Jordan with partial pivoting on a small system."""
    n = len(b)
    m = [list(a[i]) + [b[i]] for i in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        if m[p][c] == 0:
            return None
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def golden(f, lo, hi, it=100):
    g = (math.sqrt(5) - 1) / 2
    a, b = lo, hi
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = f(c), f(d)
    for _ in range(it):
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = f(c)
        else:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = f(d)
    x = (a + b) / 2
    return x, f(x)


def grid_minima(xs, fs):
    """Indices of the local minima of a sampled curve (ends included)."""
    out = []
    for i in range(len(xs)):
        l = fs[i - 1] if i > 0 else math.inf
        r = fs[i + 1] if i + 1 < len(xs) else math.inf
        if fs[i] <= l and fs[i] <= r and fs[i] < math.inf:
            out.append(i)
    return out


def minima_1d(f, lo, hi, steps):
    xs = [lo + (hi - lo) * i / steps for i in range(steps + 1)]
    fs = [f(x) for x in xs]
    res = []
    for i in grid_minima(xs, fs):
        a, b = xs[max(i - 1, 0)], xs[min(i + 1, steps)]
        res.append(golden(f, a, b))
    res.sort(key=lambda t: t[1])
    # merge minima that refined to the same point
    out = []
    for x, v in res:
        if all(abs(x - y) > 1e-4 for y, _ in out):
            out.append((x, v))
    return out


def beaten(best, key):
    return best < key - REL * max(1.0, abs(key))


# ------------------------------------------------------------------ REGRE3

def regre3_profile(rows):
    C = [r[1] for r in rows]
    Y = [r[3] for r in rows]
    c, y, l = C[1:], Y[1:], C[:-1]
    n = len(c)
    mc, my, ml = sum(c) / n, sum(y) / n, sum(l) / n
    c = [v - mc for v in c]
    y = [v - my for v in y]
    l = [v - ml for v in l]

    def ssr(a):
        b2 = a - a * a
        return sum((c[t] - b2 * y[t] - a * l[t]) ** 2 for t in range(n))

    def b1(a):
        return mc - (a - a * a) * my - a * ml
    return ssr, b1


def gauss_newton_regre3(rows, b1, a, iters=200):
    """nls-like fit of C = b1 + (a - a^2) Y + a C(-1) from (b1, a)."""
    C = [r[1] for r in rows]
    Y = [r[3] for r in rows]
    data = [(C[t], Y[t], C[t - 1]) for t in range(1, len(rows))]

    def s(b1, a):
        return sum((ct - b1 - (a - a * a) * yt - a * lt) ** 2 for ct, yt, lt in data)
    f = s(b1, a)
    for _ in range(iters):
        g = [0.0, 0.0]
        h = [[0.0, 0.0], [0.0, 0.0]]
        for ct, yt, lt in data:
            e = ct - b1 - (a - a * a) * yt - a * lt
            j = [1.0, (1 - 2 * a) * yt + lt]
            for i in range(2):
                g[i] += j[i] * e
                for k in range(2):
                    h[i][k] += j[i] * j[k]
        d = solve(h, g)
        if d is None:
            break
        step = 1.0
        while step > 1e-10:
            nb, na = b1 + step * d[0], a + step * d[1]
            nf = s(nb, na)
            if nf <= f:
                break
            step /= 2
        if step <= 1e-10:
            break
        done = abs(f - nf) <= 1e-15 * f
        b1, a, f = nb, na, nf
        if done:
            break
    return f, b1, a


def check_regre3(folder, _jobs):
    n_beaten = n_two = n_pkg = 0
    worst = 0.0
    for name, rows, rec in each_exam(folder, "   t "):
        m = re.search(r"b1=(.{5}); b2=(.{5}); b3=(.{5});", rec)
        b2u, b3u = num(m.group(2)), num(m.group(3))
        m = re.search(r"Cff\.rstr=(.{7}) (.{5}) (.{5}); Var\.rstr\.mod=", rec)
        kb1, ka = num(m.group(1)), num(m.group(3))
        ssr, b1 = regre3_profile(rows)
        mins = minima_1d(ssr, -3.0, 4.0, 7000)
        if len(mins) > 1:
            n_two += 1
        gx, gv = mins[0]
        # the key: the local minimum nearest the printed b3
        key_a, key_v = golden(ssr, ka - 0.01, ka + 0.01)
        if beaten(gv, key_v):
            n_beaten += 1
            print(f"{name}: key b3 {ka} SSR {key_v:.6f}; global b3 {gx:.4f} SSR {gv:.6f}")
        # starts a package would use: the unrestricted b3, the program's start,
        # 0, 0.5, 0.9, -0.5, with b1 concentrated
        lrp = b2u / (1 - b3u)
        for a0 in (b3u, (lrp + b3u) / 2, 0.0, 0.5, 0.9, -0.5, 1.5):
            f, _, a = gauss_newton_regre3(rows, b1(a0), a0)
            if beaten(f, key_v):
                n_pkg += 1
                print(f"{name}: nls from b3={a0:.3f} reaches b3 {a:.4f} SSR {f:.6f} < key {key_v:.6f}")
            worst = max(worst, (key_v - f) / key_v)
    print(f"REGRE3: {len(exams(folder))} exams; profiles with two minima: {n_two}; "
          f"keys beaten by the global minimum: {n_beaten}; package starts that beat a key: {n_pkg}; "
          f"largest relative gain of any start over a key: {worst:.2e}")


# ------------------------------------------------------------------ PANEL

def panel_moments(rows):
    """Within and between moment matrices of (x1..x4, y)."""
    W = [[0.0] * 5 for _ in range(5)]
    B = [[0.0] * 5 for _ in range(5)]
    for f in range(len(rows) // 4):
        unit = [r[3:7] + [r[2]] for r in rows[4 * f:4 * f + 4]]
        mean = [sum(u[j] for u in unit) / 4 for j in range(5)]
        for u in unit:
            d = [u[j] - mean[j] for j in range(5)]
            for i in range(5):
                for j in range(5):
                    W[i][j] += d[i] * d[j]
        for i in range(5):
            for j in range(5):
                B[i][j] += 4 * mean[i] * mean[j]
    return W, B


def panel_profile(rows):
    W, B = panel_moments(rows)
    N = len(rows) // 4
    NT = len(rows)

    def L(w):
        """Log-likelihood with b and se concentrated out, at w = se/(se + 4 su)."""
        M = [[W[i][j] + w * B[i][j] for j in range(5)] for i in range(5)]
        b = solve([M[i][:4] for i in range(4)], [M[i][4] for i in range(4)])
        s = M[4][4] - sum(b[i] * M[i][4] for i in range(4))
        return -0.5 * NT * math.log(s / NT) + 0.5 * N * math.log(w) - 0.5 * NT, b, s / NT
    return L


def check_panel(folder, _jobs):
    n_beaten = n_multi = n_boundary = 0
    worst = 0.0
    for name, rows, rec in each_exam(folder, "  i t"):
        m = re.search(r"Var\.rndeff\.=(...); Var\.distur\.=(...)", rec)
        vu, ve = num(m.group(1)), num(m.group(2))
        L = panel_profile(rows)
        neg = lambda u: -L(math.exp(u))[0]  # over ln w in (-inf, 0]
        mins = minima_1d(neg, math.log(1e-8), 0.0, 3000)
        if len(mins) > 1:
            n_multi += 1
        gu, gv = mins[0]
        if abs(gu) < 1e-6:
            n_boundary += 1
        wk = ve / (ve + 4 * vu)
        ku, kv = golden(neg, math.log(wk) - 0.01, min(0.0, math.log(wk) + 0.01))
        worst = max(worst, (kv - gv) / abs(kv))
        if beaten(gv, kv):
            n_beaten += 1
            print(f"{name}: key w {wk:.6f} -lnL {kv:.6f}; global w {math.exp(gu):.6f} -lnL {gv:.6f}")
        if len(mins) > 1:
            print(f"{name}: profile minima of -lnL at w = " +
                  ", ".join(f"{math.exp(u):.5f} ({v:.4f})" for u, v in mins))
    print(f"PANEL: {len(exams(folder))} exams; profiles with more than one maximum: {n_multi}; "
          f"global maximum at su = 0: {n_boundary}; keys beaten: {n_beaten}; "
          f"largest relative gain of the global maximum over a key: {worst:.2e}")


# ------------------------------------------------------------------ LOGIT

def logit_fit(X, y, b, iters=200):
    """Newton with step halving on the log-likelihood."""
    k = len(b)
    v = logit_ll(X, y, b)
    H = None
    for _ in range(iters):
        g = [0.0] * k
        H = [[0.0] * k for _ in range(k)]
        for xi, yi in zip(X, y):
            z = sum(b[j] * xi[j] for j in range(k))
            p = 1 / (1 + math.exp(-z)) if z > -700 else 0.0
            for i in range(k):
                g[i] += (yi - p) * xi[i]
                for j in range(k):
                    H[i][j] += p * (1 - p) * xi[i] * xi[j]
        d = solve(H, g)
        if d is None:
            break
        step = 1.0
        while step > 1e-12:
            nb = [b[i] + step * d[i] for i in range(k)]
            nv = logit_ll(X, y, nb)
            if nv >= v:
                break
            step /= 2
        if step <= 1e-12:
            break
        b, v = nb, nv
        if max(abs(step * t) for t in d) < 1e-13:
            break
    return b, v, H


def logit_ll(X, y, b):
    s = 0.0
    for xi, yi in zip(X, y):
        z = sum(b[j] * xi[j] for j in range(len(b)))
        s += yi * z - (math.log1p(math.exp(z)) if z < 30 else z + math.log1p(math.exp(-z)))
    return s


def min_eig(H):
    """Smallest eigenvalue of a small symmetric matrix (Jacobi rotations)."""
    n = len(H)
    a = [row[:] for row in H]
    for _ in range(100):
        off = max((abs(a[i][j]), i, j) for i in range(n) for j in range(n) if i != j)
        if off[0] < 1e-14 * max(abs(a[i][i]) for i in range(n)):
            break
        _, p, q = off
        th = 0.5 * math.atan2(2 * a[p][q], a[q][q] - a[p][p])
        c, s = math.cos(th), math.sin(th)
        for r in range(n):
            ap, aq = a[r][p], a[r][q]
            a[r][p], a[r][q] = c * ap - s * aq, s * ap + c * aq
        for r in range(n):
            ap, aq = a[p][r], a[q][r]
            a[p][r], a[q][r] = c * ap - s * aq, s * ap + c * aq
    return min(a[i][i] for i in range(n))


def check_logit(folder, _jobs):
    n_beaten = n_off = 0
    worst = 0.0
    min_e = math.inf
    starts = [[0, 0, 0, 0], [1, -1, 1, -1], [-5, 0.5, 0.5, 1.0], [2, 1, -1, 0.5]]
    for name, rows, rec in each_exam(folder, "    i    Y"):
        y = [r[1] for r in rows]
        X = [r[2:6] for r in rows]
        m = re.search(r"b1=(.{4}); b2=(.{4}); b3=(.{4}); b4=(.{4});", rec)
        key = [num(v) for v in m.groups()]
        m = re.search(r"R-coeff=(.{6})(.{6})(.{6})", rec)
        rkey = [num(v) for v in m.groups()]
        kb, kv, H = logit_fit(X, y, key)  # polished from the key
        min_e = min(min_e, min_eig(H) / len(rows))
        for s in starts:
            b, v, _ = logit_fit(X, y, list(map(float, s)))
            worst = max(worst, (v - kv) / abs(kv))
            if beaten(-v, -kv) or max(abs(b[i] - kb[i]) for i in range(4)) > 1e-6:
                n_beaten += 1
                print(f"{name}: start {s} reaches {b} lnL {v} against key {kv}")
        # restricted fit without RELIAB
        X3 = [r[:3] for r in X]
        rb, rv, _ = logit_fit(X3, y, rkey)
        for s in starts:
            b, v, _ = logit_fit(X3, y, list(map(float, s[:3])))
            if beaten(-v, -rv) or max(abs(b[i] - rb[i]) for i in range(3)) > 1e-6:
                n_beaten += 1
                print(f"{name}: restricted start {s[:3]} reaches {b} lnL {v} against key {rv}")
        if any(abs(round(kb[i], 1) - key[i]) > 1e-9 for i in range(4)) or \
           any(abs(round(rb[i], 2) - rkey[i]) > 0.0051 for i in range(3)):
            n_off += 1
            print(f"{name}: the maximum {kb} / {rb} does not print as the key {key} / {rkey}")
    print(f"LOGIT: {len(exams(folder))} exams; fits (full and restricted, 4 starts each) that end "
          f"elsewhere than the key: {n_beaten}; keys not at the maximum: {n_off}; "
          f"smallest eigenvalue of the information matrix / n: {min_e:.3e}; "
          f"largest relative gain of any start: {worst:.2e}")


# ------------------------------------------------------------------ ARMA

def filt(z, th1, th2):
    """e(t) = z(t) - th1 e(t-1) - th2 e(t-2), pre-sample e zero."""
    out, e1, e2 = [], 0.0, 0.0
    for v in z:
        e = v - th1 * e1 - th2 * e2
        if abs(e) > 1e150:
            return None
        out.append(e)
        e2, e1 = e1, e
    return out


def css_ma(y, th1, th2=0.0):
    """SSR of MA with the constant concentrated out; (ssr, c)."""
    fy, f1 = filt(y, th1, th2), filt([1.0] * len(y), th1, th2)
    if fy is None or f1 is None:
        return math.inf, 0.0
    s11 = sum(v * v for v in f1)
    sy1 = sum(a * b for a, b in zip(fy, f1))
    c = sy1 / s11
    return sum(v * v for v in fy) - c * sy1, c


def css_arma(y, th):
    """SSR of ARMA(1,1) (first period a lag only), c and phi concentrated out."""
    z = y[1:]
    fy, f1, fl = filt(z, th, 0), filt([1.0] * len(z), th, 0), filt(y[:-1], th, 0)
    if fy is None or f1 is None or fl is None:
        return math.inf, 0.0, 0.0
    a = [[sum(u * v for u, v in zip(p, q)) for q in (f1, fl)] for p in (f1, fl)]
    r = [sum(u * v for u, v in zip(p, fy)) for p in (f1, fl)]
    b = solve(a, r)
    if b is None or not abs(b[1]) < 1:
        return math.inf, 0.0, 0.0
    return sum(v * v for v in fy) - b[0] * r[0] - b[1] * r[1], b[0], b[1]


def ma2_inside(t1, t2, m=1e-3):
    return t2 < 1 - m and t2 + t1 > -1 + m and t2 - t1 > -1 + m


def nelder(f, x0, scale=0.05, it=400):
    pts = [list(x0), [x0[0] + scale, x0[1]], [x0[0], x0[1] + scale]]
    vals = [f(*p) for p in pts]
    for _ in range(it):
        o = sorted(range(3), key=lambda i: vals[i])
        pts, vals = [pts[i] for i in o], [vals[i] for i in o]
        if abs(vals[2] - vals[0]) <= 1e-15 * abs(vals[0]) and \
           max(abs(pts[2][j] - pts[0][j]) for j in range(2)) < 1e-10:
            break
        cen = [(pts[0][j] + pts[1][j]) / 2 for j in range(2)]
        xr = [cen[j] + (cen[j] - pts[2][j]) for j in range(2)]
        fr = f(*xr)
        if fr < vals[0]:
            xe = [cen[j] + 2 * (cen[j] - pts[2][j]) for j in range(2)]
            fe = f(*xe)
            pts[2], vals[2] = (xe, fe) if fe < fr else (xr, fr)
        elif fr < vals[1]:
            pts[2], vals[2] = xr, fr
        else:
            xc = [cen[j] + 0.5 * (pts[2][j] - cen[j]) for j in range(2)]
            fc = f(*xc)
            if fc < vals[2]:
                pts[2], vals[2] = xc, fc
            else:
                for i in (1, 2):
                    pts[i] = [pts[0][j] + 0.5 * (pts[i][j] - pts[0][j]) for j in range(2)]
                    vals[i] = f(*pts[i])
    i = min(range(3), key=lambda i: vals[i])
    return pts[i], vals[i]


def arma_fits(y):
    """Global and local minima of the three nonlinear models' SSR."""
    ma1 = minima_1d(lambda t: css_ma(y, t)[0], -0.999, 0.999, 1998)
    arma = minima_1d(lambda t: css_arma(y, t)[0], -0.999, 0.999, 1998)
    f2 = lambda a, b: css_ma(y, a, b)[0] if ma2_inside(a, b) else math.inf
    step = 0.05
    grid = {}
    for i in range(-40, 41):
        for j in range(-20, 21):
            a, b = i * step, j * step
            if ma2_inside(a, b):
                grid[(i, j)] = f2(a, b)
    cand = []
    for (i, j), v in grid.items():
        nb = [grid.get((i + di, j + dj), math.inf) for di in (-1, 0, 1) for dj in (-1, 0, 1)
              if (di, dj) != (0, 0)]
        if v <= min(nb):
            cand.append((v, i * step, j * step))
    cand.sort()
    ma2 = []
    for v, a, b in cand[:6]:
        x, fv = nelder(f2, [a, b], 0.02)
        if all(abs(x[0] - p[0]) + abs(x[1] - p[1]) > 1e-3 for p, _ in ma2):
            ma2.append((x, fv))
    ma2.sort(key=lambda t: t[1])
    return ma1, ma2, arma, f2


def ar_ssr(y, p):
    rows = [[1.0] + [y[t - i] for i in range(1, p + 1)] for t in range(p, len(y))]
    z = y[p:]
    A = [[sum(r[i] * r[j] for r in rows) for j in range(p + 1)] for i in range(p + 1)]
    g = [sum(r[i] * v for r, v in zip(rows, z)) for i in range(p + 1)]
    b = solve(A, g)
    return sum((v - sum(b[i] * r[i] for i in range(p + 1))) ** 2 for r, v in zip(rows, z))


def arma_series(args):
    name, s, model, key = args
    n = len(s)
    ma1, ma2, arma, f2 = arma_fits(s)
    out = []
    # the s2 of each estimator: SSR / n (MA), / (n - p) (AR, ARMA)
    s2 = {"MA(1)": ma1[0][1] / n, "MA(2)": ma2[0][1] / n, "ARMA(1,1)": arma[0][1] / (n - 1),
          "AR(1)": ar_ssr(s, 1) / (n - 1), "AR(2)": ar_ssr(s, 2) / (n - 2)}
    K = {"MA(1)": 2, "MA(2)": 3, "AR(1)": 2, "AR(2)": 3, "ARMA(1,1)": 3}
    multi = {"MA(1)": len(ma1), "MA(2)": len(ma2), "ARMA(1,1)": len(arma)}
    keybeaten = False
    gain = 0.0
    if model in ("MA(1)", "MA(2)", "ARMA(1,1)"):
        if model == "MA(1)":
            kx, kv = golden(lambda t: css_ma(s, t)[0], key[1] - 0.01, key[1] + 0.01)
            gv = ma1[0][1]
        elif model == "MA(2)":
            kx, kv = nelder(f2, [key[1], key[2]], 0.005)
            gv = ma2[0][1]
        else:
            kx, kv = golden(lambda t: css_arma(s, t)[0], key[1] - 0.01, key[1] + 0.01)
            gv = arma[0][1]
        keybeaten = beaten(gv, kv)
        gain = (kv - gv) / kv
        # the key's own s2 is its polished SSR
        s2[model] = kv / (n - 1 if model == "ARMA(1,1)" else n)
    bic = {m: n * math.log(s2[m]) + K[m] * math.log(n) for m in s2}
    better = [m for m in bic if m != model and bic[m] < bic[model]]
    return name, model, keybeaten, gain, better, multi, (ma1, ma2, arma)


def check_arma(folder, jobs):
    bl = blocks(folder)
    work = []
    for name in exams(folder):
        k = int(name[4:7])
        rows = rows_after(os.path.join(folder, name), "   t ")
        rec = bl[k]
        m1 = rec[0][45:55].strip()
        i2 = next(i for i, l in enumerate(rec) if "not round" in l)
        m2 = rec[i2][45:55].strip()

        def key_of(line):
            m = re.search(r"b1=(.{8});      b2=(.{9});      b3=(.{9});  sigma2=(.{9})", line)
            return [num(v) for v in m.groups()]
        work.append((name, [r[1] for r in rows], m1, key_of(rec[1])))
        work.append((name, [r[2] for r in rows], m2, key_of(rec[i2 + 1])))
    with Pool(jobs) as pool:
        res = pool.map(arma_series, work, chunksize=4)
    counts = {}
    n_beaten = n_bic = 0
    worst = 0.0
    multi = {"MA(1)": 0, "MA(2)": 0, "ARMA(1,1)": 0}
    for name, model, kb, gain, better, mu, fits in res:
        counts[model] = counts.get(model, 0) + 1
        worst = max(worst, gain)
        for m in multi:
            multi[m] += mu[m] > 1
        if kb:
            n_beaten += 1
            print(f"{name} {model}: key beaten (relative gain {gain:.2e}); minima {fits}")
        if better:
            n_bic += 1
            print(f"{name} {model}: at their global minima {better} have a lower BIC")
    print(f"ARMA: {len(res)} series {counts}; drawn-model keys beaten: {n_beaten}; "
          f"largest relative gain over a key: {worst:.2e}; series where another model's global "
          f"minimum has the better BIC: {n_bic}; series whose SSR has more than one local minimum "
          f"in the invertible region: {multi}")


if __name__ == "__main__":
    prog, folder = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    {"regre3": check_regre3, "panel": check_panel, "logit": check_logit,
     "arma": check_arma}[prog](folder, jobs)
