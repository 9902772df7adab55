#include "SimVirtualDriver.h"
#include "ShmRingReader.h"

#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace pal {

namespace {
constexpr std::uint32_t kBlockFrames = 256;
constexpr double kRate = 48000.0;
constexpr int kLevelBlocks = 10;                  // about 53 ms
constexpr std::size_t kRecordSamples = 2 * 48000 * 10;
constexpr int kReopenCheckBlocks = 8;

const QString kMonitorMaster = QStringLiteral("__input1_device__");
const QString kStreamMaster = QStringLiteral("__input2_device__");

struct BusSetting
{
    bool present = false;
    bool enabled = true;
    double volume = 1.0;
    bool muted = false;
    float gain() const { return present && enabled && !muted ? float(volume) : 0.0f; }
};

BusSetting parseBus(const QVariantMap &entry, const char *key)
{
    BusSetting b;
    const auto it = entry.constFind(QLatin1String(key));
    if (it == entry.constEnd())
        return b;
    const QVariantMap m = it->toMap();
    b.present = true;
    if (m.contains(QStringLiteral("enabled")))
        b.enabled = m.value(QStringLiteral("enabled")).toBool();
    if (m.contains(QStringLiteral("volume")))
        b.volume = std::clamp(m.value(QStringLiteral("volume")).toDouble(), 0.0, 1.0);
    if (m.contains(QStringLiteral("muted")))
        b.muted = m.value(QStringLiteral("muted")).toBool();
    return b;
}

bool isMicBundle(const QString &id)
{
    return id.startsWith(QStringLiteral("%0%")) || id.startsWith(QStringLiteral("%%"));
}

struct Recording
{
    std::deque<float> samples;
    void append(const float *p, std::size_t n)
    {
        samples.insert(samples.end(), p, p + n);
        while (samples.size() > kRecordSamples)
            samples.pop_front();
    }
    std::vector<float> take()
    {
        std::vector<float> out(samples.begin(), samples.end());
        samples.clear();
        return out;
    }
};

struct Source
{
    std::unique_ptr<ShmRingReader> reader;
    std::uint64_t opens = 0;
    Recording tap;
};

struct Entry
{
    QString bundleId;
    bool solo = false;
    BusSetting monitor;
    BusSetting stream;
    float peakL = 0, peakR = 0;
};
}

struct SimVirtualDriver::Impl
{
    mutable std::mutex mutex;
    QVariantList table;
    std::vector<Entry> entries;
    std::map<QString, Source> sources;     // by bundle ID, kept across table writes
    QVariantList levels;
    Recording monitor, stream;
    int blockCount = 0;
    float monitorPeak[2] = {0, 0}, streamPeak[2] = {0, 0};

    std::thread thread;
    std::mutex runMutex;
    std::condition_variable runCv;
    bool running = false;

    void rebuild(const QVariantList &t)
    {
        table = t;
        entries.clear();
        std::map<QString, Source> keep;
        for (const QVariant &v : t) {
            const QVariantMap m = v.toMap();
            Entry e;
            e.bundleId = m.value(QStringLiteral("bundleID")).toString();
            e.solo = m.value(QStringLiteral("solo")).toBool();
            e.monitor = parseBus(m, "input1");
            e.stream = parseBus(m, "input2");
            if (isMicBundle(e.bundleId) && !keep.count(e.bundleId)) {
                auto it = sources.find(e.bundleId);
                if (it != sources.end()) {
                    keep.emplace(e.bundleId, std::move(it->second));
                } else {
                    Source s;
                    s.reader = std::make_unique<ShmRingReader>(driverRegionName(e.bundleId.toStdString()));
                    if (s.reader->attach())
                        ++s.opens;
                    keep.emplace(e.bundleId, std::move(s));
                }
            }
            entries.push_back(e);
        }
        sources = std::move(keep);
        publishLevels();
    }

    void publishLevels()
    {
        QVariantList out;
        for (const Entry &e : entries) {
            float l = e.peakL, r = e.peakR;
            if (e.bundleId == kMonitorMaster) {
                l = monitorPeak[0];
                r = monitorPeak[1];
            } else if (e.bundleId == kStreamMaster) {
                l = streamPeak[0];
                r = streamPeak[1];
            }
            QVariantMap m;
            m.insert(QStringLiteral("bundleID"), e.bundleId);
            m.insert(QStringLiteral("levelLeft"), double(std::min(l, 1.0f)));
            m.insert(QStringLiteral("levelRight"), double(std::min(r, 1.0f)));
            out.append(m);
        }
        levels = out;
    }

