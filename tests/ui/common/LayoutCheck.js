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
    var p = item.mapToItem(ref, dx, 0)
    return { x: p.x, y: p.y, w: w, h: h }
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
