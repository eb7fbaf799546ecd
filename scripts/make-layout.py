#!/usr/bin/env python3
"""Writes tokens/spec.json, the design document whose "pages" section the editor area is laid out from.

Every control is placed twice: once for the page with the on-screen keyboard (modules 326 px high from
the page top 290) and once without it (402 px high). Without the keyboard a display grows (by 76, or by
38 for each of the two stacked displays of the sub and noise part) and everything below it in its
module moves down by the same amount. Re-run after changing the rules here:

    python3 scripts/make-layout.py
"""

import json
import pathlib

PAGE_TOP = 290
HEIGHT_WITH_KEYBOARD = 326
HEIGHT_WITHOUT_KEYBOARD = 402
RADIUS = {"S": 11, "M": 15, "L": 20}
KNOB_CENTRE_DROP = {"S": 16, "M": 22, "L": 25}  # from the cell top to the knob centre
PAD = 8
CONTENT_TOP = PAGE_TOP + 32


def r2(v):
    v = round(v, 2)
    return int(v) if v == int(v) else v


class Column:
    """Places the controls of one module, top to bottom, in both geometries."""

    def __init__(self, module, x, width):
        self.module = module
        self.left = x + PAD
        self.width = width - 2 * PAD
        self.controls = []
        self.grow = 0  # how far the geometry without the keyboard lies below the one with it

    def add(self, kind, rect, extra=None, grows=0):
        x, y, w, h = rect
        control = {"kind": kind, "module": self.module}
        control.update(extra or {})
        control["rect"] = [r2(x), r2(y), r2(w), r2(h)]
        twin = dict(control)
        twin["rect"] = [r2(x), r2(y + self.grow), r2(w), r2(h + grows)]
        if kind == "knob":
            size = control["size"]
            centre = [x + w / 2, y + KNOB_CENTRE_DROP[size]]
            control["centre"] = [r2(centre[0]), r2(centre[1])]
            twin["centre"] = [r2(centre[0]), r2(centre[1] + self.grow)]
            control["radius"] = twin["radius"] = RADIUS[size]
        self.controls.append((control, twin))
        self.grow += grows

    def cells(self, count, y, h, items, start=0):
        """A row of equal cells; items are (kind, extra) pairs placed from cell `start`."""
        cw = self.width / count
        for i, (kind, extra, span) in enumerate(items):
            self.add(kind, (self.left + (start + i) * cw, y, cw * span, h), extra)

    def halves(self, y, first, second, h=22):
        hw = self.width / 2
        self.add(first[0], (self.left, y, hw, h), first[1])
        self.add(second[0], (self.left + hw, y, hw, h), second[1])


def knob(pid, size, label, when=None):
    extra = {"id": pid, "size": size, "label": label}
    if when:
        extra["showWhen"] = when
    return ("knob", extra, 1)


def plain(kind, pid, when=None):
    extra = {"id": pid}
    if when:
        extra["showWhen"] = when
    return (kind, extra, 1)


def oscillator(letter, x):
    p = "osc" + letter + "_"
    c = Column("osc" + letter, x, 262)
    c.add("menu", (c.left, CONTENT_TOP, c.width, 22), {"id": p + "table"})
    c.add("display", (c.left, 350, c.width, 54), {"display": "wavetable " + letter}, grows=76)
    c.cells(3, 410, 64, [knob(p + "pos", "L", "WT Pos"), knob(p + "warp", "L", "Warp Amt"), knob(p + "level", "L", "Level")])
    c.halves(480, ("menu", {"id": p + "warpMode"}), ("menu", {"id": p + "route"}))
    c.cells(5, 508, 48, [plain("stepper", p + "oct"), plain("stepper", p + "semi"),
                         knob(p + "fine", "S", "Fine"), knob(p + "phase", "S", "Phase"), knob(p + "phaseRand", "S", "Rand")])
    c.cells(5, 562, 48, [plain("stepper", p + "uniVoices"), knob(p + "uniDetune", "S", "Detune"),
                         knob(p + "uniBlend", "S", "Blend"), knob(p + "uniWidth", "S", "Width"), knob(p + "pan", "S", "Pan")])
    return c


