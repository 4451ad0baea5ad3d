"""Golden table for the cell refinement to 2theta values (TLSQ): for each
crystal system a known cell, reflections with their 2theta computed from it
(exact, and with seeded noise), and the cell, standard uncertainties, volume
and volume uncertainty of an independent fit of the same observations.

The independent fit works on the direct cell itself, in the free parameters
of the crystal system (angles in radians): scipy's Levenberg-Marquardt on the
residuals Qobs - Qcalc, Qcalc = h' inv(G) h with G the direct metric, the
Jacobian by complex steps.  Uncertainties are the square roots of the
diagonal of s2 (J'J)^-1, s2 = sum of residuals squared / (n - p); the volume
uncertainty is sqrt(g' C g) with g the gradient of the volume by the
parameters.  Nothing of the program's reciprocal-cell route is used.

The observations are formed as the program forms them from a list entry:
2theta held as a 4-byte real, Dobs = lambda / (2 sin(2theta * DTR * 0.5)) with
the 4-byte wavelength and the 4-byte degree factor, Qobs = 1 / Dobs**2.

Run with /usr/bin/python3 (Debian's numpy and scipy) from this folder:
    python3 tlsq_golden.py > ../tlsq_golden.inc
"""
import math

import numpy as np
from scipy.optimize import least_squares

WAVEL = np.float32(0.71073)
DTR = np.float32(np.float32(3.1415927) / np.float32(180.0))  # the program's 4-byte factor
NOISE_DEG = 0.01

SYSTEMS = [
    ("triclinic", 0, (5.4, 6.9, 8.3, 81.2, 97.5, 104.8)),
    ("monoclinic b", 1, (6.1, 7.3, 8.2, 90.0, 104.5, 90.0)),
    ("monoclinic c", 2, (5.7, 9.1, 6.6, 90.0, 90.0, 112.3)),
    ("orthorhombic", 3, (4.9, 7.6, 10.3, 90.0, 90.0, 90.0)),
    ("tetragonal", 4, (6.4, 6.4, 9.7, 90.0, 90.0, 90.0)),
    ("hexagonal", 5, (4.76, 4.76, 12.99, 90.0, 90.0, 120.0)),
    ("cubic", 6, (8.45, 8.45, 8.45, 90.0, 90.0, 90.0)),
]
COUNT = {0: 16, 1: 12, 2: 12, 3: 10, 4: 9, 5: 9, 6: 7}


def full_cell(system, p):
    """Direct cell (a, b, c in Angstrom, angles in radians) from free parameters."""
    r90, r120 = math.pi / 2, 2 * math.pi / 3
    if system == 0:
        return list(p)
    if system == 1:
        return [p[0], p[1], p[2], r90, p[3], r90]
    if system == 2:
        return [p[0], p[1], p[2], r90, r90, p[3]]
    if system == 3:
        return [p[0], p[1], p[2], r90, r90, r90]
    if system in (4, 5):
        return [p[0], p[0], p[1], r90, r90, r120 if system == 5 else r90]
    return [p[0], p[0], p[0], r90, r90, r90]


def free_params(system, cell_deg):
    a, b, c, al, be, ga = cell_deg
    rad = math.radians
    return {0: [a, b, c, rad(al), rad(be), rad(ga)], 1: [a, b, c, rad(be)], 2: [a, b, c, rad(ga)],
            3: [a, b, c], 4: [a, c], 5: [a, c], 6: [a]}[system]


def metric(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = np.cos(al), np.cos(be), np.cos(ga)
    return np.array([[a * a, a * b * cg, a * c * cb],
                     [a * b * cg, b * b, b * c * ca],
                     [a * c * cb, b * c * ca, c * c]])


def q_calc(system, p, hkl):
    gs = np.linalg.inv(metric(full_cell(system, p)))
    return np.einsum("ni,ij,nj->n", hkl, gs, hkl)


def volume(system, p):
    a, b, c, al, be, ga = full_cell(system, p)
    ca, cb, cg = np.cos(al), np.cos(be), np.cos(ga)
    return a * b * c * np.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)


