/*
 * Turns incoming levels into a moving, painted bar. MeterChannel limits a level and writes it to
 * the meter object, whose change notification leads back to onLevelChanged(); that starts
 * MeterAnimation towards the new level. Running animations are counted on a shared MeterClock,
 * which ticks every 50 ms while the count is above zero, and each tick writes the next drawn level
 * to the bar. MeterBar keeps its gradient as a texture and shows a larger or smaller part of it as
 * the level moves. MeterTimer provides the clock's beat and the channel's clipping and stale-level
 * delays.
 */
#include "MeterAnimation.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTimerEvent>

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

void MeterEasing::setType(int type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
}

void MeterTimer::setInterval(int interval)
{
    if (interval == m_interval)
        return;
    m_interval = interval;
    // A running timer starts over with the new interval, as QML's does.
    if (m_running)
        m_timer.start(std::max(0, m_interval), Qt::PreciseTimer, this);
    emit intervalChanged();
}

void MeterTimer::setRepeat(bool repeat)
{
    if (repeat == m_repeat)
        return;
    m_repeat = repeat;
    emit repeatChanged();
}

void MeterTimer::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // A negative interval runs as 0.
    if (running)
        m_timer.start(std::max(0, m_interval), Qt::PreciseTimer, this);
    else
        m_timer.stop();
    emit runningChanged();
}

void MeterTimer::restart()
{
    // A stopped timer goes through setRunning() so that the change is announced; a running one
    // only begins its interval anew, without a signal.
    if (!m_running) {
        setRunning(true);
        return;
    }
    m_timer.start(std::max(0, m_interval), Qt::PreciseTimer, this);
}

void MeterTimer::timerEvent(QTimerEvent *event)
{
    // Events of other timers on this object belong to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // A single-shot timer is marked stopped before triggered() goes out, so a handler may restart
    // it without that being undone afterwards.
    if (!m_repeat) {
        m_timer.stop();
        m_running = false;
        emit runningChanged();
    }
    emit triggered();
}

MeterClock::MeterClock(QObject *parent) : QObject(parent)
{
    // The timer is a member as well as a child: it is destroyed before the clock's QObject base
    // and leaves the child list then, so it is not deleted twice.
    m_timer.setParent(this);
    m_timer.setInterval(50);
    m_timer.setRepeat(true);
    // The tick carries milliseconds since the epoch, the same time base start() uses, so the two
    // can be subtracted.
    connect(&m_timer, &MeterTimer::triggered, this,
            [this] { emit tick(double(QDateTime::currentMSecsSinceEpoch())); });
}

void MeterClock::setMoving(int moving)
{
    if (moving == m_moving)
        return;
    m_moving = moving;
    m_timer.setRunning(m_moving > 0);
    emit movingChanged();
}

MeterAnimation::MeterAnimation(QObject *parent) : QObject(parent) {}

MeterAnimation::~MeterAnimation()
{
    // Gives back this animation's count, or the clock would go on ticking for an object that is
    // gone.
    if (m_running)
        addMoving(-1);
}

void MeterAnimation::setDuration(int duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    emit durationChanged();
}

void MeterAnimation::setFrom(double from)
{
    if (from == m_from)
        return;
    m_from = from;
    emit fromChanged();
}

void MeterAnimation::setTo(double to)
{
    if (to == m_to)
        return;
    m_to = to;
    emit toChanged();
}

void MeterAnimation::setTarget(QObject *target)
{
    if (target == m_target)
        return;
    m_target = target;
    m_drawn = QMetaProperty();
    if (target) {
        // The property is looked up once per target. A target without drawnLevel leaves m_drawn
        // invalid, and animateTo() then does nothing.
        const QMetaObject *mo = target->metaObject();
        m_drawn = mo->property(mo->indexOfProperty("drawnLevel"));
    }
    emit targetChanged();
}

void MeterAnimation::setClock(MeterClock *clock)
{
    if (clock == m_clock)
        return;
    // A running animation moves its count from the old clock to the new one, so the old one can
    // stop and the new one starts.
    const bool counted = m_running;
    if (counted)
        addMoving(-1);
    disconnect(m_tick);
    m_clock = clock;
    if (clock)
        m_tick = connect(clock, &MeterClock::tick, this, &MeterAnimation::onTick);
    if (counted)
        addMoving(1);
    emit clockChanged();
}

