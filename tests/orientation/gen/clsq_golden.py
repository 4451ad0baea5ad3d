"""Golden table for the constrained refinement (CLSQ): for each crystal
system a known cell, settings made from it (exact to 4 decimals, and with
seeded noise), and for the noisy settings the cell and standard
uncertainties of an independent fit.

The independent fit parametrises the matrix as a rotation times the B matrix
of a cell that has the system's form (no constraint rows): Gauss-Newton on
those parameters, covariance s2 (J'J)^-1, carried to the cell through the
Jacobian of the cell (rhombohedral: of a_R, alpha_R and the volume) by the
parameters.  The residual is the one the refinement minimises: index-space
deviations D h - HH, HH being the observed vectors mapped by the inverse of the
starting matrix V0 (the free fit's orientation times the B of its cell forced
into the system's form).

Run with /usr/bin/python3 (Debian's numpy) from this folder:
    python3 clsq_golden.py > ../clsq_golden.inc
"""
import math

import numpy as np

from refine_geometry import b_matrix, calch, c_float, rot_x, rot_y, rot_z, rounded, setting_of

WAVEL = 0.71073
PLUS = (1.0, 1.0, 1.0, 1.0)
RHOMB_TO_HEX = np.array([[1, -1, 0], [0, 1, -1], [1, 1, 1]], float)  # obverse


def cell_from_params(system, p):
    """Direct cell (a, b, c, alpha, beta, gamma) of a system's free parameters."""
    if system == 1:
        return (p[0], p[1], p[2], 90.0, p[3], 90.0)
    if system == 2:
        return (p[0], p[1], p[2], 90.0, 90.0, p[3])
    if system == 3:
        return (p[0], p[1], p[2], 90.0, 90.0, 90.0)
    if system == 4:
        return (p[0], p[0], p[1], 90.0, 90.0, 90.0)
    if system == 5:
        return (p[0], p[0], p[1], 90.0, 90.0, 120.0)
    if system == 6:
        return (p[0], p[0], p[0], 90.0, 90.0, 90.0)
    raise ValueError(system)


def params_of_cell(system, cell):
    a, b, c, al, be, ga = cell
    return {1: [a, b, c, be], 2: [a, b, c, ga], 3: [a, b, c], 4: [math.sqrt(a * b), c],
            5: [math.sqrt(a * b), c], 6: [(a * b * c) ** (1 / 3)]}[system]


def volume(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(math.radians(x)) for x in (al, be, ga))
    return a * b * c * math.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)


def reported(choice, cell):
    """The seven numbers the refinement reports for a direct cell."""
    if choice != 7:
        return np.array(list(cell) + [volume(cell)])
    a, c = cell[0], cell[2]
    ar = math.sqrt(a * a / 3 + c * c / 9)
    cos_r = (c * c / 9 - a * a / 6) / (ar * ar)
    alr = math.degrees(math.acos(cos_r))
    return np.array([ar, ar, ar, alr, alr, alr, volume(cell) / 3])


def skew(w):
    return np.array([[0, -w[2], w[1]], [w[2], 0, -w[0]], [-w[1], w[0], 0]])


def rotation(w):
    """exp of the skew matrix of w (Rodrigues)."""
    t = np.linalg.norm(w)
    if t == 0:
        return np.eye(3)
    k = skew(w / t)
    return np.eye(3) + math.sin(t) * k + (1 - math.cos(t)) * k @ k


def reciprocal_cell(m):
    g = m.T @ m
    s = np.sqrt(np.diag(g))
    return [s[0], s[1], s[2], g[1, 2] / (s[1] * s[2]), g[0, 2] / (s[0] * s[2]), g[0, 1] / (s[0] * s[1])]


def direct_from_reciprocal(r):
    """Direct cell in degrees from a reciprocal cell with cosines."""
    ast, bst, cst, ca, cb, cg = r
    gs = np.array([[ast * ast, ast * bst * cg, ast * cst * cb],
                   [ast * bst * cg, bst * bst, bst * cst * ca],
                   [ast * cst * cb, bst * cst * ca, cst * cst]])
    g = np.linalg.inv(gs)
    a, b, c = np.sqrt(np.diag(g))
    return (a, b, c, math.degrees(math.acos(g[1, 2] / (b * c))), math.degrees(math.acos(g[0, 2] / (a * c))),
            math.degrees(math.acos(g[0, 1] / (a * b))))


def force_form(r, system):
    """A reciprocal cell with cosines forced into the form of the system."""
    r = list(r)
    r[3] = 0.0
    if system == 1:
        r[5] = 0.0
    elif system == 2:
        r[4] = 0.0
    elif system == 3:
        r[4] = r[5] = 0.0
    elif system in (4, 5):
        r[0] = r[1] = math.sqrt(r[0] * r[1])
        r[4] = 0.0
        r[5] = 0.0 if system == 4 else 0.5
    elif system == 6:
        r[0] = r[1] = r[2] = (r[0] * r[1] * r[2]) ** (1 / 3)
        r[4] = r[5] = 0.0
    return r


