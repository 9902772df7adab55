/*
 * Plays the engine behind the QML pages under test, in process and without a device, sound or
 * network. The interface calls a singleton, which stores the call in a member or gives a canned
 * answer. The test reads that state back and sends events the other way, through invokable
 * emitters or by calling a signal from QML. A network request gets no reply until the test raises
 * the matching signal with its id. The singletons live as long as the process, so their state
 * carries over from one test case to the next unless it is reset.
 */
#pragma once
// Stand-ins for the engine services the control page, the device drawer and
// the automatic-gain window reach. The device link records every attribute
// value with its bytes; the system bridge counts monitor starts and raises
// screen power changes on demand.
#include <QByteArray>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "UiEngineFakes.h"

// Present once the test connects a device, with the pri-message hooks.
class ControlpageHotplug : public SendRecordingHotplug
{
    Q_OBJECT
public:
    static ControlpageHotplug *instance()
    {
        static auto *s = new ControlpageHotplug;
        return s;
    }

    Q_INVOKABLE QVariantMap getDeviceInfo() override { return m_info; }
    // Presence follows from the stored map, not from a flag: a map with one entry means present,
    // an empty one absent.
    Q_INVOKABLE bool isDevicePresent() const override { return !m_info.isEmpty(); }

    // The map is stored before the signal goes out, so a handler that calls getDeviceInfo() sees
    // the new device. The connected flag travels in the signal alone; passing an empty map is what
    // makes isDevicePresent() false.
    Q_INVOKABLE void emitConnected(const QVariantMap &info, bool connected)
    {
        m_info = info;
        emit deviceConnected(info, connected);
    }
    // QML hands over ints, which are narrowed here: a value of 256 would arrive as 0, so keep it
    // within 0 to 255.
    Q_INVOKABLE void emitPriMsg(int msgid, int value) { emit priMsgCallback(uint32_t(msgid), uint8_t(value)); }
    Q_INVOKABLE int priMsgReceivers() const
    {
        // receivers() is protected in QObject, hence this wrapper. The signal is looked up by its
        // text, so the type names must be spelled as in the signal's declaration.
        return receivers(SIGNAL(priMsgCallback(uint32_t, uint8_t)));
    }

private:
    QVariantMap m_info;
};

// Mixes three kinds of member: counters the test reads, lists and flags the test sets, and fixed
// answers that let the interface carry on without a real system behind it.
class FakeBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int monitorStarts MEMBER m_monitorStarts NOTIFY monitorStartsChanged)
    // The test sets it: the microphone captured but not handed to the driver.
    Q_PROPERTY(bool micHandoverFailed MEMBER m_micHandoverFailed NOTIFY micHandoverFailedChanged)
public:
    static FakeBridge *instance()
    {
        static auto *s = new FakeBridge;
        return s;
    }
    Q_INVOKABLE void startPowerEventMonitor()
    {
        ++m_monitorStarts;
        emit monitorStartsChanged();
    }
    Q_INVOKABLE void resetMonitorStarts()
    {
        m_monitorStarts = 0;
        emit monitorStartsChanged();
    }
    Q_INVOKABLE void emitScreen(bool screenOn) { emit screenPowerStateChanged(screenOn); }
    Q_INVOKABLE int screenReceivers() const { return receivers(SIGNAL(screenPowerStateChanged(bool))); }

    // What the mixer and the tabs call; answers as an engine without audio would.
    Q_INVOKABLE bool AddInputDevice(const QString &, int = -1) { return true; }
    // A running balance, not a flag: two shows and one hide leave 1, and it is back at 0 once
    // shows and hides match.
    Q_INVOKABLE void setLevelMeterShown(bool shown) { m_metersShown += shown ? 1 : -1; }
    int m_metersShown = 0;
    Q_INVOKABLE bool RemoveInputDevice(const QString &) { return true; }
    Q_INVOKABLE void setAudioConfig(const QVariantList &) {}
    Q_INVOKABLE QVariantList getRunningApplicationsCached() { return m_running; }
    Q_INVOKABLE QVariantList getRunningApplicationsByQt() { return m_installed; }
    // Lists a test sets: running applications for the channel pickers, installed ones for the App box.
    Q_INVOKABLE void setApplications(const QVariantList &running, const QVariantList &installed)
    {
        // No signal follows the new lists; runningAppsChanged is a separate call for a test that
        // needs listeners told.
        m_running = running;
        m_installed = installed;
    }
    QVariantList m_running;
    QVariantList m_installed;
    Q_INVOKABLE void updateMonitorDevice() {}
    Q_INVOKABLE QString GetDeviceCurrentRateKHz(const QString &) const { return QStringLiteral("48"); }
    // The request is dropped and the rate stays at 48; a test that needs an outcome raises
    // deviceSampleRateChanged itself.
    Q_INVOKABLE void SetDeviceSampleRateAsync(const QString &, double) {}
    Q_INVOKABLE bool openApplication(const QString &) { return true; }
    Q_INVOKABLE bool simulateKeyPress(const QString &) { return true; }
    Q_INVOKABLE bool takeScreenshot() { return true; }
    Q_INVOKABLE bool startScreenRecording() { return true; }
    Q_INVOKABLE void quitApplication() {}
    Q_INVOKABLE void restartApplication() {}
    Q_INVOKABLE QVariantMap getSystemInfo() { return {{QStringLiteral("platform"), QStringLiteral("test")}}; }
    // Empty when TMPDIR is not set, since qgetenv then returns an empty array.
    Q_INVOKABLE QString getTempDirectory() const { return QString::fromLocal8Bit(qgetenv("TMPDIR")); }
    Q_INVOKABLE bool installFile(const QString &) const { return false; }

