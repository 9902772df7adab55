#!/usr/bin/env python3
"""Writes the device pictures as SVG: each model's body, and the three kinds
the interface shows (home and upgrade pictures laid out on a 1300x770 canvas
with the body in the band between the welcome page's title block and its
button box, of which the files hold the drawn area AREA,
and the small square picture of the mixer strip). render.sh turns them into
the PNG files the interface loads."""
import os

W, H = 1300, 770
# Band of the canvas the body stays in: under the welcome page's title block,
# above its button box, at the window's default and larger sizes.
BAND_TOP, BAND_BOTTOM = 232, 522
# The part of the canvas the home and upgrade picture files hold: everything
# they draw (body, floor shadow, upgrade halo) lies inside it, the rest of
# the canvas is empty and is not stored (nor decoded when shown).
AREA = (372, 202, 556, 350)

DEFS = """
<defs>
  <linearGradient id="shell" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#4a4d55"/><stop offset="0.5" stop-color="#2a2c31"/><stop offset="1" stop-color="#17181b"/>
  </linearGradient>
  <linearGradient id="shellSide" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#1b1c20"/><stop offset="0.25" stop-color="#3b3e45"/><stop offset="0.6" stop-color="#2a2c31"/><stop offset="1" stop-color="#141518"/>
  </linearGradient>
  <linearGradient id="metal" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#3a3c42"/><stop offset="0.3" stop-color="#9a9ea8"/><stop offset="0.55" stop-color="#5d6069"/><stop offset="1" stop-color="#26282c"/>
  </linearGradient>
  <linearGradient id="grille" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#202226"/><stop offset="0.35" stop-color="#4c5058"/><stop offset="0.7" stop-color="#2c2e33"/><stop offset="1" stop-color="#18191c"/>
  </linearGradient>
  <radialGradient id="knob" cx="0.4" cy="0.35" r="0.7">
    <stop offset="0" stop-color="#6b6f78"/><stop offset="0.6" stop-color="#2e3035"/><stop offset="1" stop-color="#151619"/>
  </radialGradient>
  <linearGradient id="rgb" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#ff3b6b"/><stop offset="0.25" stop-color="#ff9f1a"/><stop offset="0.5" stop-color="#2ee6a6"/><stop offset="0.75" stop-color="#1f8bff"/><stop offset="1" stop-color="#a64dff"/>
  </linearGradient>
  <radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#0075ff" stop-opacity="0.35"/><stop offset="1" stop-color="#0075ff" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="floor" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#000000" stop-opacity="0.55"/><stop offset="1" stop-color="#000000" stop-opacity="0"/>
  </radialGradient>
</defs>
"""


