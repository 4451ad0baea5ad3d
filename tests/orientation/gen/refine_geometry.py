"""Four-circle geometry for the golden tables, written from the conventions
of the program and nothing else: numpy in double precision.

UB times h is the reciprocal vector in the phi-axis frame in 1/Angstrom
(no factor 2 pi).  A setting is (2theta, omega, chi, phi) in degrees, omega
measured from the bisecting position.  The rotation senses P multiply the
sines of omega, chi and phi.
"""
import math

import numpy as np

# Degrees per radian of the program's angle routines: the settings of a real
# experiment are made with it, so the tables use it too.
K = 57.2958


def rot_x(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return np.array([[1, 0, 0], [0, c, -s], [0, s, c]])


def rot_y(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]])


def rot_z(deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return np.array([[c, -s, 0], [s, c, 0], [0, 0, 1]])


def direct_metric(cell):
    a, b, c, al, be, ga = cell
    ca, cb, cg = (math.cos(math.radians(x)) for x in (al, be, ga))
    return np.array([[a * a, a * b * cg, a * c * cb],
                     [a * b * cg, b * b, b * c * ca],
                     [a * c * cb, b * c * ca, c * c]])


def b_matrix(cell):
    """Upper-triangular B: a* along x, b* in the xy plane, B(3,3) = 1/c."""
    gs = np.linalg.inv(direct_metric(cell))
    ast, bst, cst = np.sqrt(np.diag(gs))
    cga = gs[0, 1] / (ast * bst)
    cbe = gs[0, 2] / (ast * cst)
    cal = gs[1, 2] / (bst * cst)
    sga = math.sqrt(1 - cga * cga)
    t = (cal - cbe * cga) / sga
    return np.array([[ast, bst * cga, cst * cbe],
                     [0, bst * sga, cst * t],
                     [0, 0, cst * math.sqrt(1 - cbe * cbe - t * t)]])


def cell_of(ub):
    """a, b, c, alpha, beta, gamma, volume of a matrix whose columns are a*, b*, c*."""
    g = np.linalg.inv(ub.T @ ub)
    a, b, c = np.sqrt(np.diag(g))
    al = math.degrees(math.acos(g[1, 2] / (b * c)))
    be = math.degrees(math.acos(g[0, 2] / (a * c)))
    ga = math.degrees(math.acos(g[0, 1] / (a * b)))
    return np.array([a, b, c, al, be, ga, math.sqrt(np.linalg.det(g))])


def first_row(omega, chi, phi, P):
    w, c, p = (x / K for x in (omega, chi, phi))
    sw, sc, sp = P[1] * math.sin(w), P[2] * math.sin(c), P[3] * math.sin(p)
    cw, cc, cp = math.cos(w), math.cos(c), math.cos(p)
    return np.array([cw * cc * cp - sw * sp, cw * cc * sp + sw * cp, cw * sc])


def calch(setting, wavel, P):
    tth, omega, chi, phi = setting
    return 2 * math.sin(tth / 2 / K) / wavel * first_row(omega, chi, phi, P)


def setting_of(v, wavel, P, omega=0.0):
    """A setting that puts the reciprocal vector v in diffraction, with the
    given omega (the scattering vector direction fixes chi and phi)."""
    d = np.linalg.norm(v)
    tth = 2 * K * math.asin(d * wavel / 2)
    u = v / d
    cw = math.cos(omega / K)
    sw = P[1] * math.sin(omega / K)
    sc = u[2] / cw                      # signed sine of chi
    cc = math.sqrt(max(0.0, 1 - sc * sc))
    chi = P[2] * K * math.atan2(sc, cc)
    # (u1, u2) is (cw cc, sw) turned by the signed phi.
    q = math.atan2(u[1], u[0]) - math.atan2(sw, cw * cc)
    q = math.atan2(math.sin(q), math.cos(q))  # within one turn, before the program's K
    phi = P[3] * K * q
    s = (tth, omega, chi, phi)
    assert np.allclose(calch(s, wavel, P), v, atol=1e-12)
    return s


def rounded(setting, decimals=4):
    return tuple(round(x, decimals) for x in setting)


def c_float(x):
    """A number as a C++ literal that a float or double takes exactly enough."""
    return repr(float(x))
