.pragma library

// Geometry checks for fixed-size windows: every visible piece of a card
// stays inside it, and the blocks of a window (headings, cards, texts,
// button rows) stay inside its area and follow each other without overlap.

var tolerance = 0.5

function _isText(item) {
    return item.contentHeight !== undefined && item.lineCount !== undefined
           && item.wrapMode !== undefined && item.text !== undefined
}

// Rectangle of item in ref's coordinates; a text counts with what it draws.
function rectIn(item, ref) {
    var w = item.width, h = item.height, dx = 0
    if (_isText(item)) {
        h = Math.max(h, item.contentHeight + item.topPadding + item.bottomPadding)
        var cw = item.contentWidth + item.leftPadding + item.rightPadding
        if (cw > w && item.elide === 0) {
            if (item.horizontalAlignment & Qt.AlignHCenter)
                dx = (w - cw) / 2
            else if (item.horizontalAlignment & Qt.AlignRight)
                dx = w - cw
            w = cw
        }
    }
    // Corners mapped one by one, so a turned item counts with what it covers.
    var xs = [], ys = []
    var corners = [[dx, 0], [dx + w, 0], [dx, h], [dx + w, h]]
    for (var i = 0; i < 4; ++i) {
        var p = item.mapToItem(ref, corners[i][0], corners[i][1])
        xs.push(p.x)
        ys.push(p.y)
    }
    var x0 = Math.min.apply(null, xs), y0 = Math.min.apply(null, ys)
    return { x: x0, y: y0, w: Math.max.apply(null, xs) - x0, h: Math.max.apply(null, ys) - y0 }
}

function _describe(item) {
    var name = item.objectName ? item.objectName : String(item)
    if (_isText(item))
        name += " \"" + String(item.text).replace(/\n/g, "\\n").substring(0, 60) + "\""
    return name
}

function _inside(r, box) {
    return r.x >= box.x - tolerance && r.y >= box.y - tolerance
        && r.x + r.w <= box.x + box.w + tolerance && r.y + r.h <= box.y + box.h + tolerance
}

function _fmt(r) {
    return "(" + r.x.toFixed(1) + ", " + r.y.toFixed(1) + " " + r.w.toFixed(1) + "x" + r.h.toFixed(1) + ")"
}

function _visibleDescendants(item, out) {
    var kids = item.children
    for (var i = 0; i < kids.length; ++i) {
        var k = kids[i]
        if (!k.visible || k.opacity === 0)
            continue
        out.push(k)
        _visibleDescendants(k, out)
    }
    return out
}

// Faults as texts; none when the layout holds.
//   area:   the item whose rectangle, less `inset` on each side, holds the blocks
//   blocks: items from top to bottom
//   cards:  items whose visible descendants must stay inside them
function faults(area, inset, blocks, cards) {
    var out = []
    var box = { x: inset, y: inset, w: area.width - 2 * inset, h: area.height - 2 * inset }
    var i, j
    for (i = 0; i < cards.length; ++i) {
        var card = cards[i]
        var cardBox = { x: 0, y: 0, w: card.width, h: card.height }
        var inner = _visibleDescendants(card, [])
        for (j = 0; j < inner.length; ++j) {
            var r = rectIn(inner[j], card)
            if (!_inside(r, cardBox))
                out.push(_describe(inner[j]) + " " + _fmt(r) + " lies outside " + _describe(card) + " " + _fmt(cardBox))
            if (_isText(inner[j]) && inner[j].truncated)
                out.push(_describe(inner[j]) + " is cut short")
        }
    }
    var previous = null
    for (i = 0; i < blocks.length; ++i) {
        var block = blocks[i]
        if (!block.visible)
            continue
        var extent = rectIn(block, area)
        var parts = _visibleDescendants(block, [])
        for (j = 0; j < parts.length; ++j) {
            var pr = rectIn(parts[j], area)
            var x1 = Math.min(extent.x, pr.x), y1 = Math.min(extent.y, pr.y)
            var x2 = Math.max(extent.x + extent.w, pr.x + pr.w), y2 = Math.max(extent.y + extent.h, pr.y + pr.h)
            extent = { x: x1, y: y1, w: x2 - x1, h: y2 - y1 }
        }
        if (!_inside(extent, box))
            out.push(_describe(block) + " " + _fmt(extent) + " lies outside the window's area " + _fmt(box))
        if (previous && extent.y < previous.bottom - tolerance)
            out.push(_describe(block) + " at " + extent.y.toFixed(1) + " overlaps " + previous.name
                     + " ending at " + previous.bottom.toFixed(1))
        previous = { name: _describe(block), bottom: extent.y + extent.h }
    }
    return out
}

function _overlaps(a, b) {
    return a.x + a.w > b.x + tolerance && b.x + b.w > a.x + tolerance
        && a.y + a.h > b.y + tolerance && b.y + b.h > a.y + tolerance
}

function _hasArea(item) {
    return item.width > 0 && item.height > 0
}

// An empty Item that only makes room (a spacer) draws nothing.
function _isBlank(item) {
    return item.children.length === 0 && item.color === undefined && item.text === undefined
        && item.source === undefined && item.contentItem === undefined
}

