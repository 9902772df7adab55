/*
 * Turns a routing table into a Plan of gains and mixes stereo blocks with it into a monitor and a
 * stream bus. The Plan constructor parses the rows; mixBlock sums the inputs, applies the master
 * gains and raises atomic peaks. takeLevels reads and clears those peaks, so a reading covers the
 * time since the last one, and takePeaksOf carries them from an older plan into its successor.
 */
#include "MixCore.h"

#include <QSet>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace pal::mix {

const char *const kMonitorMaster = "__input1_device__";
const char *const kStreamMaster = "__input2_device__";

namespace {
// A missing bus returns the defaults with present unset; a missing field keeps its default.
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
    if (m.contains(QStringLiteral("volume"))) {
        const double v = m.value(QStringLiteral("volume")).toDouble();
        // clamp would let NaN through, so it is tested first. 1.5 becomes 1, -0.2 becomes 0, and
        // infinity gives silence, not full volume.
        b.volume = std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f;
    }
    if (m.contains(QStringLiteral("muted")))
        b.muted = m.value(QStringLiteral("muted")).toBool();
    return b;
}

void atomicMax(std::atomic<float> &a, float v)
{
    float cur = a.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop ends as soon as another thread has stored a value
    // at least as high.
    while (v > cur && !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

// A single NaN sample would spread to the sum it is added to.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
}

bool isMicBundle(const QString &id)
{
    return id.startsWith(QStringLiteral("%0%")) || id.startsWith(QStringLiteral("%%"));
}

Status validateRoutingTable(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return kErrBadPropertySize;
    const QVariantList list = value.toList();
    if (list.size() > kMaxRoutingEntries)
        return kErrBadPropertySize;
    QSet<QString> mics;
    for (const QVariant &v : list) {
        if (v.metaType().id() != QMetaType::QVariantMap)
            return kErrIllegalOperation;
        const QString id = v.toMap().value(QStringLiteral("bundleID")).toString();
        // The set counts different ids, so two rows of one microphone use up one place.
        if (isMicBundle(id))
            mics.insert(id);
    }
    return mics.size() > kMaxMicrophones ? kErrBadPropertySize : kNoError;
}

void Peak::raise(float l, float r)
{
    atomicMax(left, l);
    atomicMax(right, r);
}

void Peak::take(float &l, float &r)
{
    // Reading and clearing are one step per channel, so a peak raised in between is not lost.
    l = left.exchange(0, std::memory_order_relaxed);
    r = right.exchange(0, std::memory_order_relaxed);
}

Plan::Plan(const QVariantList &table) : m_table(table)
{
    m_entries.reserve(std::size_t(table.size()));
    m_primary.reserve(table.size());
    for (const QVariant &v : table) {
        const QVariantMap m = v.toMap();
        Entry e;
        e.bundleId = m.value(QStringLiteral("bundleID")).toString();
        e.solo = m.value(QStringLiteral("solo")).toBool();
        e.monitor = parseBus(m, "input1");
        e.stream = parseBus(m, "input2");
        if (e.bundleId == QLatin1String(kMonitorMaster))
            e.kind = Kind::MonitorMaster;
        else if (e.bundleId == QLatin1String(kStreamMaster))
            e.kind = Kind::StreamMaster;
        else if (isMicBundle(e.bundleId))
            e.kind = Kind::Microphone;
        // The first row of an id is its primary. Repeats stay in the list so that takeLevels
        // answers row by row, but mixBlock skips them, or the input would be added twice.
        e.primary = !m_primary.contains(e.bundleId);
        if (e.primary)
            m_primary.insert(e.bundleId, int(m_entries.size()));
        // A master row without its bus leaves the gain at 1. Solo on a master row has no effect.
        if (e.kind == Kind::MonitorMaster)
            m_monitorMaster = e.monitor.present ? e.monitor.gain() : 1.0f;
        else if (e.kind == Kind::StreamMaster)
            m_streamMaster = e.stream.present ? e.stream.gain() : 1.0f;
        else if (e.solo)
            m_anySolo = true;
        m_entries.push_back(e);
    }
    // Atomics cannot be moved, so the peaks sit in a fixed array with the same indexes as
    // m_entries.
    m_peaks = std::make_unique<Peak[]>(m_entries.size());
}

int Plan::find(const QString &bundleId) const
{
    return m_primary.value(bundleId, -1);
}

float Plan::monitorGain(std::size_t i) const
{
    const Entry &e = m_entries[i];
    // Solo silences the other entries on the monitor bus only; streamGain ignores it.
    return (!m_anySolo || e.solo) ? e.monitor.gain() : 0.0f;
}

float Plan::streamGain(std::size_t i) const
{
    return m_entries[i].stream.gain();
}

QVariantList Plan::takeLevels()
{
    return takeLevels(*this);
}

// Gives one map for each row of this table, with peaks from the plan that was mixed. If that is
// another plan, rows are matched by id.
QVariantList Plan::takeLevels(Plan &mixed)
{
    float ml, mr, sl, sr;
    // Taken once before the loop, because taking clears them.
    mixed.m_busPeaks[0].take(ml, mr);
    mixed.m_busPeaks[1].take(sl, sr);
    QVariantList out;
    out.reserve(qsizetype(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        float l = 0, r = 0;
        if (m_entries[i].kind == Kind::MonitorMaster) {
            l = ml;
            r = mr;
        } else if (m_entries[i].kind == Kind::StreamMaster) {
            l = sl;
            r = sr;
        } else if (&mixed == this) {
            // Within one plan the index is enough. Across plans only primary rows look up their
            // id; a repeat would find the peak already cleared.
            m_peaks[i].take(l, r);
        } else if (m_entries[i].primary) {
            if (const int j = mixed.find(m_entries[i].bundleId); j >= 0)
                mixed.m_peaks[std::size_t(j)].take(l, r);
        }
        QVariantMap m;
        m.insert(QStringLiteral("bundleID"), m_entries[i].bundleId);
        m.insert(QStringLiteral("levelLeft"), double(std::min(l, 1.0f)));
        m.insert(QStringLiteral("levelRight"), double(std::min(r, 1.0f)));
        out.append(m);
    }
    return out;
}

void Plan::takePeaksOf(Plan &older)
{
    float l, r;
    for (std::size_t i = 0; i < older.m_entries.size(); ++i) {
        if (!older.m_entries[i].primary)
            continue;
        older.m_peaks[i].take(l, r);
        // Raised, not stored, so a higher peak already in this plan survives. Peaks of ids no
        // longer in the table are dropped.
        if (const int j = find(older.m_entries[i].bundleId); j >= 0)
            m_peaks[std::size_t(j)].raise(l, r);
    }
    for (int bus = 0; bus < 2; ++bus) {
        older.m_busPeaks[bus].take(l, r);
        m_busPeaks[bus].raise(l, r);
    }
}

void mixBlock(Plan &plan, Inputs &inputs, float *monitor, float *stream, std::uint32_t frames)
{
    // buf has a fixed size, so a longer block is cut, and the outputs are written only up to the
    // cut.
    frames = std::min(frames, kMaxBlockFrames);
    const std::uint32_t n = kChannels * frames;
    float buf[kChannels * kMaxBlockFrames];
    std::fill(monitor, monitor + n, 0.0f);
    std::fill(stream, stream + n, 0.0f);

    const auto &entries = plan.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        if (!e.primary || e.kind == Kind::MonitorMaster || e.kind == Kind::StreamMaster)
            continue;
        // An input with nothing to give adds no sound and leaves its peak alone.
        if (!inputs.fetch(i, e, buf, frames))
            continue;
        float pl = 0, pr = 0;
        for (std::uint32_t j = 0; j < n; j += 2) {
            buf[j] = finiteOrZero(buf[j]);
            buf[j + 1] = finiteOrZero(buf[j + 1]);
            pl = std::max(pl, std::fabs(buf[j]));
            pr = std::max(pr, std::fabs(buf[j + 1]));
        }
        const float gm = plan.monitorGain(i);
        const float gs = plan.streamGain(i);
        // Uses the entry's own monitor gain, not gm, so the meter still moves when another entry's
        // solo silences it. A peak of 0.8 with gains 0.5 and 0.25 shows 0.4.
        const float audible = std::max(e.monitor.gain(), gs);
        plan.entryPeak(i).raise(pl * audible, pr * audible);
        if (gm > 0)
            for (std::uint32_t j = 0; j < n; ++j)
                monitor[j] += buf[j] * gm;
        if (gs > 0)
            for (std::uint32_t j = 0; j < n; ++j)
                stream[j] += buf[j] * gs;
    }
    // Unrouted sound goes to the monitor bus alone and has no entry peak. At gain 0 it is not
    // fetched.
    const float gu = plan.unroutedMonitorGain();
    if (gu > 0 && inputs.fetchUnrouted(buf, frames))
        for (std::uint32_t j = 0; j < n; ++j)
            monitor[j] += finiteOrZero(buf[j]) * gu;

    const float mm = plan.monitorMaster(), sm = plan.streamMaster();
    float mp[2] = {0, 0}, sp[2] = {0, 0};
    // The bus peaks are measured after the master gain. Even samples are left, odd ones right.
    // Sums are not limited here and may pass 1; takeLevels caps only the reported levels.
    for (std::uint32_t j = 0; j < n; ++j) {
        monitor[j] *= mm;
        stream[j] *= sm;
        mp[j & 1] = std::max(mp[j & 1], std::fabs(monitor[j]));
        sp[j & 1] = std::max(sp[j & 1], std::fabs(stream[j]));
    }
    plan.monitorPeak().raise(mp[0], mp[1]);
    plan.streamPeak().raise(sp[0], sp[1]);
}

} // namespace pal::mix