def k7():
    """The K7: a desktop audio interface with a large dial in a light ring."""
    w, h = 460, 210
    x0, y0 = -w / 2, -h / 2
    parts = [
        f'<ellipse cx="0" cy="{h/2+8}" rx="{w*0.58}" ry="18" fill="url(#floor)"/>',
        # shell, front face and top lip
        f'<rect x="{x0}" y="{y0}" width="{w}" height="{h}" rx="28" fill="url(#shell)" stroke="#5a5e66" stroke-width="1.5"/>',
        f'<rect x="{x0+10}" y="{y0+10}" width="{w-20}" height="{h-20}" rx="20" fill="none" stroke="#000000" stroke-opacity="0.35" stroke-width="2"/>',
        f'<path d="M{x0+30} {y0+3} H{-x0-30}" stroke="#ffffff" stroke-opacity="0.18" stroke-width="2" stroke-linecap="round"/>',
        # light ring and dial
        '<circle cx="40" cy="0" r="82" fill="none" stroke="url(#rgb)" stroke-width="7"/>',
        '<circle cx="40" cy="0" r="90" fill="none" stroke="url(#rgb)" stroke-width="2" stroke-opacity="0.35"/>',
        '<circle cx="40" cy="0" r="70" fill="url(#knob)" stroke="#0d0e10" stroke-width="3"/>',
        '<circle cx="40" cy="0" r="54" fill="none" stroke="#ffffff" stroke-opacity="0.08" stroke-width="2"/>',
        '<path d="M40 -62 V-44" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>',
        # XLR combo input
        f'<circle cx="{x0+70}" cy="0" r="34" fill="#0f1012" stroke="url(#metal)" stroke-width="6"/>',
        f'<circle cx="{x0+70}" cy="0" r="12" fill="#222428"/>',
        f'<circle cx="{x0+58}" cy="-14" r="3.5" fill="#55585f"/><circle cx="{x0+82}" cy="-14" r="3.5" fill="#55585f"/><circle cx="{x0+70}" cy="18" r="3.5" fill="#55585f"/>',
        f'<rect x="{x0+60}" y="-4" width="20" height="8" rx="4" fill="#0a0a0b"/>',
    ]
    # four indicators: gain, monitor volume, mix, mute
    colours = ["#2ee6a6", "#1f8bff", "#ff9f1a", "#ff3b30"]
    for i, c in enumerate(colours):
        y = -54 + i * 36
        parts.append(f'<circle cx="{-x0-62}" cy="{y}" r="7" fill="{c}"/>')
        parts.append(f'<circle cx="{-x0-62}" cy="{y}" r="13" fill="{c}" fill-opacity="0.18"/>')
        parts.append(f'<rect x="{-x0-46}" y="{y-2}" width="22" height="4" rx="2" fill="#ffffff" fill-opacity="0.35"/>')
    return "\n".join(parts), (x0 - 20, y0 - 10, w + 40, h + 40)


def _stand():
    return [
        '<ellipse cx="0" cy="150" rx="120" ry="14" fill="url(#floor)"/>',
        '<path d="M-86 146 Q-86 126 -60 124 H60 Q86 126 86 146 Z" fill="url(#shell)" stroke="#5a5e66" stroke-width="1.5"/>',
        '<rect x="-9" y="74" width="18" height="54" rx="4" fill="url(#metal)"/>',
    ]


def r40():
    """The R40: a dynamic microphone on a desk stand, with one indicator."""
    parts = _stand()
    parts += [
        # yoke
        '<path d="M-72 -10 V40 Q-72 78 -30 78 H30 Q72 78 72 40 V-10" fill="none" stroke="url(#metal)" stroke-width="10" stroke-linecap="round"/>',
        '<circle cx="-72" cy="-6" r="13" fill="url(#knob)" stroke="#0d0e10" stroke-width="2"/>',
        '<circle cx="72" cy="-6" r="13" fill="url(#knob)" stroke="#0d0e10" stroke-width="2"/>',
        # body
        '<rect x="-52" y="-20" width="104" height="124" rx="22" fill="url(#shellSide)" stroke="#5a5e66" stroke-width="1.5"/>',
        '<circle cx="0" cy="30" r="6" fill="#2ee6a6"/><circle cx="0" cy="30" r="12" fill="#2ee6a6" fill-opacity="0.18"/>',
        '<rect x="-18" y="62" width="36" height="6" rx="3" fill="#0d0e10"/>',
        # head: grille with slats
        '<rect x="-58" y="-150" width="116" height="136" rx="46" fill="url(#grille)" stroke="#6a6e77" stroke-width="2"/>',
    ]
    for i in range(9):
        y = -130 + i * 13
        parts.append(f'<path d="M-48 {y} H48" stroke="#000000" stroke-opacity="0.45" stroke-width="4" stroke-linecap="round"/>')
    parts.append('<rect x="-60" y="-26" width="120" height="12" rx="6" fill="url(#metal)"/>')
    return "\n".join(parts), (-110, -165, 220, 335)


