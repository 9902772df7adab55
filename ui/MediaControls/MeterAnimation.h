#pragma once

#include <QBasicTimer>
#include <QEasingCurve>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Curve of a MeterAnimation: an Easing type (OutQuad or OutQuart eases, any
// other is linear).
class MeterEasing : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int type READ type WRITE setType NOTIFY typeChanged)

public:
    using QObject::QObject;
    int type() const { return m_type; }
    void setType(int type);

signals:
    void typeChanged();

private:
    int m_type = QEasingCurve::OutQuad;
};

// Timer of the meters, as QML's Timer (interval, repeat, running, start,
// stop, restart, triggered) but on a plain event-loop timer: a running one
// keeps no animation driver ticking. It is precise, never early: a timer
// restarted by a level poll fires just after the poll that comes as long
// after, not together with it, and the clock keeps its own phase.
class MeterTimer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool repeat READ repeat WRITE setRepeat NOTIFY repeatChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    using QObject::QObject;

    int interval() const { return m_interval; }
    void setInterval(int interval);
    bool repeat() const { return m_repeat; }
    void setRepeat(bool repeat);
    bool running() const { return m_running; }
    void setRunning(bool running);

    Q_INVOKABLE void start() { setRunning(true); }
    Q_INVOKABLE void stop() { setRunning(false); }
    Q_INVOKABLE void restart();

signals:
    void intervalChanged();
    void repeatChanged();
    void runningChanged();
    void triggered();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
    int m_interval = 1000;
    bool m_repeat = false;
    bool m_running = false;
};

// The one clock of the level meters: while any bar moves ("moving" > 0) it
// ticks every 50 ms, the rate levels arrive at, and every moving bar takes
// its step on the same tick, so the window is redrawn at most 20 times a
// second. tick(now): now in ms since the epoch.
class MeterClock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int moving READ moving WRITE setMoving NOTIFY movingChanged)
    Q_PROPERTY(MeterTimer *_timer READ timer CONSTANT)

public:
    explicit MeterClock(QObject *parent = nullptr);

    int moving() const { return m_moving; }
    void setMoving(int moving);
    void addMoving(int delta) { setMoving(m_moving + delta); }
    MeterTimer *timer() { return &m_timer; }

signals:
    void movingChanged();
    void tick(double now);

private:
    MeterTimer m_timer;
    int m_moving = 0;
};

// Eases a meter bar's drawn level (the target's "drawnLevel") toward a new
// level in the steps of the meters' shared clock (a MeterClock). Stepping
// is native: a tick writes the drawn level of each moving bar and runs
// nothing else. While it runs it counts itself in the clock's "moving".
class MeterAnimation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(MeterEasing *easing READ easing CONSTANT)
    Q_PROPERTY(double from READ from WRITE setFrom NOTIFY fromChanged)
    Q_PROPERTY(double to READ to WRITE setTo NOTIFY toChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(MeterClock *clock READ clock WRITE setClock NOTIFY clockChanged)

public:
    explicit MeterAnimation(QObject *parent = nullptr);
    ~MeterAnimation() override;

    int duration() const { return m_duration; }
    void setDuration(int duration);
    MeterEasing *easing() { return &m_easing; }
    double from() const { return m_from; }
    void setFrom(double from);
    double to() const { return m_to; }
    void setTo(double to);
    bool running() const { return m_running; }
    QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    MeterClock *clock() const { return m_clock; }
    void setClock(MeterClock *clock);

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop() { setRunning(false); }
    Q_INVOKABLE void step(double now);
    // From where the bar stands to `level` (clamped to 0..1): a fast rise,
    // a slow fall, slower still toward zero. Nothing while the bar has no height.
    Q_INVOKABLE void animateTo(double level, bool rising);

signals:
    void durationChanged();
    void fromChanged();
    void toChanged();
    void runningChanged();
    void targetChanged();
    void clockChanged();

private slots:
    void onTick(double now);

private:
    void setRunning(bool running);
    void addMoving(int delta);
    void writeDrawn(double level);

    int m_duration = 250;
    MeterEasing m_easing;
    double m_from = 0;
    double m_to = 0;
    double m_startedAt = 0;
    double m_steppedAt = 0;
    bool m_running = false;
    QPointer<QObject> m_target;
    QMetaProperty m_drawn;
    QPointer<MeterClock> m_clock;
    QMetaObject::Connection m_tick;
};