signals:
    void screenPowerStateChanged(bool screenOn);
    // Signals without an emitter in this class must still be declared, because QML handlers attach
    // to them by name.
    void audioInputLevelChanged(QVariantList levels);
    void levelListChanged(const QVariantList &levels);
    void runningAppsChanged();
    void audioDeviceListChanged();
    void deviceSampleRateChanged(QString deviceName, double sampleRate, bool success);
    void monitorStartsChanged();
    void micHandoverFailedChanged();

private:
    int m_monitorStarts = 0;
    bool m_micHandoverFailed = false;
};

// Records requests; the test answers them by id.
class FakeNetwork : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY onlineStatusChanged)
    Q_PROPERTY(QVariantList requests MEMBER m_requests NOTIFY requestsChanged)
public:
    static FakeNetwork *instance()
    {
        static auto *s = new FakeNetwork;
        return s;
    }
    bool isOnline() const { return true; }
    Q_INVOKABLE int get(const QString &url, const QVariantMap & = {}) { return add(QStringLiteral("get"), url); }
    Q_INVOKABLE int post(const QString &url, const QVariantMap & = {}, const QVariantMap & = {})
    {
        return add(QStringLiteral("post"), url);
    }
    // Logged as "post" too, so the method field does not tell it apart from post().
    Q_INVOKABLE int postDataList(const QString &url, const QVariantMap & = {}, const QVariantMap & = {})
    {
        return add(QStringLiteral("post"), url);
    }
    // The target path is dropped and no file is written; a test that reports fileDownloaded must
    // supply a path itself.
    Q_INVOKABLE int downloadFile(const QString &url, const QString &, const QVariantMap & = {})
    {
        return add(QStringLiteral("download"), url);
    }
    Q_INVOKABLE void setDefaultHeaders(const QVariantMap &) {}
    Q_INVOKABLE void setTimeout(int) {}
    Q_INVOKABLE void setRetryCount(int) {}
    Q_INVOKABLE void abortAllRequests() {}
    Q_INVOKABLE void clearRequests()
    {
        // The id counter is left running: after requests 1 and 2 are cleared, the next one gets 3,
        // so a late answer to 2 cannot be taken for a new request.
        m_requests.clear();
        emit requestsChanged();
    }

signals:
    void onlineStatusChanged(bool isOnline);
    void requestCompleted(int requestId, bool success, const QVariantMap &response);
    void requestError(int requestId, int errorCode, const QString &errorString);
    void requestProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void uploadProgress(int requestId, qint64 bytesSent, qint64 bytesTotal);
    void downloadProgress(int requestId, qint64 bytesReceived, qint64 bytesTotal);
    void fileUploaded(int requestId, const QString &response);
    void fileDownloaded(int requestId, const QString &filePath);
    void requestsChanged();

private:
    int add(const QString &method, const QString &url)
    {
        // Ids start at 1, which leaves 0 free to mean no request.
        const int id = ++m_lastId;
        m_requests.append(QVariantMap{{QStringLiteral("id"), id},
                                      {QStringLiteral("method"), method},
                                      {QStringLiteral("url"), url}});
        // Raised before the id is returned. A handler that answers right here would reach the
        // caller before it knows which id it was given.
        emit requestsChanged();
        return id;
    }
    QVariantList m_requests;
    int m_lastId = 0;
};

class FakeTranslation : public QObject
{
    Q_OBJECT
public:
    static FakeTranslation *instance()
    {
        static auto *s = new FakeTranslation;
        return s;
    }
    Q_INVOKABLE int getCurrentLanguageIndex() const { return m_index; }
    Q_INVOKABLE QString getCurrentLanguage() const { return m_code; }
    // Ignored on purpose of the test's control: the language moves through preset() alone.
    Q_INVOKABLE void setLanguageIndex(int) {}
    // The language a test loaded the catalogue of; pages that remake texts from code hear of it.
    Q_INVOKABLE void preset(int index, const QString &code)
    {
        // Both members change before the signal, so a handler that asks for index and code gets a
        // matching pair. The pair is taken as given, without a check that the two belong together.
        m_index = index;
        m_code = code;
        emit languageChanged(code);
    }
signals:
    void languageChanged(const QString &languageCode);

private:
    int m_index = 0;
    QString m_code = QStringLiteral("zh_CN");
};
