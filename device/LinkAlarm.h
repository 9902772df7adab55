#pragma once

#include <QObject>

#include <atomic>

class QSocketNotifier;
class QTimer;

// A one-shot alarm at an absolute time of the monotonic clock, with the
// clock's own precision (a timer descriptor watched by the event loop);
// Qt's timers only take whole milliseconds counted from when they start.
// Falls back to a precise QTimer where timer descriptors are unavailable.
class LinkAlarm : public QObject
{
    Q_OBJECT
public:
    explicit LinkAlarm(QObject *parent = nullptr);
    ~LinkAlarm() override;

    // Now on the monotonic clock, in nanoseconds.
    static qint64 monotonicNs();

    // Fires once at the given monotonic time (at once if it has passed);
    // replaces an alarm already set.
    void setAt(qint64 monotonicNs);
    // The same from any thread; the alarm still fires on its own thread.
    // Only for an alarm that is never cancelled and is set again only
    // after it has fired.
    void setAtFromAnyThread(qint64 monotonicNs);
    void cancel();
    bool isSet() const { return m_set.load(); }

signals:
    void fired();

private:
    void onReady();
    void arm(qint64 monotonicNs);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_fallback = nullptr;
    std::atomic_bool m_set{false};
};