def sub_noise():
    c = Column("subNoise", 826, 258)
    c.add("section", (c.left, CONTENT_TOP, c.width, 22), {"id": "sub_on", "route": "sub_route"})
    c.add("display", (c.left, 350, c.width, 42), {"display": "sub"}, grows=38)
    c.cells(4, 398, 56, [knob("sub_shape", "M", "Shape"), plain("stepper", "sub_oct"),
                         knob("sub_level", "M", "Level"), knob("sub_pan", "S", "Pan")])
    c.add("section", (c.left, 462, c.width, 22), {"id": "noise_on", "route": "noise_route"})
    c.add("display", (c.left, 490, c.width, 42), {"display": "noise"}, grows=38)
    c.cells(4, 538, 56, [knob("noise_color", "M", "Color"), knob("noise_decay", "M", "Decay"),
                         knob("noise_level", "M", "Level"), knob("noise_pan", "S", "Pan")])
    return c


AMP_TAB = {"envelopeTab": "Amp"}


def filter_column(n, x):
    p = "flt%d_" % n
    c = Column("filter%d" % n, x, 300)
    second = ("menu", {"id": "flt_routing", "showWhen": AMP_TAB}) if n == 1 else ("note", {"showWhen": AMP_TAB})
    c.halves(CONTENT_TOP, ("menu", {"id": p + "type", "showWhen": AMP_TAB}), second)
    c.add("display", (c.left, 350, c.width, 54), {"display": "filter %d" % n, "showWhen": AMP_TAB}, grows=76)
    c.cells(4, 410, 64, [knob(p + "cutoff", "L", "Cutoff", AMP_TAB), knob(p + "res", "M", "Resonance", AMP_TAB),
                         knob(p + "morph", "M", "Morph", AMP_TAB), knob(p + "drive", "M", "Drive", AMP_TAB)])
    c.cells(3, 480, 48, [knob(p + "key", "S", "Keytrack", AMP_TAB), knob(p + "env", "S", "Env Amt", AMP_TAB),
                         knob(p + "mix", "S", "Mix", AMP_TAB)])
    return c


def envelopes():
    c = Column("env", 632, 452)
    c.add("display", (c.left, CONTENT_TOP, c.width, 82), {"display": "envelope"}, grows=76)
    stages = [("attack", "Attack"), ("hold", "Hold"), ("decay", "Decay"), ("sustain", "Sustain"), ("release", "Release")]
    curves = [("attackCurve", "A Curve"), ("decayCurve", "D Curve"), ("releaseCurve", "R Curve")]
    for n, tab in ((1, "Amp"), (2, "Mod"), (3, "Pitch")):
        p = "env%d_" % n
        when = {"envelopeTab": tab}
        c.cells(5, 410, 60, [knob(p + s, "M", label, when) for s, label in stages])
        row = [knob(p + s, "S", label, when) for s, label in curves]
        if n == 1:
            row.append(knob("env1_velocity", "S", "Velocity", when))
        elif n == 2:
            row.append(("knob", {"size": "S", "showWhen": when}, 2))  # a note in place of a depth knob
        else:
            row.append(knob("env3_amount", "S", "Pitch Amt", when))
        c.cells(5, 476, 48, row)
    return c


def lfo(n, x):
    p = "lfo%d_" % n
    c = Column("lfo%d" % n, x, 244)
    c.halves(CONTENT_TOP, ("menu", {"id": p + "shape"}), ("menu", {"id": p + "mode"}))
    c.add("display", (c.left, 350, c.width, 54), {"display": "lfo %d" % n}, grows=76)
    c.add("segmented", (c.left, 410, c.width, 22), {"id": p + "sync"})
    sync = p + "sync"
    c.cells(3, 438, 64, [knob(p + "rateHz", "L", "Rate", {sync: "Free"}), knob(p + "rise", "M", "Rise"),
                         knob(p + "phase", "M", "Phase")])
    c.cells(3, 438, 64, [knob(p + "rateSync", "L", "Rate", {sync: "Tempo"})])
    return c


