import QtQuick
import QtTest
import MediaControls

Item {
    id: host
    width: 300
    height: 300

    Component { id: vertical; AudioChannelIndicator { height: 100; autoResetTimeout: 100000 } }
    Component { id: vertical0; AudioChannelIndicator { height: 0 } }
    Component { id: horizontal; AudioChannelIndicatorSingle { width: 214; height: 22 } }
    Component { id: pair; AudioLevelIndicator { height: 100 } }

    TestCase {
        name: "LevelMeters"
        when: windowShown

        function make(comp, props) {
            var m = createTemporaryObject(comp, host, props || {})
            verify(m)
            return m
        }

        function barOf(m) { return findChild(m, "bar") }
        function animOf(m) { return findChild(m, "levelAnimation") }

        function settle(m, value) {
            m.level = value
            tryVerify(function() { return !animOf(m).running }, 3000)
            compare(barOf(m).drawnLevel, value)
        }

        function test_setLevel_data() {
            var rows = []
            var cases = [
                { tag: "above range", input: 1.2, threshold: 1, level: 1, clip: true },
                { tag: "below range", input: -0.5, threshold: 1, level: 0, clip: false },
                { tag: "inside", input: 0.5, threshold: 1, level: 0.5, clip: false },
                { tag: "full scale", input: 1.0, threshold: 1, level: 1, clip: true },
                { tag: "own threshold", input: 0.85, threshold: 0.8, level: 0.85, clip: true },
                { tag: "just under threshold", input: 0.79, threshold: 0.8, level: 0.79, clip: false }
            ]
            for (var i = 0; i < cases.length; ++i) {
                var v = Object.assign({}, cases[i]); v.tag = "vertical " + v.tag; v.comp = vertical; rows.push(v)
                var h = Object.assign({}, cases[i]); h.tag = "horizontal " + h.tag; h.comp = horizontal; rows.push(h)
            }
            return rows
        }

        function test_setLevel(data) {
            var m = make(data.comp, { clippingThreshold: data.threshold })
            m.setLevel(data.input)
            fuzzyCompare(m.level, data.level, 1e-9)
            compare(m.clipping, data.clip)
            compare(findChild(m, "clipBlock").color, data.clip ? Qt.color("#FF3200")
                                                               : Qt.color(data.comp === vertical ? "#000000" : "#232323"))
        }

        // Whatever the input, the level is the larger of 0 and the smaller of 1 and it.
        function test_clampOfAnyInput_data() {
            return [
                { tag: "negative zero", input: -0 },
                { tag: "just above one", input: 1.0000001 },
                { tag: "infinity", input: Infinity },
                { tag: "minus infinity", input: -Infinity },
                { tag: "number as text", input: "0.25" },
                { tag: "null", input: null },
                { tag: "not a number", input: NaN },
                { tag: "undefined", input: undefined }
            ]
        }

        function test_clampOfAnyInput(data) {
            var m = make(vertical)
            var expected = Math.max(0, Math.min(1, data.input))
            m.setLevel(data.input)
            if (isNaN(expected))
                verify(isNaN(m.level), String(m.level))
            else
                compare(m.level, expected)
            compare(m.clipping, expected >= 1)
        }

        function test_clipHoldCountsFromLastClip_data() {
            return [ { tag: "vertical", comp: vertical }, { tag: "horizontal", comp: horizontal } ]
        }

        // A second clip inside the hold keeps the mark; it ends one hold after
        // that clip, not the first. Times are read when each thing happens.
        function test_clipHoldCountsFromLastClip(data) {
            var hold = 1500
            var m = make(data.comp, { clippingDuration: hold })
            var ends = []
            m.clippingChanged.connect(function() { if (!m.clipping) ends.push(Date.now()) })
            var first = Date.now()
            m.setLevel(1.0)
            tryVerify(function() { return Date.now() - first >= 200 }, 5000)
            var last = Date.now()
            m.setLevel(1.0)
            m.setLevel(0.3)
            verify(m.clipping)
            verify(last - first < hold * 0.95, "the second clip came " + (last - first) + " ms after the first")
            tryVerify(function() { return ends.length > 0 }, 20000)
            // The timer may fire up to 5% early.
            verify(ends[0] - last >= hold * 0.95, "ended " + (ends[0] - last) + " ms after the last clip")
            verify(ends[0] - first >= hold, "ended " + (ends[0] - first) + " ms after the first clip")
            compare(ends.length, 1)
        }

        function test_clearClipping() {
            var m = make(vertical)
            m.setLevel(1)
            verify(findChild(m, "clipTimer").running)
            m.clearClipping()
            verify(!m.clipping)
            verify(!findChild(m, "clipTimer").running)
        }

        function test_assignmentSkipsClipCheck_data() {
            return [ { tag: "vertical", comp: vertical }, { tag: "horizontal", comp: horizontal } ]
        }

        function test_assignmentSkipsClipCheck(data) {
            var m = make(data.comp)
            m.level = 1
            verify(!m.clipping)
            if (data.comp === vertical)
                tryCompare(barOf(m), "drawnLevel", 1, 2000)
        }

        function test_animation_data() {
            return [
                { tag: "big rise", from: 0, to: 0.5, duration: 60, easing: Easing.OutQuart },
                { tag: "small rise", from: 0.48, to: 0.5, duration: 100, easing: Easing.OutQuad },
                { tag: "fall", from: 0.5, to: 0.3, duration: 600, easing: Easing.OutQuad },
                { tag: "fall near zero", from: 0.5, to: 0.05, duration: 1200, easing: Easing.OutQuart }
            ]
        }

        function test_animation(data) {
            var m = make(vertical)
            if (data.from > 0)
                settle(m, data.from)
            var started = Date.now()
            m.level = data.to
            var a = animOf(m)
            verify(a.running)
            compare(a.duration, data.duration)
            compare(a.easing.type, data.easing)
            fuzzyCompare(a.to, data.to, 1e-9)
            tryVerify(function() { return !a.running }, data.duration + 2000)
            verify(Date.now() - started >= data.duration * 0.9, "finished too early")
            fuzzyCompare(barOf(m).drawnLevel, data.to, 1e-9)
        }

        // A new level cuts the running animation off and starts from where the bar stands.
        function test_newLevelRestartsAnimation() {
            var m = make(vertical)
            settle(m, 0.8)
            m.level = 0.2
            tryVerify(function() { return barOf(m).drawnLevel < 0.8 }, 5000)
            var mid = barOf(m).drawnLevel
            verify(mid < 0.8 && mid > 0.2, "mid-fall " + mid)
            m.level = 0.9
            var a = animOf(m)
            compare(a.duration, 60)
            fuzzyCompare(a.from, mid, 0.05)
            tryVerify(function() { return !a.running }, 2000)
            fuzzyCompare(barOf(m).drawnLevel, 0.9, 1e-9)
        }

        function test_sameValueKeepsAnimationAndTimer() {
            var m = make(vertical, { autoResetTimeout: 100000 })
            settle(m, 1)
            verify(!m.clipping)
            var z = findChild(m, "autoZeroTimer")
            z.stop()
            m.setLevel(1)
            verify(m.clipping, "the clip check still runs")
            verify(!animOf(m).running)
            verify(!z.running)
        }

        function test_staleLevelDropsToZero() {
            var m = make(vertical, { autoResetTimeout: 100 })
            m.setLevel(0.5)
            verify(findChild(m, "autoZeroTimer").running)
            tryCompare(m, "level", 0, 1000)
            var a = animOf(m)
            compare(a.duration, 1200)
            compare(a.easing.type, Easing.OutQuart)
            verify(!findChild(m, "autoZeroTimer").running)
        }

        function test_zeroStopsAutoZero() {
            var m = make(vertical, { autoResetTimeout: 100000 })
            m.setLevel(0.5)
            verify(findChild(m, "autoZeroTimer").running)
            m.setLevel(0)
            verify(!findChild(m, "autoZeroTimer").running)
        }

        function test_smallChangeDoesNotRestartAutoZero_data() {
            return [
                { tag: "within 0.001", delta: 0.0005, restarted: false },
                { tag: "beyond 0.001", delta: 0.002, restarted: true }
            ]
        }

        // The change comes half a time-out after the first level; unrestarted,
        // the drop comes half a time-out after the change, restarted a whole one.
        function test_smallChangeDoesNotRestartAutoZero(data) {
            var timeout = 1600
            var m = make(vertical, { autoResetTimeout: timeout })
            var dropped = 0
            m.levelChanged.connect(function() { if (m.level === 0 && !dropped) dropped = Date.now() })
            var t0 = Date.now()
            m.setLevel(0.5)
            tryVerify(function() { return Date.now() - t0 >= timeout / 2 }, 5000)
            var t1 = Date.now()
            m.setLevel(0.5 + data.delta)
            verify(!dropped, "dropped before the change")
            tryVerify(function() { return dropped > 0 }, 20000)
            // The timer may fire up to 5% early.
            if (data.restarted)
                verify(dropped - t1 >= timeout * 0.95, "dropped " + (dropped - t1) + " ms after the change")
            else
                verify(dropped - t1 < timeout * 0.95, "dropped " + (dropped - t1) + " ms after the change")
        }

        // Not laid out yet: no animation, no stale reset; the clip mark still works.
        function test_zeroHeightBar() {
            var m = make(vertical0, { autoResetTimeout: 50 })
            compare(barOf(m).height, 0)
            m.setLevel(0.5)
            compare(m.level, 0.5)
            verify(!animOf(m).running)
            verify(!findChild(m, "autoZeroTimer").running)
            wait(120)
            compare(m.level, 0.5)
            compare(barOf(m).drawnLevel, 0)
            m.setLevel(1.5)
            verify(m.clipping)
        }

        function test_levelFillHeight() {
            var m = make(vertical)
            settle(m, 0.2)
            var h = barOf(m).height
            m.setLevelFillHeight(h * 0.7)
            compare(animOf(m).duration, 60)
            tryVerify(function() { return !animOf(m).running }, 2000)
            fuzzyCompare(barOf(m).drawnLevel, 0.7, 1e-9)
            compare(m.level, 0.2)
            m.setLevelFillHeight(h * 3)
            tryVerify(function() { return !animOf(m).running }, 2000)
            compare(barOf(m).drawnLevel, 1)
            m.setLevelFillHeight(0)
            compare(animOf(m).duration, 1200)
            verify(!m.clipping)
        }

        // The gradient is fixed to the bar: the same height shows the same colour at any level.
        function test_verticalPaint() {
            var m = make(vertical)
            var bar = barOf(m)
            var top = Math.ceil(bar.mapToItem(m, 0, 0).y)
            var bottom = Math.floor(top + bar.height) - 2
            var quarter = Math.floor(bottom - bar.height / 4)
            // grabImage renders the scene as it stands.
            settle(m, 1)
            var full = grabImage(m)
            var amber = full.pixel(4, top + 1)
            verify(amber.r > 0.9 && amber.g > 0.65 && amber.b < 0.2, "top of a full bar is the amber end " + amber)
            var green = full.pixel(4, bottom)
            verify(green.g > 0.8 && green.r < 0.15, "bottom is the green end " + green)
            var quarterFull = full.pixel(4, quarter)
            settle(m, 0.5)
            var half = grabImage(m)
            verify(Qt.colorEqual(half.pixel(4, top + 2), "#000000"), "above a half bar " + half.pixel(4, top + 2))
            verify(Qt.colorEqual(half.pixel(4, bottom), green))
            verify(Qt.colorEqual(half.pixel(4, quarter), quarterFull))
        }

        function test_horizontalCover() {
            var m = make(horizontal)
            var bar = barOf(m)
            compare(bar.width, 200)
            m.setLevel(0.25)
            compare(findChild(m, "cover").width, 150)
            // grabImage renders the scene as it stands.
            var img = grabImage(bar)
            verify(Qt.colorEqual(img.pixel(190, 11), "#232323"))
            verify(Qt.colorEqual(img.pixel(60, 11), "#232323"))
            var shown = img.pixel(5, 11)
            verify(shown.g > 0.8 && shown.r < 0.1, "gradient at the left " + shown)
            m.setLevel(1)
            compare(findChild(m, "cover").width, 0)
        }

        function test_horizontalKeepsLevel() {
            var m = make(horizontal)
            m.setLevel(0.4)
            wait(250)
            fuzzyCompare(m.level, 0.4, 1e-9)
        }

        function test_pair() {
            var p = make(pair)
            compare(p.width, 28)
            var l = findChild(p, "left"), r = findChild(p, "right")
            compare(l.channelName, "L")
            compare(r.channelName, "R")
            p.setLevels(0.2, 1.1)
            fuzzyCompare(p.leftLevel, 0.2, 1e-9)
            compare(p.rightLevel, 1)
            verify(!l.clipping)
            verify(r.clipping)
            p.setLeftLevel(-1)
            compare(l.level, 0)
            p.leftLevel = 1
            compare(l.level, 1)
            verify(!l.clipping, "assignment skips the clip check")
            p.setRightLevel(0.5)
            compare(r.level, 0.5)
        }

        // Levels every 50 ms on many meters: every bar moves on the meters'
        // one 50 ms clock, so the window is redrawn at most that often,
        // not on every frame of an animation.
        function test_barsStepOnSharedClock() {
            var meters = []
            for (var i = 0; i < 6; ++i)
                meters.push(make(vertical))
            var ticks = 0, changes = 0
            var onTick = function () { ++ticks }
            var onChange = function () { ++changes }
            MeterClock.tick.connect(onTick)
            for (i = 0; i < meters.length; ++i)
                barOf(meters[i]).drawnLevelChanged.connect(onChange)
            var started = Date.now()
            for (var step = 0; step < 20; ++step) {
                for (i = 0; i < meters.length; ++i)
                    meters[i].setLevel(0.2 + 0.6 * ((step + i) % 4) / 3)
                wait(50)
            }
            var elapsed = Date.now() - started
            MeterClock.tick.disconnect(onTick)
            verify(changes >= 10, changes + " changes")
            // A bar moves at most once a tick, and there is a tick at most every 50 ms.
            verify(changes <= ticks * meters.length, changes + " changes in " + ticks + " ticks")
            verify(ticks <= elapsed / 50 + 2, ticks + " ticks in " + elapsed + " ms")
        }

        // A new level on every tick, taken before the bars step (as a level
        // poll firing together with the clock): each restarts the move,
        // and the bar still rises to the level.
        function test_levelOnEveryTickMovesBar() {
            var m = null, n = 0
            var feed = function () { if (m) m.setLevel(0.6 + 0.01 * (++n % 2)) }
            MeterClock.tick.connect(feed)
            try {
                m = make(vertical)
                m.setLevel(0.6)
                tryVerify(function () { return barOf(m).drawnLevel > 0.55 }, 3000, "the bar rises")
                verify(n > 0)
            } finally {
                MeterClock.tick.disconnect(feed)
            }
        }

        // The clock runs only while a bar moves; a meter destroyed mid-move lets it stop.
        function test_clockStopsWhenBarsSettle() {
            var a = make(vertical), b = make(vertical)
            a.level = 0.6
            b.level = 0.3
            verify(MeterClock.moving >= 2)
            verify(MeterClock._timer.running)
            tryVerify(function () { return !animOf(a).running && !animOf(b).running }, 3000)
            compare(MeterClock.moving, 0)
            verify(!MeterClock._timer.running)
            var c = make(vertical)
            c.level = 0.5
            b.level = 0.05
            compare(MeterClock.moving, 2)
            c.destroy()
            tryCompare(MeterClock, "moving", 1, 1000)
            tryVerify(function () { return !animOf(b).running }, 3000)
            compare(MeterClock.moving, 0)
            verify(!MeterClock._timer.running)
        }

        // The hold at its real ten seconds.
        function test_clipHoldRealDuration() {
            var m = make(vertical)
            compare(m.clippingDuration, 10000)
            var ended = 0
            m.clippingChanged.connect(function() { if (!m.clipping) ended = Date.now() })
            var clipped = Date.now()
            m.setLevel(1)
            tryVerify(function() { return ended > 0 }, 30000)
            // The timer may fire up to 5% early.
            verify(ended - clipped >= 9500, "held " + (ended - clipped) + " ms")
        }
    }
}
