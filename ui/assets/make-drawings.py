#!/usr/bin/env python3
"""Writes the interface's own vector drawings: the header lockup and the 16 x 16 icon set with its sheet.
Run from anywhere; the files land beside this script. The drawings are committed; rerun after editing."""
import os

here = os.path.dirname(os.path.abspath(__file__))
TEXT, ACCENT, GROUND, MUTED = "#ECEBE6", "#FF4B1F", "#0C0C0B", "#8A8983"

def stroke(d, colour=TEXT, width=1.5):
    return f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" stroke-linejoin="round"/>'

def fill(d, colour=TEXT):
    return f'<path d="{d}" fill="{colour}"/>'

def circle(cx, cy, r, colour=TEXT, filled=False, width=1.5):
    if filled:
        return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>'
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{colour}" stroke-width="{width}"/>'

ICONS = {
    "arrow-right": stroke("M3 8 H13 M9 4 L13 8 L9 12"),
    "check": stroke("M3 8.5 L6.5 12 L13 4.5"),
    "chevron-down": stroke("M4 6 L8 10 L12 6"),
    "chevron-left": stroke("M10 4 L6 8 L10 12"),
    "chevron-right": stroke("M6 4 L10 8 L6 12"),
    "chevron-up": stroke("M4 10 L8 6 L12 10"),
    "close": stroke("M4 4 L12 12 M12 4 L4 12"),
    "compare": stroke("M2 5 H11 M8 2 L11 5 L8 8 M14 11 H5 M8 8 L5 11 L8 14"),
    "guess": stroke("M2 9 C4 3 6 3 8 8 S12 13 14 7", ACCENT) + circle(14, 7, 1.4, ACCENT, True),
    "hint-bass": stroke("M2 11 C4 4 6 4 8 11 S12 18 14 11"),
    "hint-fx": stroke("M8 2 L9.5 6.5 L14 8 L9.5 9.5 L8 14 L6.5 9.5 L2 8 L6.5 6.5 Z"),
    "hint-lead": stroke("M2 12 L5 4 L8 12 L11 4 L14 12"),
    "hint-pad": stroke("M2 10 C5 5 11 5 14 10 M2 13 C5 8 11 8 14 13"),
    "hint-perc": stroke("M3 13 L3 3 M3 3 C5 9 9 12 14 13"),
    "info": circle(8, 8, 6) + stroke("M8 7.5 V11.5") + circle(8, 5, 0.9, TEXT, True),
    "keyboard": stroke("M1.5 4 H14.5 V12 H1.5 Z M5 4 V9 M8 4 V12 M11 4 V9"),
    "lock": stroke("M4 7.5 H12 V13.5 H4 Z M5.5 7.5 V5.5 A2.5 2.5 0 0 1 10.5 5.5 V7.5"),
    "midi": circle(8, 8, 6) + circle(5, 8, 0.9, TEXT, True) + circle(11, 8, 0.9, TEXT, True)
            + circle(6.2, 5.3, 0.9, TEXT, True) + circle(9.8, 5.3, 0.9, TEXT, True) + circle(8, 4.3, 0.9, TEXT, True),
    "minus": stroke("M3.5 8 H12.5"),
    "more": circle(3.5, 8, 1.2, TEXT, True) + circle(8, 8, 1.2, TEXT, True) + circle(12.5, 8, 1.2, TEXT, True),
    "new-search": circle(7, 7, 4.5) + stroke("M10.3 10.3 L14 14 M7 5 V9 M5 7 H9"),
    "play": fill("M5 3 L13 8 L5 13 Z"),
    "plus": stroke("M3.5 8 H12.5 M8 3.5 V12.5"),
    "settings": circle(8, 8, 2.2) + stroke("M8 1.5 V4 M8 12 V14.5 M1.5 8 H4 M12 8 H14.5 M3.4 3.4 L5.2 5.2 M10.8 10.8 L12.6 12.6 M12.6 3.4 L10.8 5.2 M5.2 10.8 L3.4 12.6"),
    "stop": fill("M4 4 H12 V12 H4 Z"),
    "undo": stroke("M5 3 L2 6 L5 9 M2 6 H10 A4 4 0 0 1 10 14 H6"),
    "unlock": stroke("M4 7.5 H12 V13.5 H4 Z M5.5 7.5 V5.5 A2.5 2.5 0 0 1 10.3 4.5"),
    "warning": stroke("M8 2 L14.5 13.5 H1.5 Z M8 6.5 V9.5") + circle(8, 11.5, 0.9, TEXT, True),
}

def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')

def write(name, text):
    with open(os.path.join(here, name), "w") as f:
        f.write(text)

for name, body in ICONS.items():
    write(f"icons/{name}.svg", svg(16, 16, body))

# The sheet: every icon on a 24 px grid, seven to a row, on the ground colour.
columns = 7
rows = (len(ICONS) + columns - 1) // columns
cells = [f'<rect width="{columns * 24}" height="{rows * 24}" fill="{GROUND}"/>']
for i, (name, body) in enumerate(ICONS.items()):
    cells.append(f'<g id="{name}" transform="translate({(i % columns) * 24 + 4} {(i // columns) * 24 + 4})">{body}</g>')
write("icons/sheet.svg", svg(columns * 24, rows * 24, "\n".join(cells)))

# The header lockup, 278.46 x 44: a round accent mark with a quill-like wave through it, and the
# word QUILLOTONE drawn with strokes on a 9 x 14 letter grid.
LETTERS = {
    "Q": "M4.5 0 A4.5 7 0 1 0 4.5 14 A4.5 7 0 1 0 4.5 0 M6 10.5 L9.5 14.5",
    "U": "M0 0 V9.5 A4.5 4.5 0 0 0 9 9.5 V0",
    "I": "M0 0 V14",
    "L": "M0 0 V14 H8",
    "O": "M4.5 0 A4.5 7 0 1 0 4.5 14 A4.5 7 0 1 0 4.5 0",
    "T": "M0 0 H9 M4.5 0 V14",
    "N": "M0 14 V0 L9 14 V0",
    "E": "M8.5 0 H0 V14 H8.5 M0 7 H7",
}
WIDTH = {"I": 0, "L": 8}
x, parts = 58.0, []
for ch in "QUILLOTONE":
    parts.append(f'<path transform="translate({x:.2f} 15)" d="{LETTERS[ch]}" fill="none" stroke="{TEXT}" '
                 f'stroke-width="2.2" stroke-linecap="square" stroke-linejoin="miter"/>')
    x += WIDTH.get(ch, 9) + 6.2
mark = (circle(30, 22, 14, ACCENT, True)
        + stroke("M18 25 C22 14 26 14 30 22 S38 30 42 19", GROUND, 2.4)
        + circle(42, 19, 2, GROUND, True))
rule = f'<rect x="{x + 4:.2f}" y="21" width="{max(0.0, 274 - x - 4):.2f}" height="1.25" fill="{MUTED}"/>'
write("header-lockup.svg", svg("278.46", "44", mark + "\n" + "\n".join(parts) + "\n" + rule))
print("wrote", len(ICONS), "icons, the sheet and the header lockup; word ends at", round(x, 1))