// Items that cover their parent whole (backgrounds, click areas) are no row.
function _fillsParent(item) {
    var p = item.parent
    return p && Math.abs(item.x) <= tolerance && Math.abs(item.y) <= tolerance
        && Math.abs(item.width - p.width) <= tolerance && Math.abs(item.height - p.height) <= tolerance
}

function _isPositioner(item) {
    return item.spacing !== undefined && item.children !== undefined
        && (item.layoutDirection !== undefined || item.flow !== undefined || item.move !== undefined)
}

// Visible items under root whose colour and radius make them a card.
function cardsUnder(root, color, radius) {
    var out = []
    var all = _visibleDescendants(root, [])
    for (var i = 0; i < all.length; ++i) {
        var it = all[i]
        if (it.color !== undefined && it.radius === radius && Qt.colorEqual(it.color, color) && _hasArea(it))
            out.push(it)
    }
    return out
}

// Faults of one card: a piece outside it, a text cut short, a row's pieces
// running into each other, content in its inner padding.
function cardFaults(card, padding) {
    var out = faults(card, 0, [], [card])
    var inner = _visibleDescendants(card, [])
    var box = { x: padding, y: 0, w: card.width - 2 * padding, h: card.height }
    var i, j
    for (i = 0; i < inner.length; ++i) {
        var it = inner[i]
        if (!_hasArea(it) || _fillsParent(it))
            continue
        var r = rectIn(it, card)
        if (it.parent === card || _isPositioner(it.parent)) {
            if (!_inside({ x: r.x, y: box.y, w: r.w, h: 0 }, { x: box.x, y: box.y, w: box.w, h: 0 }))
                out.push(_describe(it) + " " + _fmt(r) + " reaches into the padding of " + _describe(card)
                         + " (inner " + box.x + " to " + (box.x + box.w) + ")")
        }
    }
    for (i = 0; i < inner.length; ++i) {
        var holder = inner[i]
        if (!_isPositioner(holder))
            continue
        var kids = []
        for (j = 0; j < holder.children.length; ++j) {
            var k = holder.children[j]
            if (k.visible && k.opacity > 0 && _hasArea(k) && !_isBlank(k))
                kids.push(k)
        }
        for (j = 0; j < kids.length; ++j) {
            for (var m = j + 1; m < kids.length; ++m) {
                var a = _extent(kids[j], card), b = _extent(kids[m], card)
                if (_overlaps(a, b))
                    out.push(_describe(kids[j]) + " " + _fmt(a) + " runs into " + _describe(kids[m]) + " " + _fmt(b))
            }
        }
    }
    return out
}

// What an item and its visible pieces draw, in ref's coordinates.
function _extent(item, ref) {
    var e = rectIn(item, ref)
    var parts = _visibleDescendants(item, [])
    for (var i = 0; i < parts.length; ++i) {
        if (!_hasArea(parts[i]))
            continue
        var pr = rectIn(parts[i], ref)
        var x1 = Math.min(e.x, pr.x), y1 = Math.min(e.y, pr.y)
        var x2 = Math.max(e.x + e.w, pr.x + pr.w), y2 = Math.max(e.y + e.h, pr.y + pr.h)
        e = { x: x1, y: y1, w: x2 - x1, h: y2 - y1 }
    }
    return e
}

// Texts under root that are elided, or drawn wider than their own box.
function cutTexts(root) {
    var out = []
    var all = _visibleDescendants(root, [])
    for (var i = 0; i < all.length; ++i) {
        var t = all[i]
        if (!_isText(t) || t.text === "")
            continue
        if (t.truncated)
            out.push(_describe(t) + " is cut short")
        else if (t.contentWidth > t.width + 1 && t.width > 0)
            out.push(_describe(t) + " is wider than its box")
    }
    return out
}

// Faults where an item lies partly outside a horizontal span of ref.
function outsideSpan(items, ref, left, right) {
    var out = []
    for (var i = 0; i < items.length; ++i) {
        var r = rectIn(items[i], ref)
        if (r.x < left - tolerance || r.x + r.w > right + tolerance)
            out.push(_describe(items[i]) + " " + _fmt(r) + " lies outside " + left + " to " + right)
    }
    return out
}

// Faults where a shown scroll bar covers a card.
function barOverCards(bar, cards, ref) {
    var out = []
    if (!bar || !bar.visible || bar.size >= 1 || !bar.contentItem || !bar.contentItem.visible)
        return out
    // The handle as drawn, along the bar's whole track.
    var track = rectIn(bar, ref)
    var handle = rectIn(bar.contentItem, ref)
    var b = { x: handle.x, y: track.y, w: handle.w, h: track.h }
    for (var i = 0; i < cards.length; ++i) {
        var c = rectIn(cards[i], ref)
        if (_overlaps(b, { x: c.x, y: b.y, w: c.w, h: b.h }))
            out.push("scroll bar " + _fmt(b) + " covers " + _describe(cards[i]) + " " + _fmt(c))
    }
    return out
}
