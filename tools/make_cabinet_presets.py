#!/usr/bin/env python3
"""Writes the drawn-cabinet presets of both resource sets from the tables below.

    tools/make_cabinet_presets.py           writes resources/cabinets/bass/ and guitar/
    tools/make_cabinet_presets.py --check   fails when a written file differs from the tables

Each preset is a cabinet description in the layout the program itself writes (so that a preset
read and written again gives the same values), preceded by its display "name" and its "style",
with CR LF line ends. The output is committed; edit the tables and run this again.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources", "cabinets")
DOT = "\u00b7"

# A microphone: (model, x, y, distance, angle); x and y in cone radii, distance in metres,
# angle in degrees. The second microphone carries its "on" first.
OFF = (False, "u87", 0.4, 0.0, 0.25, 0.0)  # the second microphone left at its defaults

BASS_STYLES = {"blues": "Blues", "metal": "Metal", "modern": "Metal", "punk": "Punk", "rock": "Rock"}
GUITAR_STYLES = {"blues": "Blues", "metal": "Metal", "punk": "Punk", "rock": "Rock", "top12": "Top 12"}

# ---- bass --------------------------------------------------------------------------------
# id: (box, back, horn, horn_db, blend, mic a, mic b, shift); shift None writes no shift key.
BASS = {
    # The twelve factory drawn cabinets of the bass family.
    "rock-03-8x10-stack": ("8x10-classic", "closed", False, -6, 0.5, ("re20", 0, 0, 0.05, 0), OFF, None),
    "rock-09-6x10-wall": ("6x10-classic", "ported", True, -12, 0.2, ("md421", -0.6, 0.05, 0.032, 0),
                          (True, "re20", 0.675, 0.425, 0.12, 0), 0.25),
    "rock-08-4x10-crunch": ("4x10-classic", "closed", True, -6, 0.5, ("md421", 0.7, -0.15, 0.05, 20), OFF, 0),
    "modern-02-4x10-sheen": ("4x10-classic", "closed", True, 0, 0.5, ("u87", -0.6, 0.3, 0.08, 0), OFF, 0),
    "metal-14-2x12-torque": ("2x12-round", "closed", True, 0, 0.5, ("sm57", 0.2, 0, 0.048, 0),
                             (True, "re20", -0.525, -0.075, 0.124, 0), -0.075),
    "punk-07-2x10-gutter": ("2x10-round", "closed", False, -12, 0.5, ("md421", 0.75, 0, 0.03, 15), OFF, 0),
    "rock-14-1x15-thump": ("1x15-classic", "ported", False, -6, 0.35, ("md421", -0.3, 0, 0.04, 0),
                           (True, "d112", 0.825, 0, 0.066, 0), 0),
    "modern-18-1x15-extended": ("1x15-classic", "ported", True, 0, 0.5, ("u87", 0.6, 0.3, 0.06, 0), OFF, None),
    "punk-17-1x12-squat": ("1x12-round", "ported", False, -12, 0.5, ("re20", 0, 0, 0.05, 0), OFF, 0),
    "rock-17-1x12-club": ("1x12-round", "ported", True, -12, 0.5, ("md421", -0.3, 0, 0.04, 0), OFF, 0),
    "punk-19-4x6-box": ("4x6-neo", "ported", False, -12, 0.5, ("sm57", 0.45, 0, 0.02, 0), OFF, 0),
    "modern-13-4x6-neo": ("4x6-neo", "ported", True, 0, 0.5, ("md421", -0.6, 0, 0.024, 25), OFF, 0),
    # The rest of the style presets.
    "blues-01-1x15-fliptop": ("1x15-round", "ported", False, -12, 0.6, ("re20", -0.2, 0.1, 0.06, 0),
                              (True, "u47", 0.3, 0, 0.4, 0), 0.1),
    "blues-02-2x15-southside": ("2x15-light", "ported", False, -12, 0.55, ("md421", 0.4, 0, 0.05, 10),
                                (True, "ribbon", 0, 0, 0.6, 0), 0.2),
    "blues-03-4x10-tweed": ("4x10-classic-tall", "own", True, -9, 0.45, ("sm57", 0.5, 0.2, 0.03, 15),
                            (True, "u47", -0.3, 0, 0.5, 0), 0.15),
    "blues-04-1x12-tavern": ("1x12-light", "ported", False, -12, 0.5, ("md421", 0.35, 0, 0.04, 0),
                             (True, "ribbon", -0.2, 0.1, 0.3, 0), 0),
    "blues-05-2x12-bayou": ("2x12-round", "ported", True, -10, 0.6, ("re20", 0.3, 0, 0.05, 0),
                            (True, "u87", 0, 0, 0.5, 0), 0.1),
    "blues-06-2x10-shuffle": ("2x10-classic", "ported", False, -12, 0.5, ("md421", 0.5, 0.1, 0.035, 10), OFF, 0),
    "blues-07-1x15-midnight": ("1x15-plain", "closed", False, -12, 0.4, ("d112", 0, 0, 0.03, 0),
                               (True, "u47", 0.6, 0.2, 0.35, 0), 0.05),
    "blues-08-2x15-rambler": ("2x15-light", "ported", True, -8, 0.5, ("re20", -0.4, 0, 0.06, 0),
                              (True, "ribbon", 0.2, 0.1, 0.45, 0), 0.125),
    "blues-09-1x12-porch": ("1x12-round", "own", False, -12, 0.7, ("ribbon", 0, 0, 0.12, 0),
                            (True, "md421", 0.45, 0, 0.03, 0), -0.05),
    "blues-10-4x10-maxwell": ("4x10-round", "ported", True, -6, 0.5, ("md421", -0.45, 0.2, 0.04, 0),
                              (True, "u87", 0.3, 0, 0.3, 0), 0.1),
    "metal-03-8x10-doom": ("8x10-plain", "closed", True, -3, 0.5, ("sm57", 0.3, 0, 0.02, 0),
                           (True, "d112", -0.4, -0.2, 0.05, 0), 0),
    "metal-04-8x10-steel": ("8x10-classic", "closed", True, 0, 0.4, ("md421", 0.15, 0.05, 0.025, 5),
                            (True, "u87", 0, 0, 0.35, 0), 0.2),
    "metal-09-2x10-bite": ("2x10-neo", "ported", True, -2, 0.5, ("sm57", 0.25, 0, 0.015, 0), OFF, 0),
    "metal-13-6x10-forge": ("6x10-classic", "ported", True, -4, 0.45, ("re20", 0.2, -0.1, 0.03, 0),
                            (True, "md421", 0.8, 0.3, 0.06, 20), -0.1),
    "metal-16-1x15-sludge": ("1x15-neo", "ported", False, -12, 0.5, ("d112", 0.1, 0, 0.025, 0),
                             (True, "u47", 0.5, 0, 0.2, 0), 0.05),
    "metal-18-2x15-titan": ("2x15-light", "ported", True, -3, 0.5, ("re20", 0.15, 0, 0.035, 0),
                            (True, "d112", -0.5, 0, 0.05, 10), 0),
    "punk-01-4x10-raw": ("4x10-plain", "closed", False, -12, 0.5, ("sm57", 0.4, 0, 0.02, 0), OFF, 0),
    "punk-03-4x10-spit": ("4x10-light", "ported", True, -6, 0.5, ("md421", 0.1, 0.1, 0.015, 0), OFF, 0),
    "punk-09-2x12-thrash": ("2x12-neo", "ported", True, -4, 0.5, ("sm57", 0.3, -0.1, 0.025, 10),
                            (True, "md421", -0.5, 0, 0.06, 0), 0),
    "punk-14-8x10-slam": ("8x10-plain", "closed", False, -12, 0.5, ("re20", 0.5, 0.2, 0.04, 0), OFF, 0),
    "punk-16-1x15-pit": ("1x15-light", "ported", False, -12, 0.5, ("md421", 0.5, 0, 0.03, 20), OFF, 0),
    "punk-18-2x15-dirt": ("2x15-light", "ported", False, -12, 0.5, ("sm57", 0.6, 0, 0.02, 0),
                          (True, "d112", 0, 0, 0.08, 0), 0),
    "punk-20-8x8-rattle": ("8x8-round", "ported", True, -8, 0.5, ("sm57", 0.2, 0.1, 0.03, 0), OFF, 0),
    "rock-02-8x10-arena": ("8x10-classic", "closed", True, -3, 0.5, ("re20", 0.1, 0, 0.04, 0),
                           (True, "u87", 0.3, 0.1, 0.4, 0), 0.15),
    "rock-07-4x10-bark": ("4x10-neo", "ported", True, -6, 0.5, ("md421", 0.55, 0, 0.035, 0), OFF, 0),
    "rock-12-2x12-warm": ("2x12-light", "ported", False, -12, 0.6, ("re20", -0.2, 0, 0.05, 0),
                          (True, "u47", 0.2, 0, 0.3, 0), 0.1),
    "rock-15-2x10-snarl": ("2x10-plain", "closed", True, -6, 0.5, ("sm57", 0.35, 0.1, 0.025, 10), OFF, 0),
    "rock-18-2x15-heavy": ("2x15-light", "ported", False, -6, 0.45, ("d112", 0, 0, 0.04, 0),
                           (True, "md421", 0.6, 0, 0.04, 15), 0),
}

# Typical presets, size-back[-horn]: the size's plainest box, the back and the horn of the name,
# and one standard pair, a dynamic close on the cone and a large condenser further out.
BASS_TYPICAL_BOX = {"1x12": "1x12-round", "1x15": "1x15-classic", "2x10": "2x10-classic",
                    "2x12": "2x12-round", "2x15": "2x15-light", "4x10": "4x10-classic",
                    "4x6": "4x6-neo", "6x10": "6x10-classic", "8x10": "8x10-classic",
                    "8x8": "8x8-round"}
BASS_TYPICAL = [
    "1x12-closed-horn", "1x12-open", "1x12-ported-horn", "1x12-ported", "1x15-closed-horn",
    "1x15-ported-horn", "1x15-ported", "2x10-closed-horn", "2x10-closed", "2x10-ported-horn",
    "2x10-ported", "2x12-closed-horn", "2x12-closed", "2x12-ported-horn", "2x12-ported",
    "2x15-ported-horn", "2x15-ported", "4x10-closed-horn", "4x10-closed", "4x10-open",
    "4x10-ported-horn", "4x10-ported", "4x6-ported-horn", "6x10-closed-horn", "6x10-closed",
    "6x10-ported-horn", "8x10-closed-horn", "8x10-closed", "8x10-ported-horn", "8x8-ported-horn",
]
BASS_TYPICAL_MICS = (("md421", -0.3, 0, 0.05, 0), (True, "u47", 0.4, 0, 0.25, 0))

# ---- guitar ------------------------------------------------------------------------------
# id: (box, back, speaker, wall, cone, blend, mic a, mic b, shift, eq); eq is None or
# (high_pass, low_pass, high_pass_slope, low_pass_slope, bell1, bell2, bell3), a bell being
# (hz, db, q). Guitar boxes have no horn.
def eq(high_pass, low_pass, hp_slope, lp_slope, b1, b2, b3):
    return (high_pass, low_pass, hp_slope, lp_slope, b1, b2, b3)

GUITAR = {
    "blues-01-2x12-delta": ("2x12-open", "open", "mid", False, "", 0.5, ("sm57", 0.3, 0, 0.03, 0),
                            (True, "ribbon", 0, 0, 0.3, 0), 0.1, None),
    "blues-02-1x12-soul": ("1x12-open", "open", "dark", False, "paper", 0.55, ("md421", 0.4, 0.1, 0.04, 10),
                           (True, "u87", 0, 0, 0.5, 0), 0.15, None),
    "blues-03-4x12-burn": ("4x12-closed", "closed", "mid", False, "", 0.5, ("sm57", 0.5, 0, 0.025, 15),
                           (True, "re20", -0.3, 0, 0.1, 0), 0, None),
    "blues-04-2x10-harp": ("2x10-open", "open", "bright", True, "", 0.5, ("e906", 0.2, 0, 0.02, 0), OFF, 0, None),
    "blues-05-2x12-mojo": ("2x12-vertical", "half", "dark", False, "paper", 0.6, ("sm57", 0.35, -0.1, 0.03, 0),
                           (True, "ribbon", 0.1, 0, 0.4, 0), 0.2, None),
    "blues-06-4x10-juke": ("4x10-open", "open", "snap", True, "", 0.5, ("md421", 0.5, 0.2, 0.035, 0),
                           (True, "u87", 0, 0, 0.6, 0), 0.25, None),
    "blues-07-1x12-gravel": ("1x12-open", "open", "mid", False, "", 0.5, ("sm57", 0.6, 0, 0.015, 20), OFF, 0, None),
    "blues-08-2x12-slide": ("2x12-open", "open", "flat", True, "paper", 0.45, ("re20", 0.2, 0.1, 0.05, 0),
                            (True, "ribbon", -0.2, 0, 0.35, 0), 0.1, None),
    "blues-09-1x10-shack": ("1x10-open", "open", "bright", False, "paper", 0.5, ("sm57", 0.4, 0, 0.02, 0), OFF, 0, None),
    "blues-10-4x12-texas": ("4x12-closed", "closed", "snap", False, "", 0.5, ("sm57", 0.25, 0, 0.02, 0),
                            (True, "md421", 0.7, 0.1, 0.03, 10), 0, None),
    "metal-01-4x12-forge": ("4x12-closed", "closed", "scoop", False, "", 0.5, ("sm57", 0.3, 0, 0.01, 0),
                            (True, "e906", 0.6, 0, 0.015, 15), 0, None),
    "metal-02-4x12-venom": ("4x12-closed", "closed", "bright", False, "", 0.5, ("e906", 0.2, 0.1, 0.012, 0), OFF, 0, None),
    "metal-03-4x12-anvil": ("4x12-closed", "closed", "mid", False, "", 0.4, ("sm57", 0.45, 0, 0.02, 0),
                            (True, "u87", 0, 0, 0.4, 0), 0.2, None),
    "metal-04-4x12-spike": ("4x12-closed", "closed", "snap", False, "", 0.5, ("md421", 0.15, 0, 0.015, 0),
                            (True, "sm57", 0.7, 0, 0.015, 25), 0, None),
    "metal-05-4x12-prism": ("4x12-closed", "closed", "scoop", False, "", 0.55, ("sm57", 0.35, -0.1, 0.02, 10),
                            (True, "ribbon", 0, 0, 0.2, 0), 0.1, None),
    "metal-06-4x12-shadow": ("4x12-closed", "closed", "dark", False, "", 0.5, ("re20", 0.2, 0, 0.03, 0), OFF, 0, None),
    "metal-07-2x12-quake": ("2x12-vertical", "closed", "scoop", False, "", 0.5, ("sm57", 0.3, 0, 0.015, 0),
                            (True, "md421", -0.4, 0, 0.03, 0), 0, None),
    "metal-08-2x12-havoc": ("2x12-open", "closed", "bright", False, "", 0.5, ("e906", 0.25, 0, 0.01, 0), OFF, 0, None),
    "metal-09-2x12-fang": ("2x12-vertical", "half", "snap", False, "", 0.45, ("sm57", 0.55, 0, 0.02, 15),
                           (True, "u87", 0.1, 0, 0.3, 0), 0.1, None),
    "metal-10-2x12-helix": ("2x12-open", "ported", "mid", False, "", 0.5, ("md421", 0.4, 0.1, 0.02, 0),
                            (True, "e906", -0.3, 0, 0.015, 0), 0, None),
    "punk-01-4x10-pogo": ("4x10-open", "open", "bright", False, "", 0.5, ("sm57", 0.3, 0, 0.02, 0), OFF, 0, None),
    "punk-02-4x12-sneer": ("4x12-closed", "closed", "mid", False, "", 0.5, ("sm57", 0.6, 0.2, 0.025, 20), OFF, 0, None),
    "punk-03-2x12-mosh": ("2x12-open", "open", "snap", False, "", 0.5, ("e906", 0.4, 0, 0.02, 0),
                          (True, "sm57", -0.5, 0, 0.04, 0), 0, None),
    "punk-04-1x12-basement": ("1x12-open", "closed", "dark", True, "paper", 0.5, ("md421", 0.2, 0, 0.05, 0),
                              (True, "re20", 0, 0, 0.6, 0), 0.3, None),
    "punk-05-2x12-spark": ("2x12-vertical", "half", "bright", False, "", 0.5, ("sm57", 0.25, 0.1, 0.015, 0), OFF, 0, None),
    "punk-06-2x10-diy": ("2x10-open", "open", "flat", True, "paper", 0.5, ("sm57", 0.5, 0, 0.03, 10), OFF, 0, None),
    "punk-07-2x12-squat": ("2x12-open", "open", "dark", False, "", 0.5, ("md421", 0.35, 0, 0.03, 0), OFF, 0, None),
    "punk-08-4x12-riot": ("4x12-closed", "closed", "snap", False, "", 0.5, ("sm57", 0.4, 0, 0.015, 0),
                          (True, "e906", -0.4, 0.2, 0.02, 10), 0, None),
    "punk-09-1x12-fanzine": ("1x12-open", "open", "bright", True, "", 0.5, ("e906", 0.3, 0, 0.025, 0), OFF, 0, None),
    "punk-10-2x12-garage": ("2x12-open", "open", "mid", True, "paper", 0.55, ("sm57", 0.45, 0, 0.04, 0),
                            (True, "ribbon", 0, 0, 0.8, 0), 0.4, None),
    "rock-01-2x12-invasion": ("2x12-open", "open", "bright", False, "", 0.5, ("sm57", 0.3, 0, 0.025, 0),
                              (True, "u87", 0, 0, 0.45, 0), 0.15, None),
    "rock-02-4x12-grit": ("4x12-closed", "closed", "mid", False, "", 0.5, ("sm57", 0.4, 0, 0.02, 10),
                          (True, "md421", -0.4, 0, 0.025, 0), 0, None),
    "rock-03-4x10-haymaker": ("4x10-open", "open", "snap", True, "", 0.5, ("md421", 0.3, 0.1, 0.03, 0),
                              (True, "ribbon", 0, 0, 0.4, 0), 0.2, None),
    "rock-04-2x12-snarl": ("2x12-vertical", "half", "mid", False, "", 0.5, ("e906", 0.35, 0, 0.02, 0), OFF, 0, None),
    "rock-05-2x10-bark": ("2x10-open", "open", "bright", False, "paper", 0.5, ("sm57", 0.25, 0, 0.02, 0),
                          (True, "re20", 0, 0, 0.3, 0), 0.1, None),
    "rock-06-4x12-shine": ("4x12-closed", "closed", "bright", False, "", 0.45, ("sm57", 0.2, 0, 0.03, 0),
                           (True, "u87", 0.3, 0.3, 0.5, 0), 0.25, None),
    "rock-07-1x10-giant": ("1x10-open", "open", "mid", True, "", 0.5, ("md421", 0.3, 0, 0.03, 0), OFF, 0, None),
    "rock-08-1x12-kick": ("1x12-open", "open", "snap", False, "", 0.5, ("sm57", 0.5, 0, 0.02, 15), OFF, 0, None),
    "rock-09-2x12-tower": ("2x12-vertical", "half", "dark", False, "", 0.5, ("re20", 0.2, 0, 0.04, 0),
                           (True, "sm57", 0.6, 0, 0.02, 20), -0.05, None),
    "rock-10-2x12-blaze": ("2x12-open", "ported", "snap", False, "", 0.5, ("sm57", 0.35, 0.1, 0.02, 0),
                           (True, "e906", -0.35, 0, 0.02, 0), 0, None),
    # The twelve factory drawn cabinets of the guitar family.
    "top12-01-4x12-selfish-gene": ("4x12-closed", "closed", "mid", False, "", 0.5, ("sm57", 0.3, 0, 0.02, 0),
                                   (True, "ribbon", 0, 0, 0.3, 0), 0.1,
                                   eq(80, 9000, 12, 12, (250, -1.5, 1.0), (800, 0, 1.0), (3500, 2.0, 1.2))),
    "top12-02-4x12-ancestors-tale": ("4x12-closed", "closed", "dark", False, "paper", 0.45, ("md421", 0.4, 0.1, 0.025, 10),
                                     (True, "u87", 0.1, 0, 0.4, 0), 0.2,
                                     eq(70, 8000, 12, 24, (180, 1.5, 0.8), (650, -2.0, 1.4), (2800, 1.0, 1.0))),
    "top12-03-4x12-green-mars": ("4x12-closed", "closed", "scoop", False, "", 0.5, ("sm57", 0.45, 0, 0.015, 0),
                                 (True, "e906", -0.3, 0, 0.02, 15), 0,
                                 eq(90, 10000, 24, 12, (120, 2.0, 0.7), (750, -3.5, 1.6), (4200, 1.5, 1.5))),
    "top12-04-4x12-moonbow": ("4x12-closed", "closed", "bright", False, "", 0.55, ("sm57", 0.2, 0.1, 0.03, 0),
                              (True, "ribbon", 0.2, 0, 0.5, 0), 0.15,
                              eq(60, 11000, 12, 12, (250, 0, 1.0), (1200, -1.0, 1.0), (5000, -2.5, 0.9))),
    "top12-05-4x12-neptunes-arcs": ("4x12-closed", "closed", "mid", False, "paper", 0.5, ("re20", 0.3, 0, 0.04, 0),
                                    (True, "md421", 0.7, 0.2, 0.025, 20), -0.05,
                                    eq(75, 7500, 12, 48, (200, 1.0, 1.0), (900, 1.5, 2.0), (3200, -1.5, 1.2))),
    "top12-06-2x12-red-spot": ("2x12-vertical", "half", "dark", True, "", 0.5, ("sm57", 0.35, 0, 0.025, 0),
                               (True, "u87", 0, 0, 0.45, 0), 0.2,
                               eq(70, 9500, 6, 12, (300, -1.0, 1.0), (1000, 0, 1.0), (3800, 2.5, 1.3))),
    "top12-07-1x12-tiktaalik": ("1x12-open", "open", "dark", True, "paper", 0.55, ("md421", 0.4, 0, 0.035, 0),
                                (True, "ribbon", 0, 0.1, 0.4, 0), 0.25,
                                eq(90, 8500, 12, 12, (220, -2.0, 0.9), (800, 1.0, 1.0), (3000, 1.0, 1.0))),
    "top12-08-1x10-beagle-2": ("1x10-open", "open", "snap", True, "", 0.5, ("e906", 0.3, 0, 0.02, 0),
                               (True, "re20", 0, 0, 0.3, 0), 0.1,
                               eq(100, 10000, 12, 24, (160, 2.5, 0.8), (700, 0, 1.0), (2500, -1.0, 1.5))),
    "top12-09-4x12-titan-lakes": ("4x12-closed", "closed", "flat", False, "", 0.5, ("sm57", 0.25, 0, 0.02, 0),
                                  (True, "md421", -0.45, 0.1, 0.03, 10), 0, None),
    "top12-10-4x12-kuiper-belt": ("4x12-closed", "closed", "scoop", False, "paper", 0.45, ("sm57", 0.55, 0.1, 0.02, 15),
                                  (True, "u87", -0.2, 0, 0.6, 0), 0.3,
                                  eq(80, 9000, 24, 24, (140, 1.5, 0.7), (600, -2.5, 1.2), (3600, 1.0, 1.0))),
    "top12-11-4x12-quantum-leap": ("4x12-closed", "closed", "bright", False, "", 0.5, ("e906", 0.2, 0, 0.015, 0),
                                   (True, "sm57", 0.6, 0, 0.02, 20), 0,
                                   eq(85, 12000, 12, 12, (250, 0, 1.0), (1500, 1.5, 1.8), (6000, -3.0, 0.8))),
    "top12-12-4x12-superstring": ("4x12-closed", "closed", "mid", False, "", 0.5, ("md421", 0.3, -0.1, 0.025, 0),
                                  (True, "ribbon", 0.1, 0.1, 0.35, 0), 0.15,
                                  eq(65, 8800, 12, 12, (200, 1.0, 1.0), (850, -1.5, 1.3), (3300, 1.5, 1.1))),
}

# Typical presets, size[-vertical]-back: the box of that size and build, the back of the name,
# the box's own speaker written out, and a close dynamic with a ribbon further out.
GUITAR_TYPICAL_BOX = {"1x10": "1x10-open", "1x12": "1x12-open", "2x10": "2x10-open",
                      "2x12": "2x12-open", "2x12-vertical": "2x12-vertical", "4x10": "4x10-open",
                      "4x12": "4x12-closed"}
GUITAR_OWN_SPEAKER = {"4x12-closed": "mid", "2x12-vertical": "dark", "2x12-open": "bright",
                      "1x12-open": "dark", "4x10-open": "snap", "2x10-open": "snap",
                      "1x10-open": "snap"}
GUITAR_TYPICAL = [
    "1x10-open", "1x12-closed", "1x12-half", "1x12-open", "1x12-ported", "2x10-closed",
    "2x10-open", "2x12-closed", "2x12-half", "2x12-open", "2x12-vertical-closed",
    "2x12-vertical-half", "2x12-vertical-open", "4x10-half", "4x10-open", "4x12-closed",
    "4x12-half",
]
GUITAR_TYPICAL_MICS = (("sm57", 0.3, 0, 0.03, 0), (True, "ribbon", 0, 0, 0.3, 0))

# ---- writing -----------------------------------------------------------------------------

def decimal(value, digits):
    """The value with exactly that many digits; the tables hold no finer values."""
    scaled = round(value * 10 ** digits)
    if abs(scaled - value * 10 ** digits) > 1e-6:
        raise ValueError(f"{value} has more than {digits} digits")
    sign = "-" if scaled < 0 else ""
    whole, part = divmod(abs(scaled), 10 ** digits)
    return f"{sign}{whole}.{part:0{digits}d}"


def whole(value):
    if value != int(value):
        raise ValueError(f"{value} is not a whole number")
    return str(int(value))


def flag(b):
    return "true" if b else "false"


def description(name, style, box, back, horn, horn_db, blend, mic_a, mic_b, shift,
                speaker="", wall=False, cone="", eq_values=None):
    lines = [f'name = "{name}"', f'style = "{style}"', "cabir = 1", f'box = "{box}"', f'back = "{back}"']
    if speaker:
        lines.append(f'speaker = "{speaker}"')
    if wall:
        lines.append("wall = true")
    if cone:
        lines.append(f'cone = "{cone}"')
    lines += [f"horn = {flag(horn)}", f"horn_db = {whole(horn_db)}", f"blend = {decimal(blend, 3)}",
              "align = true", "invert = false", ""]

    def mic(header, on, model, x, y, distance, angle):
        out = [header, f"on = {flag(on)}"]
        if model:
            out.append(f'model = "{model}"')
        out += [f"x = {decimal(x, 3)}", f"y = {decimal(y, 3)}", f"distance = {decimal(distance, 3)}",
                f"angle = {decimal(angle, 1)}"]
        return out

    lines += mic("[mic.a]", True, *mic_a)
    lines += [""] + mic("[mic.b]", *mic_b)
    if shift is not None:
        lines.append(f"shift = {decimal(shift, 3)}")
    if eq_values is not None:
        high_pass, low_pass, hp_slope, lp_slope, *bells = eq_values
        if hp_slope not in (6, 12, 24, 48) or lp_slope not in (6, 12, 24, 48):
            raise ValueError(f"{name}: a slope is 6, 12, 24 or 48")
        lines += ["", "[eq]", "on = true", f"high_pass = {whole(high_pass)}", f"low_pass = {whole(low_pass)}",
                  f"high_pass_slope = {hp_slope}", f"low_pass_slope = {lp_slope}"]
        for i, (hz, db, q) in enumerate(bells, 1):
            lines += ["", f"[eq.bell{i}]", f"hz = {whole(hz)}", f"db = {decimal(db, 1)}", f"q = {decimal(q, 2)}"]
    return "".join(line + "\r\n" for line in lines)


def split_id(preset_id):
    """style-number-size-word... into (style, size, words)."""
    style, _number, size, *words = preset_id.split("-")
    return style, size, " ".join(words).upper()


def mic_names(mic_a, mic_b):
    names = [mic_a[0].upper()]
    if mic_b[0]:
        names.append(mic_b[1].upper())
    return "+".join(names)


def bass_presets():
    for preset_id, (box, back, horn, horn_db, blend, mic_a, mic_b, shift) in BASS.items():
        style, size, words = split_id(preset_id)
        name = f"{BASS_STYLES[style].upper()} {DOT} {size} {words}"
        yield preset_id, description(name, BASS_STYLES[style], box, back, horn, horn_db, blend, mic_a, mic_b, shift)
    for preset_id in BASS_TYPICAL:
        size, back, *rest = preset_id.split("-")
        horn = rest == ["horn"]
        mic_a, mic_b = BASS_TYPICAL_MICS
        name = f"{size} {back.upper()} {'HORN' if horn else 'NO HORN'} {DOT} {mic_names(mic_a, mic_b)}"
        yield preset_id, description(name, "Typical", BASS_TYPICAL_BOX[size], back, horn, -6 if horn else 0, 0.5,
                                     mic_a, mic_b, 0)


def guitar_presets():
    for preset_id, (box, back, speaker, wall, cone, blend, mic_a, mic_b, shift, eq_values) in GUITAR.items():
        style, size, words = split_id(preset_id)
        name = f"{GUITAR_STYLES[style].upper()}: {size} {words}"
        yield preset_id, description(name, GUITAR_STYLES[style], box, back, False, 0, blend, mic_a, mic_b, shift,
                                     speaker, wall, cone, eq_values)
    for preset_id in GUITAR_TYPICAL:
        build, back = preset_id.rsplit("-", 1)
        box = GUITAR_TYPICAL_BOX[build]
        mic_a, mic_b = GUITAR_TYPICAL_MICS
        name = f"TYPICAL: {build.replace('-', ' ').upper().replace('X', 'x')} {back.upper()}"
        yield preset_id, description(name, "Typical", box, back, False, 0, 0.5, mic_a, mic_b, 0,
                                     GUITAR_OWN_SPEAKER[box])


def main():
    check = sys.argv[1:] == ["--check"]
    stale = []
    for folder, presets in (("bass", bass_presets()), ("guitar", guitar_presets())):
        os.makedirs(os.path.join(RESOURCES, folder), exist_ok=True)
        for preset_id, text in presets:
            path = os.path.join(RESOURCES, folder, preset_id + ".toml")
            data = text.encode("utf-8")
            if check:
                try:
                    with open(path, "rb") as f:
                        if f.read() != data:
                            stale.append(path)
                except FileNotFoundError:
                    stale.append(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
    if stale:
        print("out of date:", *stale, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