    void process()
    {
        std::lock_guard lock(mutex);
        float mon[2 * kBlockFrames] = {};
        float str[2 * kBlockFrames] = {};
        float buf[2 * kBlockFrames];
        const bool checkReopen = blockCount % kReopenCheckBlocks == 0;

        float monMaster = 1.0f, strMaster = 1.0f;
        bool anySolo = false;
        for (const Entry &e : entries) {
            if (e.bundleId == kMonitorMaster)
                monMaster = e.monitor.present ? e.monitor.gain() : 1.0f;
            else if (e.bundleId == kStreamMaster)
                strMaster = e.stream.present ? e.stream.gain() : 1.0f;
            else if (e.solo)
                anySolo = true;
        }
        for (Entry &e : entries) {
            if (!isMicBundle(e.bundleId))
                continue;
            auto it = sources.find(e.bundleId);
            if (it == sources.end())
                continue;
            Source &s = it->second;
            if (checkReopen && s.reader->replacedOrGone()) {
                s.reader->detach();
                if (s.reader->attach())
                    ++s.opens;
            }
            const std::uint32_t got = s.reader->read(buf, kBlockFrames);
            s.tap.append(buf, 2 * got);
            float pl = 0, pr = 0;
            for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
                pl = std::max(pl, std::fabs(buf[2 * i]));
                pr = std::max(pr, std::fabs(buf[2 * i + 1]));
            }
            const float gm = (!anySolo || e.solo) ? e.monitor.gain() : 0.0f;
            const float gs = e.stream.gain();
            const float audible = std::max(e.monitor.gain(), gs);
            e.peakL = std::max(e.peakL, pl * audible);
            e.peakR = std::max(e.peakR, pr * audible);
            if (gm > 0)
                for (std::uint32_t i = 0; i < 2 * kBlockFrames; ++i)
                    mon[i] += buf[i] * gm;
            if (gs > 0)
                for (std::uint32_t i = 0; i < 2 * kBlockFrames; ++i)
                    str[i] += buf[i] * gs;
        }
        for (std::uint32_t i = 0; i < 2 * kBlockFrames; ++i) {
            mon[i] *= monMaster;
            str[i] *= strMaster;
            monitorPeak[i & 1] = std::max(monitorPeak[i & 1], std::fabs(mon[i]));
            streamPeak[i & 1] = std::max(streamPeak[i & 1], std::fabs(str[i]));
        }
        monitor.append(mon, 2 * kBlockFrames);
        stream.append(str, 2 * kBlockFrames);
        if (++blockCount % kLevelBlocks == 0) {
            publishLevels();
            for (Entry &e : entries)
                e.peakL = e.peakR = 0;
            monitorPeak[0] = monitorPeak[1] = streamPeak[0] = streamPeak[1] = 0;
        }
    }

    void loop()
    {
        using clock = std::chrono::steady_clock;
        auto next = clock::now();
        const auto period = std::chrono::nanoseconds(std::int64_t(kBlockFrames * 1e9 / kRate));
        std::unique_lock lk(runMutex);
        while (running) {
            lk.unlock();
            process();
            next += period;
            const auto now = clock::now();
            if (now - next > std::chrono::milliseconds(200))
                next = now;   // fell far behind: start over from now
            lk.lock();
            runCv.wait_until(lk, next, [this] { return !running; });
        }
    }
};

SimVirtualDriver::SimVirtualDriver() : d(std::make_unique<Impl>()) {}

SimVirtualDriver::~SimVirtualDriver()
{
    stop();
}

void SimVirtualDriver::start()
{
    std::lock_guard lk(d->runMutex);
    if (d->running)
        return;
    d->running = true;
    d->thread = std::thread([this] { d->loop(); });
}

void SimVirtualDriver::stop()
{
    {
        std::lock_guard lk(d->runMutex);
        if (!d->running)
            return;
        d->running = false;
    }
    d->runCv.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

void SimVirtualDriver::reset()
{
    std::lock_guard lock(d->mutex);
    d->sources.clear();
    d->rebuild({});
    d->monitor.samples.clear();
    d->stream.samples.clear();
}

void SimVirtualDriver::processBlock()
{
    d->process();
}

void SimVirtualDriver::setRoutingTable(const QVariantList &table)
{
    std::lock_guard lock(d->mutex);
    d->rebuild(table);
}

QVariantList SimVirtualDriver::routingTable() const
{
    std::lock_guard lock(d->mutex);
    return d->table;
}

QVariantList SimVirtualDriver::levels() const
{
    std::lock_guard lock(d->mutex);
    return d->levels;
}

SimVirtualDriver::EntryStats SimVirtualDriver::entryStats(const QString &bundleId) const
{
    std::lock_guard lock(d->mutex);
    EntryStats s;
    auto it = d->sources.find(bundleId);
    if (it == d->sources.end())
        return s;
    const ShmRingReader &r = *it->second.reader;
    s.found = true;
    s.attached = r.attached();
    s.writerId = r.writerId();
    s.framesRead = r.framesRead();
    s.underruns = r.underruns();
    s.overruns = r.overruns();
    s.opens = it->second.opens;
    return s;
}

std::vector<float> SimVirtualDriver::takeMonitorBus()
{
    std::lock_guard lock(d->mutex);
    return d->monitor.take();
}

std::vector<float> SimVirtualDriver::takeStreamBus()
{
    std::lock_guard lock(d->mutex);
    return d->stream.take();
}

std::vector<float> SimVirtualDriver::takeEntryStream(const QString &bundleId)
{
    std::lock_guard lock(d->mutex);
    auto it = d->sources.find(bundleId);
    return it == d->sources.end() ? std::vector<float>{} : it->second.tap.take();
}

void SimVirtualDriver::clearRecordings()
{
    std::lock_guard lock(d->mutex);
    d->monitor.samples.clear();
    d->stream.samples.clear();
    for (auto &[id, s] : d->sources)
        s.tap.samples.clear();
}

} // namespace pal