void MeterAnimation::start()
{
    // A move taken up while running goes on from the time its bar was last
    // set, so the next tick advances it by a whole step however close to
    // the tick the new level came.
    m_startedAt = m_running ? m_steppedAt : double(QDateTime::currentMSecsSinceEpoch());
    // Example with a 100 ms duration: started at 1000, the tick at 1050 gives t = 0.5. A new level
    // at 1060 counts from 1050, so the tick at 1100 gives 0.5 again, not 0.4. Setting both times
    // also covers a new level that comes before the first tick.
    m_steppedAt = m_startedAt;
    setRunning(true);
}

void MeterAnimation::step(double now)
{
    m_steppedAt = now;
    // A duration of 0 or less goes straight to the end.
    const double t = m_duration > 0 ? std::min(1.0, (now - m_startedAt) / m_duration) : 1.0;
    // The last step writes m_to itself, free of rounding, and does so before runningChanged() is
    // emitted.
    if (t >= 1) {
        writeDrawn(m_to);
        setRunning(false);
        return;
    }
    // Both curves start fast and slow down: at t = 0.5, OutQuart gives 1 - 0.0625 = 0.9375 and
    // OutQuad 1 - 0.25 = 0.75. Other types run linearly.
    const double u = 1 - t;
    const int type = m_easing.type();
    const double eased = type == QEasingCurve::OutQuart ? 1 - u * u * u * u
                       : type == QEasingCurve::OutQuad  ? 1 - u * u
                                                        : t;
    writeDrawn(m_from + (m_to - m_from) * eased);
}

void MeterAnimation::animateTo(double level, bool rising)
{
    // A bar without height is left alone.
    const auto *bar = qobject_cast<QQuickItem *>(m_target);
    if (!bar || bar->height() <= 0 || !m_drawn.isValid())
        return;
    // A NaN stays NaN, as with Math.min/max.
    const double target = std::isnan(level) ? level : std::clamp(level, 0.0, 1.0);
    const auto *meterBar = qobject_cast<MeterBar *>(m_target);
    const double drawn = meterBar ? meterBar->drawnLevel() : m_drawn.read(m_target).toDouble();
    // The distance is measured from where the bar stands now, which may be midway through an
    // earlier move. The caller's rising compares levels instead, so it can be true while the bar
    // still stands above the target: drawn at 0.7 with the level going from 0.3 to 0.5, the bar
    // drops to 0.5 in the fast 60 ms.
    const double diff = std::abs(target - drawn);
    if (rising && diff > 0.05) {
        setDuration(60);
        m_easing.setType(QEasingCurve::OutQuart);
    } else if (rising) {
        setDuration(100);
        m_easing.setType(QEasingCurve::OutQuad);
    } else if (target < 0.1) {
        setDuration(1200);
        m_easing.setType(QEasingCurve::OutQuart);
    } else {
        setDuration(600);
        m_easing.setType(QEasingCurve::OutQuad);
    }
    // A running animation is retargeted in place.
    setFrom(drawn);
    setTo(target);
    start();
}

void MeterAnimation::onTick(double now)
{
    // The connection to the clock stays in place between moves, so ticks also arrive while this
    // animation is idle.
    if (m_running)
        step(now);
}

void MeterAnimation::setRunning(bool running)
{
    if (running == m_running)
        return;
    // Reached only on a real change, which keeps the clock's count balanced: start() on a running
    // animation does not count it twice.
    m_running = running;
    addMoving(running ? 1 : -1);
    emit runningChanged();
}

void MeterAnimation::addMoving(int delta)
{
    if (m_clock)
        m_clock->addMoving(delta);
}

void MeterAnimation::writeDrawn(double level)
{
    // A native bar is written directly, not through the meta-object.
    if (auto *meterBar = qobject_cast<MeterBar *>(m_target))
        meterBar->setDrawnLevel(level);
    else if (m_target && m_drawn.isValid())
        m_drawn.write(m_target, level);
}

