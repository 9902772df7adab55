/*
 * Talks to the audio driver through custom properties: it writes the routing table, polls the
 * levels and makes the driver's device the default output. The last table given to writeConfig()
 * is kept, along with a flag for muted microphones, so that it can be written again when the
 * device reappears. Asynchronous writes, the mute and the device-list check share one serial queue
 * and so keep their order; the default-output change that follows a reappearance has a queue of
 * its own. The device ID is shared by all of these paths, and 0 means not found.
 */
#include "VEXODriverInterface.h"

#include "MainQueueTimer.h"
#include "SerialQueue.h"

#include <cstdio>
#include <thread>

namespace {

const pal::PropertyAddress kRoutingAddress{pal::prop::AppRouting, pal::scope::Global, pal::kElementMain};
const pal::PropertyAddress kLevelsAddress{pal::prop::AppLevels, pal::scope::Global, pal::kElementMain};
const pal::PropertyAddress kOutputStreamsAddress{pal::prop::Streams, pal::scope::Output, pal::kElementMain};
const pal::PropertyAddress kDeviceListAddress{pal::prop::Devices, pal::scope::Global, pal::kElementMain};

std::mutex g_logMutex;
VEXODriverInterface::LogHandler g_logHandler;
// Atomic, so it can be read and set from any thread without g_logMutex.
std::atomic<bool> g_debugLogging{false};

// Only a null string, which stands for a failed read, becomes "(null)"; an empty name stays empty.
QString orNull(const QString &s)
{
    return s.isNull() ? QStringLiteral("(null)") : s;
}

// Accepts the two forms makeMicBundleID() builds: "%0%Mic" and "%%Mic" match, "Mic" does not. A
// missing key gives an invalid variant and is refused by the type check.
bool isMicBundleID(const QVariant &v)
{
    if (v.typeId() != QMetaType::QString)
        return false;
    const QString id = v.toString();
    return id.startsWith(QLatin1String("%0%")) || id.startsWith(QLatin1String("%%"));
}

// Overwrites three keys and keeps any others the bus had; a missing or non-map bus starts out
// empty. The bus stays enabled but silent: volume 0.8, muted false becomes volume 0, muted true,
// enabled true.
QVariantMap mutedBus(const QVariant &old)
{
    QVariantMap bus = old.typeId() == QMetaType::QVariantMap ? old.toMap() : QVariantMap();
    bus.insert(QStringLiteral("volume"), 0.0);
    bus.insert(QStringLiteral("muted"), true);
    bus.insert(QStringLiteral("enabled"), true);
    return bus;
}

// The table with every microphone entry muted on both buses; nullopt when it
// holds no microphone entry.
std::optional<QVariantList> withMicsMuted(const QVariantList &table)
{
    QVariantList out;
    out.reserve(table.size());
    bool found = false;
    for (const QVariant &entry : table) {
        if (entry.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = entry.toMap();
            if (isMicBundleID(map.value(QStringLiteral("bundleID")))) {
                found = true;
                map.insert(QStringLiteral("input1"), mutedBus(map.value(QStringLiteral("input1"))));
                map.insert(QStringLiteral("input2"), mutedBus(map.value(QStringLiteral("input2"))));
                out.append(map);
                continue;
            }
        }
        // Entries of other apps, and entries that are not maps, pass through unchanged, so the
        // table keeps its length and order.
        out.append(entry);
    }
    if (!found)
        return std::nullopt;
    return out;
}

} // namespace

VEXODriverInterface::VEXODriverInterface()
    : VEXODriverInterface(QString::fromLatin1(kDefaultDeviceName))
{
}

VEXODriverInterface::VEXODriverInterface(const QString &deviceName, Timing timing, pal::AudioSystem *system)
    : m_system(system ? *system : pal::audioSystem())
    , m_deviceName(deviceName)
    , m_timing(timing)
    , m_writeQueue(std::make_unique<SerialQueue>(QStringLiteral("com.draxel.velmora.routing")))
    , m_defaultQueue(std::make_unique<SerialQueue>(QStringLiteral("com.draxel.velmora.default-output")))
{
    // Not finding the device is no failure here: the ID stays 0, and pollOnce(), muteOnQueue() or
    // checkDriverOutput() can fill it in later.
    m_deviceID = findDeviceByName(m_deviceName);
    if (m_deviceID.load() != 0)
        log(QStringLiteral("✅ 找到设备: %1 (ID: %2)").arg(m_deviceName).arg(m_deviceID.load()));
    else
        log(QStringLiteral("❌ 未找到设备: %1（启动查询后会持续尝试）").arg(m_deviceName));
}