def t90():
    """The T90: a broadcast microphone with a light ring, dial and desk stand."""
    parts = _stand()
    parts += [
        '<path d="M-70 -30 V40 Q-70 76 -30 76 H30 Q70 76 70 40 V-30" fill="none" stroke="url(#metal)" stroke-width="10" stroke-linecap="round"/>',
        # body with the light ring under the head
        '<rect x="-50" y="-44" width="100" height="146" rx="18" fill="url(#shellSide)" stroke="#5a5e66" stroke-width="1.5"/>',
        '<rect x="-54" y="-40" width="108" height="12" rx="6" fill="url(#rgb)"/>',
        '<rect x="-62" y="-46" width="124" height="24" rx="12" fill="url(#rgb)" fill-opacity="0.22"/>',
        '<circle cx="0" cy="30" r="22" fill="url(#knob)" stroke="#0d0e10" stroke-width="2"/>',
        '<path d="M0 12 V20" stroke="#ffffff" stroke-width="3" stroke-linecap="round"/>',
        '<circle cx="-30" cy="78" r="4" fill="#ff3b30"/><circle cx="30" cy="78" r="4" fill="#1f8bff"/>',
        # head: tall rounded grille
        '<rect x="-48" y="-162" width="96" height="120" rx="44" fill="url(#grille)" stroke="#6a6e77" stroke-width="2"/>',
    ]
    for i in range(12):
        x = -40 + i * 7.3
        parts.append(f'<path d="M{x:.1f} -148 V-56" stroke="#000000" stroke-opacity="0.35" stroke-width="2.5" stroke-linecap="round"/>')
    parts.append('<path d="M-30 -150 Q0 -162 30 -150" stroke="#ffffff" stroke-opacity="0.25" stroke-width="3" fill="none" stroke-linecap="round"/>')
    return "\n".join(parts), (-105, -175, 210, 345)


def svg(w, h, body, extra="", x=0, y=0):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="{x} {y} {w} {h}">'
            f'{DEFS}{extra}{body}</svg>\n')


def canvas(draw, upgrade):
    shapes, (bx, by, bw, bh) = draw()
    scale = min((BAND_BOTTOM - BAND_TOP) / bh, 520 / bw)
    cx = W / 2
    cy = (BAND_TOP + BAND_BOTTOM) / 2
    halo = ""
    if upgrade:
        r = (BAND_BOTTOM - BAND_TOP) * 0.5
        halo = (f'<circle cx="{cx}" cy="{cy}" r="{r*1.2:.1f}" fill="url(#glow)"/>'
                f'<circle cx="{cx}" cy="{cy}" r="{r:.1f}" fill="none" stroke="#0075ff" stroke-opacity="0.35" stroke-width="2" stroke-dasharray="6 10"/>')
    # the body's own box centred in the band
    tx = cx - (bx + bw / 2) * scale
    ty = cy - (by + bh / 2) * scale
    body = f'<g transform="translate({tx:.2f} {ty:.2f}) scale({scale:.4f})">{shapes}</g>'
    ax, ay, aw, ah = AREA
    return svg(aw, ah, body, halo, ax, ay), (tx + bx * scale, ty + by * scale, bw * scale, bh * scale)


def small(draw):
    shapes, (bx, by, bw, bh) = draw()
    side = 67
    pad = 5
    scale = min((side - 2 * pad) / bw, (side - 2 * pad) / bh)
    tx = side / 2 - (bx + bw / 2) * scale
    ty = side / 2 - (by + bh / 2) * scale
    return svg(side, side, f'<g transform="translate({tx:.2f} {ty:.2f}) scale({scale:.4f})">{shapes}</g>')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    boxes = {}
    for name, draw in (("k7", k7), ("r40", r40), ("t90", t90)):
        home, box = canvas(draw, False)
        boxes[name] = box
        open(os.path.join(here, f"device_{name}.svg"), "w").write(home)
        open(os.path.join(here, f"device2_{name}.svg"), "w").write(canvas(draw, True)[0])
        open(os.path.join(here, f"device1_{name}.svg"), "w").write(small(draw))
    for name, (x, y, w, h) in boxes.items():
        print(f"{name} body {x:.0f} {y:.0f} {w:.0f} {h:.0f}")


if __name__ == "__main__":
    main()
