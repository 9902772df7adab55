/*
 * Gives QML tests a bridge whose application lists they write as plain properties and whose change
 * signals they raise by hand. Setting a list emits listsChanged only, so a test that wants the
 * interface to reload calls emitRunningAppsChanged afterwards. One shared instance serves the
 * whole process, which means lists and counter carry over between tests unless they are reset.
 */
#pragma once

#include <QObject>
#include <QVariantList>

// Stand-in for the system bridge: the application lists are whatever a test sets.
class FakeSystemBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList runningApps MEMBER m_running NOTIFY listsChanged)
    Q_PROPERTY(QVariantList installedApps MEMBER m_installed NOTIFY listsChanged)
    Q_PROPERTY(int cachedCalls MEMBER m_cachedCalls NOTIFY listsChanged)

public:
    static FakeSystemBridge *instance()
    {
        static FakeSystemBridge *s = new FakeSystemBridge;
        return s;
    }

    Q_INVOKABLE QVariantList getRunningApplicationsCached()
    {
        // Counts without a signal, so read cachedCalls after the call rather than binding to it.
        ++m_cachedCalls;
        return m_running;
    }
    Q_INVOKABLE QVariantList getRunningApplicationsByQt() { return m_installed; }
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE QString getTempDirectory() const
    {
        // Empty when TMPDIR is not set.
        return QString::fromLocal8Bit(qgetenv("TMPDIR"));
    }

    // Test hooks raising the bridge's change signals.
    Q_INVOKABLE void emitRunningAppsChanged() { emit runningAppsChanged(); }
    Q_INVOKABLE void emitAudioDeviceListChanged() { emit audioDeviceListChanged(); }

signals:
    void runningAppsChanged();
    void audioDeviceListChanged();
    void listsChanged();

private:
    QVariantList m_running;
    QVariantList m_installed;
    int m_cachedCalls = 0;
};