def complex_step(f, p, m):
    """Jacobian (m values by len(p)) of f at p by complex steps."""
    h = 1e-30
    jac = np.zeros((m, len(p)))
    for j in range(len(p)):
        z = np.array(p, complex)
        z[j] += 1j * h
        jac[:, j] = np.imag(f(z)) / h
    return jac


def two_theta(cell_deg, hkl):
    p = free_params(0, cell_deg)
    q = q_calc(0, p, hkl.astype(float))
    return 2 * np.degrees(np.arcsin(float(WAVEL) * np.sqrt(q) / 2))


def q_obs(tth32):
    do = float(WAVEL) / (2 * np.sin(tth32.astype(np.float64) * float(DTR) * 0.5))
    return 1 / (do * do)


def pick_reflections(rng, cell_deg, n):
    out = []
    seen = set()
    while len(out) < n:
        hkl = tuple(int(x) for x in rng.integers(-4, 5, 3))
        if hkl == (0, 0, 0) or hkl in seen:
            continue
        t = two_theta(cell_deg, np.array([hkl]))[0]
        if 8.0 < t < 50.0:
            seen.add(hkl)
            out.append(hkl)
    return np.array(out)


def independent_fit(system, cell_deg, hkl, qo):
    n = len(qo)
    p0 = np.array(free_params(system, cell_deg)) * (1 + 0.003 * np.arange(1, 1 + len(free_params(system, cell_deg))))
    hf = hkl.astype(float)

    def resid(p):
        return qo - q_calc(system, p, hf)

    def jac(p):
        return -complex_step(lambda z: q_calc(system, z, hf), p, n)

    fit = least_squares(resid, p0, jac=jac, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    p = fit.x
    j = jac(p)
    r = resid(p)
    npar = len(p)
    s2 = float(r @ r) / (n - npar)
    cov = s2 * np.linalg.inv(j.T @ j)

    # Uncertainties of the six direct parameters through the map of the free
    # parameters onto them (tied lengths fully correlated, fixed angles 0).
    m = complex_step(lambda z: np.array(full_cell(system, z)), p, 6)
    cov6 = m @ cov @ m.T
    esd = np.sqrt(np.maximum(np.diag(cov6), 0.0))
    esd[3:] = np.degrees(esd[3:])
    g = complex_step(lambda z: np.array([volume(system, z)]), p, 1)[0]
    sigvol = math.sqrt(float(g @ cov @ g))
    cell = full_cell(system, p)
    cell_out = list(cell[:3]) + [math.degrees(x) for x in cell[3:]]
    return cell_out, list(esd), float(volume(system, p)), sigvol


def f32(x):
    return "%.9gf" % float(x)


def main():
    rng = np.random.default_rng(20261214)
    print("// Generated by gen/tlsq_golden.py with numpy and scipy; do not edit.")
    print("constexpr float kTlsqWavel = %s;" % f32(WAVEL))
    print("const TlsqCase kTlsqCases[] = {")
    for name, system, cell in SYSTEMS:
        hkl = pick_reflections(rng, cell, COUNT[system])
        exact = two_theta(cell, hkl)
        for noisy in (False, True):
            tth = exact + (rng.normal(0.0, NOISE_DEG, len(exact)) if noisy else 0.0)
            tth32 = tth.astype(np.float32)
            fcell, esd, vol, sigvol = independent_fit(system, cell, hkl, q_obs(tth32))
            print("    {")
            print('        "%s, %s", %d, %d,' % (name, "noisy" if noisy else "exact", system, len(hkl)))
            print("        {")
            for (h, k, l), t in zip(hkl, tth32):
                print("            {%d, %d, %d, %s}," % (h, k, l, f32(t)))
            print("        },")
            print("        {%s}," % ", ".join(repr(float(x)) for x in cell))
            print("        {%s}," % ", ".join(repr(float(x)) for x in fcell))
            print("        {%s}," % ", ".join(repr(float(x)) for x in esd))
            print("        %r, %r," % (vol, sigvol))
            print("    },")
    print("};")


if __name__ == "__main__":
    main()