def effects():
    dist = Column("dist", 16, 262)
    dist.add("menu", (dist.left, CONTENT_TOP, dist.width, 22), {"id": "fxDist_type"})
    dist.add("display", (dist.left, 350, dist.width, 54), {"display": "distortion"}, grows=76)
    dist.cells(3, 410, 64, [knob("fxDist_drive", "L", "Drive"), knob("fxDist_tone", "M", "Tone"), knob("fxDist_mix", "M", "Mix")])

    chorus = Column("chorus", 286, 262)
    chorus.add("display", (chorus.left, 350, chorus.width, 54), {"display": "chorus"}, grows=76)
    chorus.cells(4, 410, 64, [knob("fxChorus_rate", "M", "Rate"), knob("fxChorus_depth", "M", "Depth"),
                              knob("fxChorus_feedback", "M", "Feedback"), knob("fxChorus_mix", "M", "Mix")])

    delay = Column("delay", 556, 262)
    delay.halves(CONTENT_TOP, ("segmented", {"id": "fxDelay_sync"}), ("toggle", {"id": "fxDelay_pingPong"}))
    delay.add("display", (delay.left, 350, delay.width, 54), {"display": "delay"}, grows=76)
    free, tempo = {"fxDelay_sync": "Free"}, {"fxDelay_sync": "Tempo"}
    delay.cells(4, 410, 64, [knob("fxDelay_timeMs", "L", "Time", free), knob("fxDelay_feedback", "M", "Feedback"),
                             knob("fxDelay_tone", "M", "Tone"), knob("fxDelay_mix", "M", "Mix")])
    delay.cells(4, 410, 64, [knob("fxDelay_timeSync", "L", "Time", tempo)])

    reverb = Column("reverb", 826, 258)
    reverb.add("display", (reverb.left, 350, reverb.width, 54), {"display": "reverb"}, grows=76)
    reverb.cells(3, 410, 60, [knob("fxReverb_size", "M", "Size"), knob("fxReverb_decay", "M", "Decay"),
                              knob("fxReverb_predelay", "M", "Pre-delay")])
    reverb.cells(3, 474, 60, [knob("fxReverb_damping", "M", "Damping"), knob("fxReverb_width", "M", "Width"),
                              knob("fxReverb_mix", "M", "Mix")])
    return [dist, chorus, delay, reverb]


def module(mid, title, x, width, on=None, groups=None, tabs=None):
    return {"id": mid, "title": title, "onParam": on, "lockGroups": [mid] if groups is None else groups,
            "x": x, "width": width, "tabs": tabs}


def page(name, modules, columns):
    controls = [pair for c in columns for pair in c.controls]
    return {
        "name": name,
        "modules": modules,
        "withKeyboard": {"top": PAGE_TOP, "height": HEIGHT_WITH_KEYBOARD, "controls": [a for a, _ in controls]},
        "withoutKeyboard": {"height": HEIGHT_WITHOUT_KEYBOARD, "controls": [b for _, b in controls]},
    }


def document():
    oscillators = page("Oscillators", [
        module("oscA", "Osc A", 16, 262, "oscA_on"),
        module("oscB", "Osc B", 286, 262, "oscB_on"),
        module("oscC", "Osc C", 556, 262, "oscC_on"),
        module("subNoise", "Sub + noise", 826, 258),
    ], [oscillator("A", 16), oscillator("B", 286), oscillator("C", 556), sub_noise()])
    filters = page("Filters + envelopes", [
        module("filter1", "Filter 1", 16, 300, "flt1_on"),
        module("filter2", "Filter 2", 324, 300, "flt2_on"),
        module("env", "Envelopes", 632, 452, groups=["ampEnv", "modEnv", "pitchEnv"], tabs=["Amp", "Mod", "Pitch"]),
    ], [filter_column(1, 16), filter_column(2, 324), envelopes()])
    modulation = page("LFOs + matrix", [
        module("lfo1", "LFO 1", 16, 244),
        module("lfo2", "LFO 2", 268, 244),
        module("matrix", "Mod matrix", 520, 380),
        module("macros", "Macros", 908, 176, groups=[]),
    ], [lfo(1, 16), lfo(2, 268)])
    fx = page("Effects", [
        module("dist", "Distortion", 16, 262, "fxDist_on", ["fx"]),
        module("chorus", "Chorus", 286, 262, "fxChorus_on", ["fx"]),
        module("delay", "Delay", 556, 262, "fxDelay_on", ["fx"]),
        module("reverb", "Reverb", 826, 258, "fxReverb_on", ["fx"]),
    ], effects())
    return {"version": "1.2.0", "window": {"width": 1100, "height": 700},
            "pages": [oscillators, filters, modulation, fx]}


def dump(value, depth=0):
    """JSON with one line per module and control."""
    pad = " " * depth
    if isinstance(value, dict) and not ("kind" in value or "lockGroups" in value):
        items = ",\n".join(pad + " " + json.dumps(k) + ": " + dump(v, depth + 1) for k, v in value.items())
        return "{\n" + items + "\n" + pad + "}"
    if isinstance(value, list) and any(isinstance(x, dict) for x in value):
        items = ",\n".join(pad + " " + dump(v, depth + 1) for v in value)
        return "[\n" + items + "\n" + pad + "]"
    return json.dumps(value)


if __name__ == "__main__":
    out = pathlib.Path(__file__).resolve().parent.parent / "tokens" / "spec.json"
    out.parent.mkdir(exist_ok=True)
    out.write_text(dump(document()) + "\n")
    print("wrote", out)