def independent_fit(choice, hs, settings):
    system = 5 if choice == 7 else choice
    H = np.array([RHOMB_TO_HEX @ np.array(h, float) if choice == 7 else h for h in hs], float)
    vect = np.array([calch(s, WAVEL, PLUS) for s in settings])
    n = len(hs)

    # Starting matrix, as the refinement defines its index space.
    X = np.linalg.lstsq(H, vect, rcond=None)[0].T
    free_cell = direct_from_reciprocal(reciprocal_cell(X))
    U = X @ np.linalg.inv(b_matrix(free_cell))
    start_cell = direct_from_reciprocal(force_form(reciprocal_cell(X), system))
    V0 = U @ b_matrix(start_cell)
    HH = (np.linalg.inv(V0) @ vect.T).T
    V0inv = np.linalg.inv(V0)

    def residual(theta):
        w, p = theta[:3], theta[3:]
        V = rotation(w) @ U @ b_matrix(cell_from_params(system, p))
        return ((V0inv @ V @ H.T).T - HH).ravel()

    def jacobian(f, x, step=1e-7):
        f0 = f(x)
        J = np.zeros((f0.size, x.size))
        for i in range(x.size):
            dx = np.zeros_like(x)
            dx[i] = step * max(1.0, abs(x[i]))
            J[:, i] = (f(x + dx) - f(x - dx)) / (2 * dx[i])
        return J

    theta = np.array([0.0, 0.0, 0.0] + params_of_cell(system, start_cell))
    for _ in range(20):
        J = jacobian(residual, theta)
        step = np.linalg.lstsq(J, -residual(theta), rcond=None)[0]
        theta = theta + step
        if np.max(np.abs(step)) < 1e-13:
            break
    r = residual(theta)
    J = jacobian(residual, theta)
    nparm = theta.size
    s2 = (r @ r) / (3 * n - nparm)
    cov = s2 * np.linalg.inv(J.T @ J)

    out = lambda t: reported(choice, cell_from_params(system, t[3:]))
    cell = out(theta)
    Jc = jacobian(out, theta, step=1e-6)
    esd = np.sqrt(np.maximum(np.diag(Jc @ cov @ Jc.T), 0.0))
    return cell, esd


def reflections(ub, n, rng, span, tth_max):
    out = []
    while len(out) < n:
        h = tuple(int(x) for x in rng.integers(-span, span + 1, size=3))
        if h == (0, 0, 0) or h in out:
            continue
        x = np.linalg.norm(ub @ np.array(h, float)) * WAVEL / 2
        if x < 1 and 6.0 < 2 * math.degrees(math.asin(x)) < tth_max:
            out.append(h)
    return out


SYSTEMS = [
    # choice, name, cell (rhombohedral: a_R, alpha_R), index span, largest 2theta
    (1, "monoclinic b", (6.1, 7.3, 8.2, 90.0, 104.5, 90.0), 4, 40.0),
    (2, "monoclinic c", (5.2, 6.8, 7.9, 90.0, 90.0, 112.0), 4, 40.0),
    (3, "orthorhombic", (5.4, 7.7, 9.3, 90.0, 90.0, 90.0), 4, 40.0),
    (4, "tetragonal", (6.6, 6.6, 9.8, 90.0, 90.0, 90.0), 4, 40.0),
    (5, "hexagonal", (4.76, 4.76, 12.99, 90.0, 90.0, 120.0), 5, 40.0),
    (6, "cubic", (8.4, 8.4, 8.4, 90.0, 90.0, 90.0), 4, 40.0),
    (7, "rhombohedral", (5.128, 55.3), 4, 40.0),
    (3, "orthorhombic, 112000 A^3", (45.0, 48.0, 52.0, 90.0, 90.0, 90.0), 25, 30.0),
]


def main():
    rng = np.random.default_rng(7310)
    print("// Generated by gen/clsq_golden.py with numpy; do not edit.")
    print(f"constexpr float kClsqWavel = {c_float(WAVEL)};")
    print("const ClsqCase kClsqCases[] = {")
    f = lambda xs: "{" + ", ".join(c_float(x) for x in xs) + "}"
    for choice, name, cell, span, tth_max in SYSTEMS:
        U = rot_z(float(rng.uniform(-180, 180))) @ rot_y(float(rng.uniform(-60, 60))) @ rot_x(float(rng.uniform(-180, 180)))
        if choice == 7:
            ar, alr = cell
            ca = math.cos(math.radians(alr))
            ah = 2 * ar * math.sin(math.radians(alr / 2))
            ch = ar * math.sqrt(3 * (1 + 2 * ca))
            ub = U @ b_matrix((ah, ah, ch, 90.0, 90.0, 120.0)) @ RHOMB_TO_HEX
            known = np.array([ar, ar, ar, alr, alr, alr, volume((ar, ar, ar, alr, alr, alr))])
        else:
            ub = U @ b_matrix(cell)
            known = np.array(list(cell) + [volume(cell)])
        for noise in (0.0, 0.01):
            hs = reflections(ub, 14, rng, span, tth_max)
            settings = []
            for h in hs:
                s = np.array(setting_of(ub @ np.array(h, float), WAVEL, PLUS))
                if noise:
                    s = s + rng.normal(0.0, noise, size=4) * np.array([1.0, 0.0, 1.0, 1.0])
                settings.append(rounded(s))
            if noise:
                expect, esd = independent_fit(choice, hs, settings)
            else:
                expect, esd = known, np.full(7, -1.0)
            label = f"{name}, {'noisy' if noise else 'exact'}"
            print("    {")
            print(f'        "{label}", {choice}, {len(hs)},')
            print("        {")
            for h, st in zip(hs, settings):
                print(f"            {{{f(h)}, {f(st)}}},")
            print("        },")
            print(f"        {f(expect)},")
            print(f"        {f(esd)},")
            print("    },")
    print("};")


if __name__ == "__main__":
    main()