// The level side of a channel meter, native: a new level (clamped to 0..1; a
// NaN stays NaN) is written to the meter's "level" when it differs, marks a
// clip at or above its "clippingThreshold" (its "clipping" set and the clip
// timer restarted); every change of the meter's level moves the bar
// (animation) from where it stands and keeps the stale-level timer running
// while the level changes by more than 0.001; when that timer fires, a
// level above 0 drops to 0. Nothing moves while the bar has no height.
class MeterChannel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *meter READ meter WRITE setMeter NOTIFY meterChanged)
    Q_PROPERTY(QObject *bar READ bar WRITE setBar NOTIFY barChanged)
    Q_PROPERTY(MeterAnimation *animation READ animation WRITE setAnimation NOTIFY animationChanged)
    Q_PROPERTY(MeterTimer *clipTimer READ clipTimer WRITE setClipTimer NOTIFY clipTimerChanged)
    Q_PROPERTY(MeterTimer *zeroTimer READ zeroTimer WRITE setZeroTimer NOTIFY zeroTimerChanged)

public:
    using QObject::QObject;

    QObject *meter() const { return m_meter; }
    void setMeter(QObject *meter);
    QObject *bar() const { return m_bar; }
    void setBar(QObject *bar);
    MeterAnimation *animation() const { return m_animation; }
    void setAnimation(MeterAnimation *animation);
    MeterTimer *clipTimer() const { return m_clipTimer; }
    void setClipTimer(MeterTimer *timer);
    MeterTimer *zeroTimer() const { return m_zeroTimer; }
    void setZeroTimer(MeterTimer *timer);

    Q_INVOKABLE void setLevel(double level);
    // This channel's level and `other`'s, in one call.
    Q_INVOKABLE void setLevels(double level, MeterChannel *other, double otherLevel);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void meterChanged();
    void barChanged();
    void animationChanged();
    void clipTimerChanged();
    void zeroTimerChanged();

private slots:
    void onLevelChanged();
    void onStale();
    void readMeter();

private:
    QPointer<QObject> m_meter;
    QMetaProperty m_level, m_clipping, m_threshold;
    QMetaObject::Connection m_levelConnection, m_thresholdConnection;
    // The meter's level and clip threshold as last notified.
    double m_shown = 0;
    double m_clipAt = 0;
    QPointer<QObject> m_bar;
    QPointer<MeterAnimation> m_animation;
    QPointer<MeterTimer> m_clipTimer;
    QPointer<MeterTimer> m_zeroTimer;
    QMetaObject::Connection m_staleConnection;
    double m_previous = 0;
    double m_lastValue = 0;
};

// A meter's bar: its fill, a vertical gradient fixed to the bar (top colour
// at 0, middle colour at middlePosition, bottom colour at 1), shown below the
// top 1 - drawnLevel of the bar, rounded to whole pixels; nothing at 0 or
// below. The fill is drawn once into a texture of the bar's size; a new
// level only moves the edges of the one picture node showing its lower part,
// so only the part of the bar lit before or after is drawn again.
class MeterBar : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double drawnLevel READ drawnLevel WRITE setDrawnLevel NOTIFY drawnLevelChanged)
    Q_PROPERTY(QColor topColor MEMBER m_top WRITE setTopColor NOTIFY fillChanged)
    Q_PROPERTY(QColor middleColor MEMBER m_middle WRITE setMiddleColor NOTIFY fillChanged)
    Q_PROPERTY(double middlePosition MEMBER m_middlePosition WRITE setMiddlePosition NOTIFY fillChanged)
    Q_PROPERTY(QColor bottomColor MEMBER m_bottom WRITE setBottomColor NOTIFY fillChanged)

public:
    explicit MeterBar(QQuickItem *parent = nullptr);

    double drawnLevel() const { return m_drawn; }
    void setDrawnLevel(double level);
    void setTopColor(const QColor &c);
    void setMiddleColor(const QColor &c);
    void setMiddlePosition(double p);
    void setBottomColor(const QColor &c);

signals:
    void drawnLevelChanged();
    void fillChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // Pixels of the bar above the lit part; the whole height when none is lit.
    double hiddenHeight() const;
    void fillChange();

    double m_drawn = 0;
    double m_shownHidden = -1;
    QColor m_top, m_middle, m_bottom;
    double m_middlePosition = 0.5;
    bool m_fillDirty = true;
};
