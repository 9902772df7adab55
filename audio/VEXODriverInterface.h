#pragma once

#include "AudioSystem.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MainQueueTimer;
class SerialQueue;

// Level-poll period and the wait before checking the default output.
struct VEXODriverTiming
{
    std::chrono::milliseconds pollInterval{50};
    std::chrono::milliseconds defaultCheckDelay{100};
};

// Control side of the virtual audio driver: finds its output device, writes
// and reads the routing table, polls the level array, makes the output the
// system default and lists its output streams. Log lines go to the system
// log (see setSystemLogHandler), not through the application's handler.
class VEXODriverInterface
{
public:
    using LevelCallback = std::function<void(const QVariantList &levels)>;
    using LogHandler = std::function<void(const QString &line)>;

    using Timing = VEXODriverTiming;

    static constexpr const char *kDefaultDeviceName = "FENRO Output";
    static constexpr const char *kDeviceUID = "fenro.output.audio";

    VEXODriverInterface();
    explicit VEXODriverInterface(const QString &deviceName, Timing timing = {},
                                 pal::AudioSystem *system = nullptr);
    ~VEXODriverInterface();

    VEXODriverInterface(const VEXODriverInterface &) = delete;
    VEXODriverInterface &operator=(const VEXODriverInterface &) = delete;

    bool isDeviceFound() const { return m_deviceID.load() != 0; }
    pal::ObjectID deviceID() const { return m_deviceID.load(); }

    pal::ObjectID findDeviceByName(const QString &name);
    pal::ObjectID findDeviceByUID(const QString &uid);
    // Null strings when the property cannot be read.
    QString getDeviceName(pal::ObjectID device);
    QString getDeviceUID(pal::ObjectID device);

    std::optional<QVariantList> readConfig();
    // Writes the table whole on the calling thread. The table is kept as the
    // last one asked for, and written again when the device is found anew.
    bool writeConfig(const QVariantList &table);
    // Queues the write; writes reach the driver one at a time in call order.
    void writeConfigAsync(const QVariantList &table);
    // Read-modify-write of the table with every shared-memory microphone
    // muted; runs after every write queued before it and returns when done.
    // The microphones stay muted in every table written (a driver found
    // again included) until restoreShmMicsAsync() or the next writeConfig().
    bool muteAllShmMicsSync();
    // Queued after the writes before it: when the microphones are muted,
    // writes the kept table as the user set it.
    void restoreShmMicsAsync();

    bool startLevelMonitoring(LevelCallback callback);
    void stopLevelMonitoring();
    bool isMonitoring() const { return m_isMonitoring.load(); }
    void pollOnce();
    std::optional<QVariantList> readLevels();

    bool setInput2AsDefaultDevice();
    std::optional<QList<quint32>> fetchOutputStreamIDs();

    // From now on, each time the driver's output device appears (at once
    // when it is there): the kept routing table is written to it, then
    // `appeared` runs, both on the routing queue, and the device is made the
    // system's default output on a queue of its own. Call once.
    void followDriverOutput(std::function<void()> appeared = {});

    // Where the system-log lines go; the default writes them to stderr.
    static void setSystemLogHandler(LogHandler handler);

private:
    static void log(const QString &line);
    bool muteOnQueue();
    bool writeTable(const QVariantList &table);
    // The kept table as the driver should hold it: microphones muted while
    // they are; nullopt when no table was asked for.
    std::optional<QVariantList> tableToRestore();
    void rewriteKeptTable();
    static pal::Status onDeviceList(pal::ObjectID, std::uint32_t, const pal::PropertyAddress *, void *self);
    void checkDriverOutput();
    pal::ObjectID driverOutputByUID();

    pal::AudioSystem &m_system;
    std::atomic<pal::ObjectID> m_deviceID{0};
    const QString m_deviceName;
    const Timing m_timing;

    std::mutex m_callbackMutex;
    LevelCallback m_savedCallback;
    std::unique_ptr<MainQueueTimer> m_pollTimer;
    std::atomic<bool> m_isMonitoring{false};
    std::mutex m_tableMutex;
    std::optional<QVariantList> m_keptTable;   // the last table asked for
    bool m_micsMuted = false;
    std::unique_ptr<SerialQueue> m_writeQueue;

    std::unique_ptr<SerialQueue> m_defaultQueue;
    std::atomic<bool> m_following{false};
    std::function<void()> m_appeared;
    pal::ObjectID m_followedID = 0;   // routing queue only
};

// Routing-entry model; the application itself does not use it.
class VEXOAppConfig
{
public:
    QString bundleID;
    bool input1Enabled = false;
    float input1Volume = 0;
    bool input1Muted = false;
    bool input2Enabled = false;
    float input2Volume = 0;
    bool input2Muted = false;

    QVariantMap toDictionary() const;
    static VEXOAppConfig fromDictionary(const QVariantMap &dictionary);
};

// Process-wide switch for the device-information dumps; off unless set.
bool VEXODebugLoggingIsEnabled();
void VEXOSetDebugLoggingEnabled(bool enabled);
