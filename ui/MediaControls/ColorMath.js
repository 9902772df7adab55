.pragma library

// Colour conversions of the colour controls: HSL as in CSS, 8-bit channels.

function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v))
}

// 8-bit channels [r, g, b] of a colour value.
function channels(c) {
    return [Math.round(c.r * 255), Math.round(c.g * 255), Math.round(c.b * 255)]
}

// { h: degrees 0..360, s: 0..1, l: 0..1 } of 8-bit channels; a grey has h = 0, s = 0.
function rgbToHsl(r, g, b) {
    r /= 255; g /= 255; b /= 255
    var max = Math.max(r, g, b), min = Math.min(r, g, b)
    var l = (max + min) / 2
    var d = max - min
    var h = 0, s = 0
    if (d !== 0) {
        s = (l === 0 || l === 1) ? 0 : (max - l) / Math.min(l, 1 - l)
        if (max === r)
            h = (g - b) / d + (g < b ? 6 : 0)
        else if (max === g)
            h = (b - r) / d + 2
        else
            h = (r - g) / d + 4
        h *= 60
    }
    return { h: h, s: s, l: l }
}

// 8-bit channels [r, g, b] of hue (degrees), saturation and lightness.
function hslToRgb(h, s, l) {
    h = ((h % 360) + 360) % 360
    s = clamp(s, 0, 1)
    l = clamp(l, 0, 1)
    var a = s * Math.min(l, 1 - l)
    function f(n) {
        var k = (n + h / 30) % 12
        return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))
    }
    return [Math.round(f(0) * 255), Math.round(f(8) * 255), Math.round(f(4) * 255)]
}

function _hex2(v) {
    var s = clamp(Math.round(v), 0, 255).toString(16)
    return s.length < 2 ? "0" + s : s
}

// "#rrggbb" in lower case.
function hex(rgb) {
    return "#" + _hex2(rgb[0]) + _hex2(rgb[1]) + _hex2(rgb[2])
}

// "RRGGBB" in upper case, without "#".
function hexDigitsUpper(rgb) {
    return hex(rgb).substring(1).toUpperCase()
}

// Nearest Flickable among the ancestors of item, starting at its parent.
function findFlickable(item) {
    var p = item ? item.parent : null
    while (p) {
        if (p.contentY !== undefined && p.flickableDirection !== undefined)
            return p
        p = p.parent
    }
    return null
}