// The sources of new work, listener and poll timer, are stopped first. The empty synchronous task
// then returns only after everything posted before it has run, because the queue is first in,
// first out; a shutdown alone would drop those writes.
VEXODriverInterface::~VEXODriverInterface()
{
    if (m_following.exchange(false))
        m_system.removePropertyListener(pal::kSystemObject, kDeviceListAddress, &VEXODriverInterface::onDeviceList, this);
    stopLevelMonitoring();
    // Writes already handed over still reach the driver.
    m_writeQueue->sync([] {});
    // The write queue goes first because checkDriverOutput() runs on it and posts to the default
    // queue.
    m_writeQueue->shutdown();
    m_defaultQueue->shutdown();
}

void VEXODriverInterface::setSystemLogHandler(LogHandler handler)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logHandler = std::move(handler);
}

void VEXODriverInterface::log(const QString &line)
{
    // Held while the handler runs, so lines arrive one at a time. The handler must not call log()
    // or setSystemLogHandler() itself: the mutex is not recursive and the call would block on its
    // own thread.
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logHandler) {
        g_logHandler(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Matches any device whose name contains the given text, case-sensitively, and the first in the
// system's order wins. Returns 0 both when nothing matches and when the list cannot be read.
pal::ObjectID VEXODriverInterface::findDeviceByName(const QString &name)
{
    std::vector<pal::ObjectID> devices;
    if (m_system.getDevices(devices) != pal::kNoError || devices.empty())
        return 0;
    for (pal::ObjectID id : devices) {
        const QString deviceName = getDeviceName(id);
        if (!deviceName.isNull() && deviceName.contains(name, Qt::CaseSensitive))
            return id;
    }
    return 0;
}

// Needs the exact UID, unlike the lookup by name, and logs each device it passes until the match.
// driverOutputByUID() does the same search without the log lines.
pal::ObjectID VEXODriverInterface::findDeviceByUID(const QString &uid)
{
    std::vector<pal::ObjectID> devices;
    const pal::Status st = m_system.getDevices(devices);
    if (st != pal::kNoError) {
        log(QStringLiteral("❌ 获取设备列表大小失败: %1").arg(st));
        return 0;
    }
    log(QStringLiteral("📋 系统共有 %1 个音频设备").arg(devices.size()));
    for (pal::ObjectID id : devices) {
        const QString deviceUID = getDeviceUID(id);
        log(QStringLiteral("   设备 %1: UID='%2', Name='%3'").arg(id).arg(orNull(deviceUID), orNull(getDeviceName(id))));
        if (!deviceUID.isNull() && deviceUID == uid) {
            log(QStringLiteral("   ✅ 匹配目标设备！"));
            return id;
        }
    }
    return 0;
}

// A null string means the read failed; callers test for it with isNull().
QString VEXODriverInterface::getDeviceName(pal::ObjectID device)
{
    std::string name;
    if (m_system.getName(device, name) != pal::kNoError)
        return QString();
    return QString::fromStdString(name);
}

QString VEXODriverInterface::getDeviceUID(pal::ObjectID device)
{
    std::string uid;
    if (m_system.getDeviceUID(device, uid) != pal::kNoError)
        return QString();
    return QString::fromStdString(uid);
}

// Reads the table the driver holds now, which has the microphones silenced during a mute and so
// can differ from m_keptTable. An empty list is a valid result; nullopt means no device, no such
// property, a failed read or a value that is not a list.
std::optional<QVariantList> VEXODriverInterface::readConfig()
{
    const pal::ObjectID dev = m_deviceID.load();
    if (dev == 0) {
        log(QStringLiteral("设备未找到"));
        return std::nullopt;
    }
    if (!m_system.hasProperty(dev, kRoutingAddress)) {
        log(QStringLiteral("❌ 设备不支持 kAudioDeviceCustomPropertyAppRouting 属性"));
        return std::nullopt;
    }
    QVariant value;
    if (m_system.getCustomProperty(dev, kRoutingAddress, value) != pal::kNoError
        || value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

bool VEXODriverInterface::writeConfig(const QVariantList &table)
{
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        // Kept before the write is tried, so a table refused because the device is gone still
        // reaches the driver when it comes back. A new table also ends a mute.
        m_keptTable = table;
        m_micsMuted = false;
    }
    return writeTable(table);
}

// Gives the table a returning driver should get: the kept one, or a copy with the microphones
// silenced while a mute is in force. It is nullopt until writeConfig() has been called once.
std::optional<QVariantList> VEXODriverInterface::tableToRestore()
{
    std::lock_guard<std::mutex> lock(m_tableMutex);
    if (!m_keptTable || !m_micsMuted)
        return m_keptTable;
    if (auto muted = withMicsMuted(*m_keptTable))
        return muted;
    return m_keptTable;
}

// Sends a table without touching m_keptTable or the mute flag. That lets the mute and restore
// paths write a silenced copy without it replacing the user's own table.
bool VEXODriverInterface::writeTable(const QVariantList &table)
{
    const pal::ObjectID dev = m_deviceID.load();
    if (dev == 0) {
        log(QStringLiteral("设备未找到"));
        return false;
    }
    if (!m_system.hasProperty(dev, kRoutingAddress)) {
        log(QStringLiteral("❌ 设备不支持 kAudioDeviceCustomPropertyAppRouting 属性"));
        return false;
    }
    const pal::Status st = m_system.setCustomProperty(dev, kRoutingAddress, QVariant(table));
    if (st == pal::kNoError) {
        log(QStringLiteral("✅ 配置已更新"));
        return true;
    }
    // The cast shows a negative status as its 32-bit pattern: -50 prints as 0xffffffce.
    log(QStringLiteral("❌ 无法设置配置: %1 (0x%2)").arg(st).arg(quint32(st), 0, 16));
    if (st == pal::kErrBadPropertySize)
        log(QStringLiteral("   错误类型: 属性大小错误"));
    else if (st == pal::kErrNotRunning)
        log(QStringLiteral("   错误类型: 音频硬件未运行"));
    else if (st == pal::kErrIllegalOperation)
        log(QStringLiteral("   错误类型: 非法操作"));
    return false;
}

void VEXODriverInterface::writeConfigAsync(const QVariantList &table)
{
    // The table is copied into the task, so the caller may change its own afterwards. It becomes
    // the kept table only when the task runs; of several posted tables the last one wins.
    m_writeQueue->post([this, table] { writeConfig(table); });
}

void VEXODriverInterface::rewriteKeptTable()
{
    // The table is chosen when the task runs, not when it is posted, so a routing write queued
    // earlier is taken into account.
    m_writeQueue->post([this] {
        if (const std::optional<QVariantList> kept = tableToRestore())
            writeTable(*kept);
    });
}

void VEXODriverInterface::restoreShmMicsAsync()
{
    m_writeQueue->post([this] {
        std::optional<QVariantList> kept;
        {
            std::lock_guard<std::mutex> lock(m_tableMutex);
            // Either nothing was muted or a later writeConfig() has already replaced the muted
            // table, so there is nothing to undo.
            if (!m_micsMuted)
                return;
            // Cleared before the write: should the write fail, the next restore after a
            // reappearance sends the table unmuted.
            m_micsMuted = false;
            kept = m_keptTable;
        }
        if (!kept)
            return;
        const bool ok = writeTable(*kept);
        log(QStringLiteral("restoreShmMics: %1").arg(ok ? QStringLiteral("已恢复共享内存麦克风") : QStringLiteral("写入失败")));
    });
}

bool VEXODriverInterface::muteAllShmMicsSync()
{
    bool result = false;
    // Runs at once when called on the write queue. After shutdown sync() refuses the task, and the
    // mute is done on the calling thread instead.
    if (!m_writeQueue->sync([&] { result = muteOnQueue(); }))
        result = muteOnQueue();
    return result;
}

bool VEXODriverInterface::muteOnQueue()
{
    // The kept table stays the user's: the microphones are muted in what is
    // written until restoreShmMicsAsync() or the next routing write.
    {
        std::lock_guard<std::mutex> lock(m_tableMutex);
        // Set before anything below can fail: if the device is missing now, the table restored on
        // its return already has the microphones muted.
        m_micsMuted = true;
    }
    if (m_deviceID.load() == 0 && !m_deviceName.isEmpty()) {
        const pal::ObjectID found = findDeviceByName(m_deviceName);
        if (found != 0) {
            m_deviceID = found;
            // The driver may have come back without the table: restore it
            // before muting, so the mute acts on what the user set.
            if (const std::optional<QVariantList> kept = tableToRestore())
                writeTable(*kept);
        }
    }
    if (m_deviceID.load() == 0) {
        log(QStringLiteral("muteAllShmMicsSync: 设备未找到，跳过"));
        return false;
    }
    // Works on the driver's own table rather than the kept one, so microphones are muted even if
    // writeConfig() was never called.
    const std::optional<QVariantList> table = readConfig();
    if (!table || table->isEmpty())
        return false;
    const std::optional<QVariantList> muted = withMicsMuted(*table);
    if (!muted)
        return false;
    const bool ok = writeTable(*muted);
    log(QStringLiteral("muteAllShmMicsSync: %1").arg(ok ? QStringLiteral("已静音所有共享内存麦克风") : QStringLiteral("写入失败")));
    return ok;
}

bool VEXODriverInterface::startLevelMonitoring(LevelCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        // Replaced even while the timer runs, so a second call swaps the callback and still
        // returns true.
        m_savedCallback = std::move(callback);
        if (m_pollTimer) {
            log(QStringLiteral("⚠️  电平查询已在运行"));
            return true;
        }
        m_pollTimer = std::make_unique<MainQueueTimer>(m_timing.pollInterval, [this] { pollOnce(); });
        // Fails only without an application object; dropping the timer lets a later call try
        // again.
        if (!m_pollTimer->start()) {
            m_pollTimer.reset();
            log(QStringLiteral("❌ 无法创建电平查询定时器"));
            return false;
        }
    }
    m_isMonitoring = true;
    log(QStringLiteral("✅ 电平主动查询已启动（50ms 周期）"));
    return true;
}

void VEXODriverInterface::stopLevelMonitoring()
{
    std::unique_ptr<MainQueueTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        timer = std::move(m_pollTimer);
        // A tick that has not yet copied the callback finds none and returns. One that has may
        // still be calling it on the main thread, and the timer's destructor waits for that tick.
        m_savedCallback = nullptr;
    }
    // Cancelled outside the lock: a running tick may be waiting for it.
    timer.reset();
    m_isMonitoring = false;
    log(QStringLiteral("✅ 电平查询已停止"));
}

// Runs on the main thread and never waits for the driver: the read asked
// for at one tick is answered by the next.
void VEXODriverInterface::pollOnce()
{
    LevelCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        // Copied so that the mutex is free during the call; the callback may then start or stop
        // the monitoring itself.
        callback = m_savedCallback;
    }
    if (!callback)
        return;
    if (m_deviceID.load() == 0) {
        // Every string contains the empty one, so a lookup with an empty name would take the first
        // named device.
        if (m_deviceName.isEmpty())
            return;
        const pal::ObjectID found = findDeviceByName(m_deviceName);
        if (found == 0)
            return;
        m_deviceID = found;
        log(QStringLiteral("🔁 查询时重新找到设备 %1 (ID: %2)").arg(m_deviceName).arg(found));
        // The device may have come back without its table. The write is posted because this is the
        // main thread.
        rewriteKeptTable();
    }
    QVariant value;
    const pal::Status st = m_system.pollCustomProperty(m_deviceID.load(), kLevelsAddress, value);
    // The answer is not there yet, which is no error: the ID stays and the next tick asks again.
    if (st == pal::kStillReading)
        return;
    if (st == pal::kNoError && value.typeId() == QMetaType::QVariantList) {
        callback(value.toList());
        return;
    }
    log(QStringLiteral("⚠️ 读取电平失败，设备 ID %1 可能已失效，下次查询将重试").arg(m_deviceID.load()));
    // Any other status, or a value that is not a list, drops the ID. The next tick then searches
    // by name and, on success, rewrites the kept table.
    m_deviceID = 0;
}