void MeterChannel::setMeter(QObject *meter)
{
    if (meter == m_meter)
        return;
    disconnect(m_levelConnection);
    disconnect(m_thresholdConnection);
    m_meter = meter;
    // A QMetaProperty belongs to the class it was taken from, so the old ones must not be used on
    // the new meter.
    m_level = m_clipping = m_threshold = QMetaProperty();
    if (meter) {
        const QMetaObject *mo = meter->metaObject();
        m_level = mo->property(mo->indexOfProperty("level"));
        m_clipping = mo->property(mo->indexOfProperty("clipping"));
        m_threshold = mo->property(mo->indexOfProperty("clippingThreshold"));
        // The meter's type is known only at run time, so its notify signals are connected through
        // the meta-object.
        if (m_level.hasNotifySignal())
            m_levelConnection = connect(meter, m_level.notifySignal(), this,
                                        staticMetaObject.method(staticMetaObject.indexOfSlot("onLevelChanged()")));
        if (m_threshold.hasNotifySignal())
            m_thresholdConnection =
                connect(meter, m_threshold.notifySignal(), this,
                        staticMetaObject.method(staticMetaObject.indexOfSlot("readMeter()")));
    }
    // Reads the current values at once, since setLevel() compares with these copies and does not
    // read the meter.
    readMeter();
    emit meterChanged();
}

void MeterChannel::setBar(QObject *bar)
{
    if (bar == m_bar)
        return;
    m_bar = bar;
    emit barChanged();
}

void MeterChannel::setAnimation(MeterAnimation *animation)
{
    if (animation == m_animation)
        return;
    m_animation = animation;
    emit animationChanged();
}

void MeterChannel::setClipTimer(MeterTimer *timer)
{
    if (timer == m_clipTimer)
        return;
    m_clipTimer = timer;
    emit clipTimerChanged();
}

void MeterChannel::setZeroTimer(MeterTimer *timer)
{
    if (timer == m_zeroTimer)
        return;
    disconnect(m_staleConnection);
    m_zeroTimer = timer;
    if (timer)
        m_staleConnection = connect(timer, &MeterTimer::triggered, this, &MeterChannel::onStale);
    emit zeroTimerChanged();
}

void MeterChannel::componentComplete()
{
    readMeter();
    // The level present at completion becomes the base for telling whether the first change rises.
    if (m_meter && m_level.isValid())
        m_previous = m_shown;
}

void MeterChannel::readMeter()
{
    m_shown = m_meter && m_level.isValid() ? m_level.read(m_meter).toDouble() : 0;
    // Without a threshold this is NaN, and comparisons with NaN are false, so setLevel() does not
    // report clipping.
    m_clipAt = m_meter && m_threshold.isValid() ? m_threshold.read(m_meter).toDouble() : qQNaN();
}

void MeterChannel::setLevel(double level)
{
    if (!m_meter || !m_level.isValid())
        return;
    // 1.3 becomes 1 and -0.2 becomes 0. NaN fails all three tests and passes through unchanged.
    const double v = level >= 1 ? 1 : level > 0 ? level : level <= 0 ? 0 : level;
    // Levels come about every 50 ms and mostly repeat: an equal one changes
    // nothing. The level and threshold are those the meter last notified.
    if (!(v == m_shown))
        m_level.write(m_meter, v);
    // Tested even when the level repeats, so a lasting loud level keeps restarting the clip timer.
    if (v >= m_clipAt) {
        m_clipping.write(m_meter, true);
        if (m_clipTimer)
            m_clipTimer->restart();
    }
}

void MeterChannel::setLevels(double level, MeterChannel *other, double otherLevel)
{
    setLevel(level);
    if (other)
        other->setLevel(otherLevel);
}

void MeterChannel::onLevelChanged()
{
    // Updated before the bar is checked, so setLevel() can recognise repeats even when there is no
    // bar to move.
    m_shown = m_level.read(m_meter).toDouble();
    const auto *bar = qobject_cast<QQuickItem *>(m_bar);
    if (!bar || bar->height() == 0)
        return;
    const double level = m_shown;
    const bool rising = level > m_previous;
    m_previous = level;
    if (m_animation)
        m_animation->animateTo(level, rising);
    // Compared with the last level handled here: going from 0.5 to 0.5004 leaves the stale timer
    // running on, while going to 0.51 restarts it. A level of 0 stops it, as there is nothing left
    // to drop.
    const bool changed = std::abs(level - m_lastValue) > 0.001;
    m_lastValue = level;
    if (level > 0 && changed) {
        if (m_zeroTimer)
            m_zeroTimer->restart();
    } else if (level <= 0) {
        if (m_zeroTimer)
            m_zeroTimer->stop();
    }
}

