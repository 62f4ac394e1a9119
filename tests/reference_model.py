#!/usr/bin/env python3
"""An independent model of the headless runner, for checking the C++ arithmetic bit for bit.

Written straight from the rules, one particle and one neighbour at a time, in Python's
doubles, with every value that the program stores as a float rounded to single precision
through struct. It prints what `fluid-headless --passes N --seed S --input FILE` prints after
its last pass. Slow (about 20 s for 900 passes) and meant only for that comparison.

The same arithmetic lives in sim/dynamics.cpp, sim/fast_dynamics.cpp and sim/pointer.cpp:
change one, change all.

usage: reference_model.py --passes N --seed S --input FILE   (the runner's own options)
"""

import argparse
import struct


def f32(x):
    """x rounded to the nearest single-precision float."""
    return struct.unpack("f", struct.pack("f", x))[0]


# The simulation's constants, written here again on purpose: an independent model that read
# them from the program would agree with any mistake in them. A change of one in sim/ is
# made here too (CONTRIBUTING.md, "I changed a constant").
DAMPING, STRENGTH, GRAVITY, CROWD_FLOOR = f32(0.995), f32(0.85), f32(0.12), f32(0.398)
COLOUR = (f32(0.1), f32(0.8), f32(0.9))
DISPLACEMENT_SCALE, DISPLACEMENT_LIMIT = f32(0.01), f32(0.4)
VELOCITY_SCALE, VELOCITY_LIMIT = f32(0.0002), f32(0.2)
POINTER_SCALE, POINTER_LIMIT = f32(0.000001), f32(0.8)


def clamp(v, bound):
    if v < -bound:
        return -bound
    if v > bound:
        return bound
    return v


class PortableRand:
    """The C standard's portable rand(): 0 to 32767."""

    def __init__(self, seed):
        self.next = seed

    def draw(self):
        self.next = (self.next * 1103515245 + 12345) & 0xFFFFFFFF
        return (self.next >> 16) & 0x7FFF


def kick(p, mx, my, sign):
    dx, dy = p[0] - mx, p[1] - my
    d2 = dx * dx + dy * dy
    if not d2 > 1:
        return
    s = d2 * ((POINTER_SCALE * d2) / STRENGTH)
    p[2] = f32(p[2] + sign * clamp(dx / s, POINTER_LIMIT))
    p[3] = f32(p[3] + sign * clamp(dy / s, POINTER_LIMIT))


def step(p, particles):
    p[2] = f32(p[2] * DAMPING)
    p[3] = f32((p[3] + GRAVITY) * DAMPING)
    x, y = p[0], p[1]
    push_x = push_y = 0.0
    density = 0.0
    for r in particles:
        dx, dy = x - r[0], y - r[1]
        d2 = dx * dx + dy * dy
        if not d2 > 1:
            continue
        e = dy - 1
        d4 = d2 * d2
        h = d4 / STRENGTH
        d = DISPLACEMENT_SCALE * h
        v = VELOCITY_SCALE * h
        p[2] = f32(p[2] + clamp(dx / v, VELOCITY_LIMIT))
        density += 1 / d4
        push_x = f32(push_x + clamp(dx / d, DISPLACEMENT_LIMIT))
        push_y = f32(push_y + clamp(e / d, DISPLACEMENT_LIMIT))
        p[3] = f32(p[3] + clamp(e / v, VELOCITY_LIMIT))
    raw = density * (DAMPING - 1) * 20000 + 1
    crowd = CROWD_FLOOR if CROWD_FLOOR > raw else raw
    vx, vy = p[2] * crowd, p[3] * crowd
    p[2], p[3] = f32(vx), f32(vy)
    new_x, new_y = x + (vx + push_x), y + (vy + push_y)
    p[0], p[1] = f32(new_x), f32(new_y)
    if new_x < 0:
        p[2], p[0] = f32(-0.5 * vx), f32(-new_x)
    elif new_x > 960:
        p[2], p[0] = f32(-0.5 * vx), f32(1920 - new_x)
    if new_y > 540:
        p[3], p[1] = f32(-0.5 * p[3]), f32(1080 - p[1])


def hex_float(v):
    """C's %a for a float widened to double."""
    if v == 0:
        return "-0x0p+0" if struct.pack(">d", v)[0] & 0x80 else "0x0p+0"
    mantissa, exponent = float.hex(v).split("p")
    mantissa = mantissa.rstrip("0").rstrip(".")
    return mantissa + "p" + ("" if exponent.startswith("-") else "+") + exponent.lstrip("+")


def main():
    parser = argparse.ArgumentParser(description="The headless runner's last report, modelled independently.")
    parser.add_argument("--passes", type=int, required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--input", required=True)
    options = parser.parse_args()
    passes, seed, path = options.passes, options.seed, options.input
    script = []
    for line in open(path):
        words = line.split()
        if words and not words[0].startswith("#"):
            script.append((int(words[0]), float(words[1]), float(words[2]), words[3]))
    rand = PortableRand(seed)
    particles, pointer, k = [], (0.0, 0.0, "none"), 0
    for n in range(1, passes + 1):
        while k < len(script) and script[k][0] <= n:
            pointer, k = script[k][1:], k + 1
        if len(particles) < 200 and n % 4 == 0:
            r1, r2 = rand.draw(), rand.draw()
            particles.append([5.0, 250.0, f32(r2 / 32767 * 6 + 6), f32(r1 / 32767 * 3 - 8)])
        for p in particles:
            if pointer[2] in ("left", "both"):
                kick(p, pointer[0], pointer[1], -1.0)
            if pointer[2] in ("right", "both"):
                kick(p, pointer[0], pointer[1], 1.0)
            step(p, particles)
    coefficients = [DAMPING, STRENGTH, GRAVITY, CROWD_FLOOR, *COLOUR]
    print("pass %d count %d" % (passes, len(particles)))
    for p in particles:
        print(" ".join(hex_float(v) for v in p + coefficients))


if __name__ == "__main__":
    main()