// Unlike pollOnce(), a failure here leaves m_deviceID as it is.
std::optional<QVariantList> VEXODriverInterface::readLevels()
{
    const pal::ObjectID dev = m_deviceID.load();
    if (dev == 0)
        return std::nullopt;
    QVariant value;
    if (m_system.getCustomProperty(dev, kLevelsAddress, value) != pal::kNoError
        || value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return value.toList();
}

// Searches by UID instead of using m_deviceID, which may come from a match on part of a name.
// Returns true only when the device already is the default or is read back as the default after
// the change.
bool VEXODriverInterface::setInput2AsDefaultDevice()
{
    log(QStringLiteral("🔍 查找 FENRO Output 设备 (UID: fenro.output.audio)..."));
    const pal::ObjectID dev = findDeviceByUID(QString::fromLatin1(kDeviceUID));
    if (dev == 0) {
        log(QStringLiteral("⚠️  未找到 FENRO Output 设备，不进行设置"));
        return false;
    }
    log(QStringLiteral("✅ 找到 FENRO Output 设备 (ID: %1)").arg(dev));

    pal::ObjectID current = 0;
    if (m_system.getDefaultDevice(true, current) != pal::kNoError)
        current = 0;
    log(QStringLiteral("   当前默认输出设备 ID: %1").arg(current));
    if (current == dev) {
        log(QStringLiteral("✅ FENRO Output 已经是默认输出设备"));
        return true;
    }
    const pal::Status st = m_system.setDefaultDevice(true, dev);
    if (st != pal::kNoError) {
        log(QStringLiteral("❌ 设置默认设备失败，错误代码: %1").arg(st));
        return false;
    }
    log(QStringLiteral("✅ FENRO Output 已设置为系统默认输出设备"));

    // A success status is not taken as proof: the default is read back after this delay. The
    // calling thread sleeps meanwhile.
    std::this_thread::sleep_for(m_timing.defaultCheckDelay);
    pal::ObjectID after = 0;
    if (m_system.getDefaultDevice(true, after) != pal::kNoError)
        after = 0;
    log(QStringLiteral("   验证：当前默认设备 ID=%1, Name='%2'").arg(after).arg(orNull(getDeviceName(after))));
    if (after == dev) {
        log(QStringLiteral("✅ 验证成功：设备已设置为默认"));
        return true;
    }
    log(QStringLiteral("⚠️  警告：设置未生效，当前默认设备仍然是 %1").arg(after));
    return false;
}

// nullopt means there is no device; an empty list means the device has no output streams or they
// could not be read.
std::optional<QList<quint32>> VEXODriverInterface::fetchOutputStreamIDs()
{
    const pal::ObjectID dev = m_deviceID.load();
    if (dev == 0) {
        log(QStringLiteral("❌ fetchStreamIDs: 设备未找到"));
        return std::nullopt;
    }
    QList<quint32> ids;
    if (!m_system.hasProperty(dev, kOutputStreamsAddress))
        return ids;
    std::vector<pal::ObjectID> streams;
    const pal::Status st = m_system.getStreams(dev, pal::scope::Output, streams);
    if (st != pal::kNoError || streams.empty()) {
        log(QStringLiteral("⚠️ fetchStreamIDs: scope %1 获取数据大小失败 (status=%2)").arg(pal::scope::Output).arg(st));
        return ids;
    }
    for (pal::ObjectID id : streams)
        ids.append(id);
    return ids;
}

void VEXODriverInterface::followDriverOutput(std::function<void()> appeared)
{
    // Only the first call counts; a later one is ignored together with its callback. The
    // destructor resets the same flag to decide whether a listener has to be removed.
    if (m_following.exchange(true))
        return;
    // Stored before the listener is added and the first check is posted, since both lead to
    // checkDriverOutput(), which reads it on the queue.
    m_appeared = std::move(appeared);
    if (m_system.addPropertyListener(pal::kSystemObject, kDeviceListAddress, &VEXODriverInterface::onDeviceList, this)
        != pal::kNoError)
        log(QStringLiteral("⚠️ 无法监听设备列表：FENRO Output 重新出现时不会自动设为默认输出"));
    // Checks once now, because a device that is already present need not cause a notification.
    m_writeQueue->post([this] { checkDriverOutput(); });
}

pal::Status VEXODriverInterface::onDeviceList(pal::ObjectID, std::uint32_t, const pal::PropertyAddress *, void *self)
{
    // The audio system's notification thread: the work goes to the queue.
    auto *iface = static_cast<VEXODriverInterface *>(self);
    iface->m_writeQueue->post([iface] { iface->checkDriverOutput(); });
    return pal::kNoError;
}

pal::ObjectID VEXODriverInterface::driverOutputByUID()
{
    std::vector<pal::ObjectID> devices;
    if (m_system.getDevices(devices) != pal::kNoError)
        return 0;
    for (pal::ObjectID id : devices) {
        if (getDeviceUID(id) == QLatin1String(kDeviceUID))
            return id;
    }
    return 0;
}

void VEXODriverInterface::checkDriverOutput()
{
    const pal::ObjectID id = driverOutputByUID();
    // Notifications about other devices end here. If the driver's ID goes from 57 to 0 and then to
    // 61, the second change is handled as a restart, and so is a direct step from 57 to 61.
    if (id == m_followedID)
        return;
    // Touched without a lock because this method runs on the write queue alone.
    m_followedID = id;
    if (id == 0) {
        // Writes now fail early instead of using an ID that is gone, and polling goes back to
        // searching by name.
        m_deviceID = 0;
        return;
    }
    // A driver (re)started: it holds no table and is not the default yet.
    log(QStringLiteral("🔁 FENRO Output 已出现 (ID: %1)，恢复路由表并设为默认输出").arg(id));
    // Must come before the write: writeTable() takes its target from m_deviceID.
    m_deviceID = id;
    if (const std::optional<QVariantList> kept = tableToRestore())
        writeTable(*kept);
    // Called on the write queue once the table has been sent, and before the default-output change
    // is posted. A muteAllShmMicsSync() made from it runs inline rather than waiting for itself.
    if (m_appeared)
        m_appeared();
    // The call sleeps before it verifies the change; on the write queue that would hold up routing
    // writes.
    m_defaultQueue->post([this] { setInput2AsDefaultDevice(); });
}

// Builds one entry of the routing table. withMicsMuted() and fromDictionary() look up the same key
// names, so a renamed key has to change in all of them.
QVariantMap VEXOAppConfig::toDictionary() const
{
    return {
        {QStringLiteral("bundleID"), bundleID},
        {QStringLiteral("input1"), QVariantMap{{QStringLiteral("enabled"), input1Enabled},
                                                {QStringLiteral("volume"), input1Volume},
                                                {QStringLiteral("muted"), input1Muted}}},
        {QStringLiteral("input2"), QVariantMap{{QStringLiteral("enabled"), input2Enabled},
                                                {QStringLiteral("volume"), input2Volume},
                                                {QStringLiteral("muted"), input2Muted}}},
    };
}

VEXOAppConfig VEXOAppConfig::fromDictionary(const QVariantMap &dictionary)
{
    VEXOAppConfig c;
    c.bundleID = dictionary.value(QStringLiteral("bundleID")).toString();
    // A missing bus keeps the struct's defaults, but a key missing inside a bus that is present
    // reads as false or 0: an input1 holding only volume 0.5 gives enabled false, volume 0.5,
    // muted false.
    if (dictionary.contains(QStringLiteral("input1"))) {
        const QVariantMap in = dictionary.value(QStringLiteral("input1")).toMap();
        c.input1Enabled = in.value(QStringLiteral("enabled")).toBool();
        c.input1Volume = in.value(QStringLiteral("volume")).toFloat();
        c.input1Muted = in.value(QStringLiteral("muted")).toBool();
    }
    if (dictionary.contains(QStringLiteral("input2"))) {
        const QVariantMap in = dictionary.value(QStringLiteral("input2")).toMap();
        c.input2Enabled = in.value(QStringLiteral("enabled")).toBool();
        c.input2Volume = in.value(QStringLiteral("volume")).toFloat();
        c.input2Muted = in.value(QStringLiteral("muted")).toBool();
    }
    return c;
}

bool VEXODebugLoggingIsEnabled()
{
    return g_debugLogging.load();
}

void VEXOSetDebugLoggingEnabled(bool enabled)
{
    g_debugLogging = enabled;
}