// The level went stale: it drops to 0, which moves the bar and stops the timer.
void MeterChannel::onStale()
{
    if (m_meter && m_level.isValid() && m_shown > 0)
        m_level.write(m_meter, 0.0);
}

MeterBar::MeterBar(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
}

// The part of the height above the fill, in whole item units: a height of 101 at level 0.5 gives
// floor(50.5 + 0.5) = 51. Levels above 1 count as 1.
double MeterBar::hiddenHeight() const
{
    const double h = height();
    // Written as a negation so that NaN, like 0 and negative levels, hides the whole bar.
    if (!(m_drawn > 0) || h <= 0)
        return h;
    // Math.round: halves go up.
    return std::floor(h * (1 - std::min(1.0, m_drawn)) + 0.5);
}

void MeterBar::setDrawnLevel(double level)
{
    if (level == m_drawn)
        return;
    m_drawn = level;
    // Many small steps round to the same height and need no repaint; drawnLevelChanged() is still
    // emitted for them.
    if (hiddenHeight() != m_shownHidden)
        update();
    emit drawnLevelChanged();
}

void MeterBar::fillChange()
{
    // Marks the texture as outdated; it is painted anew in the next updatePaintNode(), not here.
    m_fillDirty = true;
    update();
    emit fillChanged();
}

void MeterBar::setTopColor(const QColor &c)
{
    if (c != m_top) {
        m_top = c;
        fillChange();
    }
}

void MeterBar::setMiddleColor(const QColor &c)
{
    if (c != m_middle) {
        m_middle = c;
        fillChange();
    }
}

void MeterBar::setMiddlePosition(double p)
{
    if (p != m_middlePosition) {
        m_middlePosition = p;
        fillChange();
    }
}

void MeterBar::setBottomColor(const QColor &c)
{
    if (c != m_bottom) {
        m_bottom = c;
        fillChange();
    }
}

void MeterBar::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the texture. A new size needs a new one, since the gradient spans the full
    // height.
    if (newGeometry.size() != oldGeometry.size()) {
        m_fillDirty = true;
        update();
    }
}

QSGNode *MeterBar::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    // The cast holds because the only node this method returns is the image node it creates.
    auto *node = static_cast<QSGImageNode *>(old);
    const double hidden = hiddenHeight();
    // Recorded even when nothing is drawn, so that setDrawnLevel() compares with the state of the
    // last paint.
    m_shownHidden = hidden;
    const double w = width(), h = height();
    // With nothing to show the node is deleted here, and null tells the scene graph that it is
    // gone.
    if (hidden >= h || w <= 0 || std::isnan(hidden)) {
        delete node;
        return nullptr;
    }
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up to whole device pixels: a width of 10.2 at ratio 1.5 is 15.3 and gives 16. The
    // minimum of 1 avoids an empty image.
    const QSize pixels(std::max(1, int(std::ceil(w * dpr))), std::max(1, int(std::ceil(h * dpr))));
    if (!node) {
        node = window()->createImageNode();
        // The node frees its texture when it is given another or is deleted.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Nearest);
        m_fillDirty = true;
    }
    // A change of level alone does not come in here; it only moves the rectangles below.
    if (m_fillDirty || !node->texture() || node->texture()->textureSize() != pixels) {
        // The fill as the bar's gradient paints it: top to bottom over the whole bar.
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in item units, so the gradient and rectangle use w
        // and h.
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, h));
        gradient.setColorAt(0, m_top);
        // The middle position has to lie within 0 to 1 for QGradient to take it. At exactly 1 the
        // bottom color, set next, replaces it.
        gradient.setColorAt(m_middlePosition, m_middle);
        gradient.setColorAt(1, m_bottom);
        QPainter painter(&image);
        painter.fillRect(QRectF(0, 0, w, h), gradient);
        painter.end();
        node->setTexture(window()->createTextureFromImage(image));
        m_fillDirty = false;
    }
    // The target is in item units, the source in texture pixels. With a height of 100, level 0.25
    // and ratio 2, hidden is 75: the node covers 75 to 100 and takes texture rows 150 to 200. The
    // colors therefore stay in place while the level uncovers them from below.
    node->setRect(QRectF(0, hidden, w, h - hidden));
    node->setSourceRect(QRectF(0, hidden * dpr, w * dpr, (h - hidden) * dpr));
    return node;
}
