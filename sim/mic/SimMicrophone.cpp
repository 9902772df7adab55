/*
 * Plays the firmware of a USB microphone on the simulated HID bus. A report the host writes is
 * queued from the writing thread to this object's thread, stripped of its framing, decoded into
 * messages and dispatched by message id; answers and notifications are encoded and cut into input
 * reports on the way back. Whether something is sent depends on shared state: plugged in, silent,
 * and whether a host has been heard yet. Path, identity and the second interface are read by
 * plugIn when it registers the device, so they are to be set before it.
 */
#include "SimMicrophone.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <QDateTime>
#include <QPointer>

#include "hidsim.h"

using simlink::Address;
using simlink::Message;

namespace {

constexpr quint16 kHeartbeat = 0;
constexpr quint16 kName = 1;
constexpr quint16 kLogout = 13;
constexpr quint16 kLogin = 14;
constexpr quint16 kVersion = 16;
constexpr quint16 kSerial = 23;
constexpr quint16 kAttrSet = 30;
constexpr quint16 kAttrGet = 31;
constexpr quint16 kAttrSetSeveral = 32;
constexpr quint16 kAttrGetSeveral = 33;
constexpr quint16 kAttrSubscribe = 34;
constexpr quint16 kFactoryReset = 0x8004;
constexpr quint16 kAutoGainLevel = 0x8002;
constexpr quint8 kAutoGainAttr = 3;
constexpr quint8 kGainAttr = 5;
constexpr int kMaxGain = 30;

// With its head a full K7 report comes to 64 bytes, the size of a full Dravtel one.
constexpr int kK7Chunk = 60;     // link bytes per K7 input report, after a 4-byte head
constexpr int kDravtelChunk = 64;
constexpr int kMaxSubscribers = 5;

} // namespace

SimMicrophone::SimMicrophone(Model model, QObject *parent)
    : QObject(parent), m_model(model)
{
    switch (model) {
    case Model::K7:
        m_path = "sim:k7";
        m_address = {0x21, 0x03, 0x0007};
        setIdentity(QStringLiteral("VEXO Rovent K7"), QStringLiteral("K7SIM000001"), 1, 5);
        break;
    case Model::R40:
        m_path = "sim:r40";
        m_address = {0x22, 0x04, 0x0140};
        setIdentity(QStringLiteral("VEXO Dravtel R40"), QStringLiteral("R40SIM00001"), 2, 123);
        break;
    case Model::T90:
        m_path = "sim:t90";
        m_address = {0x23, 0x04, 0x0190};
        setIdentity(QStringLiteral("VEXO Dravtel T90"), QStringLiteral("T90SIM00001"), 3, 7);
        break;
    }
    resetAttributes();
    m_heartbeat.setInterval(1000);
    // The timer keeps running while the device is silent and only the sending is skipped. The
    // empty address goes out as it stands, not through sendToHost, so heartbeats leave before any
    // host is known.
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        if (!m_silent)
            sendHeartbeat(simlink::Notification, Address{});
    });
    m_autoGainTicker.setInterval(200);
    connect(&m_autoGainTicker, &QTimer::timeout, this, &SimMicrophone::autoGainTick);
}

SimMicrophone::~SimMicrophone()
{
    // A device still plugged in leaves the bus with its object, so the bus keeps no entry that
    // nobody serves.
    if (m_plugged) {
        hidsim::removeDevice(m_path);
        if (m_secondInterface)
            hidsim::removeDevice(secondPath());
    }
}

// Case and surrounding spaces do not matter: " R40 " gives Model::R40. An unknown or empty name
// gives nullopt.
std::optional<SimMicrophone::Model> SimMicrophone::modelFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("k7"))
        return Model::K7;
    if (n == QLatin1String("r40"))
        return Model::R40;
    if (n == QLatin1String("t90"))
        return Model::T90;
    return std::nullopt;
}

quint16 SimMicrophone::vendorId() const
{
    return m_model == Model::K7 ? kK7Vendor : kDravtelVendor;
}

quint16 SimMicrophone::productId() const
{
    switch (m_model) {
    case Model::K7: return kK7Product;
    case Model::R40: return kR40Product;
    case Model::T90: return kT90Product;
    }
    return 0;
}

quint16 SimMicrophone::usagePage() const
{
    return m_model == Model::K7 ? 0x0C : 0x8C;
}

// Appends to the current path, so a second call adds to the first. The bus entry is found again by
// this path when reports arrive and when it is removed, hence the call before plugIn.
void SimMicrophone::setPathSuffix(const QString &suffix)
{
    m_path += suffix.toStdString();
}

void SimMicrophone::setIdentity(const QString &name, const QString &serial, int major, int minor)
{
    m_name = name;
    m_serial = serial;
    m_major = major;
    m_minor = minor;
}

void SimMicrophone::setHeartbeatInterval(int ms)
{
    m_heartbeat.setInterval(ms);
}

// Drops the whole table, ids added by the host included, and fills in the model's defaults without
// notifying subscribers. Each default has at least one byte because an empty value counts as a
// missing attribute when it is read.
void SimMicrophone::resetAttributes()
{
    const bool k7 = m_model == Model::K7;
    m_attributes.clear();
    for (quint8 id : {1, 2, 3, 4, 23, 24, 26, 27})
        m_attributes[id] = QByteArray(1, 0);
    m_attributes[5] = QByteArray(1, char(k7 ? 15 : 9));
    m_attributes[6] = QByteArray(1, char(k7 ? 15 : 7));
    m_attributes[7] = QByteArray(1, char(k7 ? 15 : 7));
    m_attributes[14] = QByteArray(1, 1);
    m_attributes[19] = QByteArray(1, 100);
}

void SimMicrophone::plugIn()
{
    if (m_plugged)
        return;
    // Each connection starts with no host, no subscribers and a fresh decoder, so half a frame
    // left from the last one cannot mix with new bytes. Attributes and sequence counters carry
    // over.
    m_plugged = true;
    m_hostKnown = false;
    m_subscribers.clear();
    m_decoder = simlink::Decoder{};
    QPointer<SimMicrophone> self(this);
    // Reports written while the firmware is busy wait for it together: one
    // wake-up of its thread per burst, as a device takes a frame's reports
    // without the host's processor.
    auto inbox = std::make_shared<WriteInbox>();
    auto onWrite = [self, inbox, command = m_commandHandler](const std::string &path, const hidsim::Bytes &report) {
        if (command && command(report))
            return;
        QByteArray bytes(reinterpret_cast<const char *>(report.data()), qsizetype(report.size()));
        // Taken on the writing thread before queueing, so the time is that of the host's write and
        // not of the moment the firmware got round to it.
        const qint64 written = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch()).count();
        bool first = false;
        {
            std::lock_guard lock(inbox->mutex);
            // Only the report that finds the inbox empty posts a wake-up. The wake-up takes the
            // whole inbox under the same lock, so a report arriving after that finds it empty
            // again and posts its own; none is left behind. Three writes before the thread runs
            // make one call that handles three reports.
            first = inbox->reports.empty();
            inbox->reports.push_back({path, bytes, written});
        }
        if (first && self)
            QMetaObject::invokeMethod(self.data(), [self, inbox] {
                std::vector<WriteInbox::Report> reports;
                {
                    // Held just for the swap, so a host thread can go on writing while the batch
                    // is handled.
                    std::lock_guard lock(inbox->mutex);
                    reports.swap(inbox->reports);
                }
                for (const WriteInbox::Report &r : reports) {
                    // Handling an earlier report of the batch may have deleted this object; the
                    // rest is then dropped.
                    if (!self)
                        return;
                    // Set before the report is handled, so that handlers asking reportWrittenNs()
                    // get the time of their own report.
                    self->m_reportWrittenNs = r.written;
                    self->onReport(r.path, r.bytes);
                }
            }, Qt::QueuedConnection);
    };
    hidsim::DeviceSpec spec;
    spec.path = m_path;
    spec.vendorId = vendorId();
    spec.productId = productId();
    spec.usagePage = usagePage();
    spec.usage = 1;
    spec.serial = m_serial.toStdWString();
    spec.product = m_name.toStdWString();
    spec.manufacturer = L"VEXO";
    hidsim::addDevice(spec, onWrite);
    if (m_secondInterface) {
        spec.path = secondPath();
        spec.interfaceNumber = 1;
        hidsim::addDevice(spec, {}); // writes there are not read by the firmware
    }
    m_heartbeat.start();
}

void SimMicrophone::unplug()
{
    if (!m_plugged)
        return;
    // Cleared first: reports still queued are then ignored by onReport, and a delayed answer
    // falling due while unplugged is refused by sendToHost.
    m_plugged = false;
    m_heartbeat.stop();
    m_autoGainTicker.stop();
    hidsim::removeDevice(m_path);
    if (m_secondInterface)
        hidsim::removeDevice(secondPath());
    m_hostKnown = false;
    m_subscribers.clear();
}

void SimMicrophone::setSilent(bool silent)
{
    // Only the change from silent to not silent counts; clearing a silence that was not set sends
    // nothing.
    const bool resumes = m_silent && !silent;
    m_silent = silent;
    // Its link comes back with a heartbeat, so the host knows its route again
    // before anything else it sends.
    if (resumes && m_plugged)
        sendHeartbeat(simlink::Notification, Address{});
}

void SimMicrophone::setIgnored(quint16 msgid, bool ignored)
{
    if (ignored)
        m_ignored.insert(msgid);
    else
        m_ignored.remove(msgid);
}

void SimMicrophone::setPrivateHandler(quint16 msgid, PrivateHandler handler)
{
    if (handler)
        m_private[msgid] = std::move(handler);
    else
        m_private.remove(msgid);
}

// The notification carries id, length and value: gain 18 goes out as 05 01 12 (hex). The length
// has one byte, so a value must stay within 255 bytes. The value is stored even when silence or an
// unplugged device keeps the notifications back.
void SimMicrophone::changeAttribute(quint8 id, const QByteArray &value)
{
    m_attributes[id] = value;
    QByteArray payload;
    payload.append(char(id));
    payload.append(char(value.size()));
    payload.append(value);
    for (const Address &a : std::as_const(m_subscribers)) {
        Message m;
        m.type = simlink::Notification;
        m.dst = a;
        m.msgid = kAttrSubscribe;
        m.payload = payload;
        sendToHost(m);
    }
}

// Leaves the destination empty, which sendToHost fills with the host heard last.
bool SimMicrophone::sendPrivate(quint16 msgid, const QByteArray &payload, quint8 type)
{
    Message m;
    m.type = type;
    m.msgid = msgid;
    m.payload = payload;
    return sendToHost(m);
}

bool SimMicrophone::sendToHost(Message m)
{
    // Only a message without a destination needs a known host; one with its own destination, such
    // as an answer, goes without.
    if (!m_plugged || m_silent || (!m_hostKnown && m.dst == Address{}))
        return false;
    m.src = m_address;
    if (m.dst == Address{})
        m.dst = m_host;
    // An answer keeps the sequence number of its request so the host can match the two. Everything
    // else sent here takes the next number, starting at 1 and wrapping after 65535.
    if (m.type != simlink::Answer)
        m.seq = ++m_seq;
    writeLink(simlink::encode(m));
    return true;
}

// Checks nothing but the plug: source, destination and sequence number go out as given, and
// silence does not hold the message back.
bool SimMicrophone::sendRaw(const Message &m)
{
    if (!m_plugged)
        return false;
    writeLink(simlink::encode(m));
    return true;
}

void SimMicrophone::answer(const Message &request, const QByteArray &payload)
{
    reply(request, payload);
}

void SimMicrophone::reply(const Message &request, const QByteArray &payload)
{
    Message a;
    a.type = simlink::Answer;
    a.seq = request.seq;
    a.dst = request.src;
    a.msgid = request.msgid;
    a.payload = payload;
    // The answer is captured by value since the request may be gone when the timer fires. Silence
    // and the plug are checked at that moment, not when the request came.
    if (m_answerDelay > 0) {
        QTimer::singleShot(m_answerDelay, this, [this, a] { sendToHost(a); });
        return;
    }
    sendToHost(a);
}

// Cuts a frame into reports; the last one is short, not padded. A frame of 130 bytes makes K7
// reports with 60, 60 and 10 link bytes, the count in the second head byte, and Dravtel reports of
// 64, 64 and 2 bytes without a head.
void SimMicrophone::writeLink(const QByteArray &frame)
{
    const bool k7 = m_model == Model::K7;
    const int chunk = k7 ? kK7Chunk : kDravtelChunk;
    for (int at = 0; at < frame.size(); at += chunk) {
        const QByteArray part = frame.mid(at, chunk);
        hidsim::Bytes report;
        if (k7) {
            report = {0x01, std::uint8_t(part.size()), 0x00, 0x00};
        }
        report.insert(report.end(), part.begin(), part.end());
        hidsim::pushInput(m_path, report);
    }
}

// Looks at the plug but not at silence, which is left to the callers.
void SimMicrophone::sendHeartbeat(quint8 type, const Address &dst)
{
    if (!m_plugged)
        return;
    const quint32 clock = quint32(QDateTime::currentMSecsSinceEpoch());
    QByteArray p(13, 0);
    p[0] = 0;                 // state
    // Little-endian: 500 is 0x01F4, so F4 comes first, then 01.
    p[1] = char(500 & 0xFF);  // largest payload accepted
    p[2] = char(500 >> 8);
    p[3] = 0;                 // hops
    p[4] = 1;                 // timing flags
    p[5] = 10;
    for (int i = 0; i < 4; ++i)
        p[6 + i] = char((clock >> (8 * i)) & 0xFF);
    p[10] = 0;                // no rate limit
    p[11] = 0;
    p[12] = 0x24;             // 1024-tick period
    Message m;
    m.type = type;
    // Heartbeats count on their own, apart from m_seq, and one sent as an answer takes its number
    // here too.
    m.seq = ++m_heartbeatSeq;
    m.src = m_address;
    m.dst = dst;
    m.msgid = kHeartbeat;
    m.payload = p;
    writeLink(simlink::encode(m));
}

// Strips the framing of a host report. The head differs from that of input reports: on the K7 it
// is 0x01 and a length, so 01 03 AA BB CC 00 yields AA BB CC and the padding is dropped; on the
// Dravtel models just the first byte goes. Reports for another path are ignored.
void SimMicrophone::onReport(const std::string &path, const QByteArray &report)
{
    if (!m_plugged || path != m_path || report.isEmpty())
        return;
    QByteArray link;
    if (m_model == Model::K7) {
        if (report.size() < 2 || quint8(report[0]) != 0x01)
            return;
        link = report.mid(2, quint8(report[1]));
    } else {
        link = report.mid(1);
    }
    for (const Message &m : m_decoder.feed(link))
        handle(m);
}

// Order matters here: the host is learned first, from messages meant for other devices and during
// silence too. Then foreign messages are dropped, heartbeats dealt with, and the rest recorded
// before it is decided whether to react.
void SimMicrophone::handle(const Message &m)
{
    if (m.src.isHost()) {
        m_host = m.src;
        m_hostKnown = true;
    }
    const bool forMe = m.dst == m_address || m.dst.isBroadcast();
    if (!forMe)
        return;
    if (m.msgid == kHeartbeat) {
        // A heartbeat is answered only when it is a request to this very address; a broadcast one
        // is not. Heartbeats are neither recorded nor signalled.
        if (m.type == simlink::Request && m.dst == m_address && !m_silent)
            sendHeartbeat(simlink::Answer, m.src);
        return;
    }
    // Recorded before the fault checks, so received() also shows what a silent or ignoring device
    // left unanswered.
    m_received.append(m);
    emit messageArrived(m);
    if (m_silent || m_ignored.contains(m.msgid))
        return;

    if (m.msgid >= 0x8000) {
        // Private messages of every type get here, while the standard ones below must be requests.
        // An installed handler takes the place of the built-in factory reset, which itself sends
        // no answer.
        if (auto it = m_private.constFind(m.msgid); it != m_private.constEnd()) {
            it.value()(m);
        } else if (m.msgid == kFactoryReset && m_model == Model::K7 && !m.payload.isEmpty()
                   && m.payload[0] == 1) {
            resetAttributes();
        }
        return;
    }
    if (m.type != simlink::Request)
        return;

    switch (m.msgid) {
    case kLogin:
        if (m.payload.size() >= 4)
            reply(m, QByteArray(1, 0));
        break;
    case kLogout:
        break;
    case kName:
        reply(m, nameAnswer());
        break;
    case kSerial:
        if (m.payload.isEmpty())
            break;
        // A first byte of 1 stores the rest as the new serial; other values only read. Both answer
        // with the current serial, cut to 63 bytes so that it fits 64 with the status byte.
        if (m.payload[0] == 1)
            m_serial = QString::fromUtf8(m.payload.mid(1));
        reply(m, QByteArray(1, 0) + m_serial.toUtf8().left(63));
        break;
    case kVersion:
        reply(m, versionAnswer());
        break;
    case kAttrSet:
    case kAttrGet:
    case kAttrSetSeveral:
    case kAttrGetSeveral:
    case kAttrSubscribe:
        handleAttribute(m);
        break;
    default:
        break;
    }
}

// Serves the attribute table. Answers start with a status byte, 0 for success and 1 for failure; a
// request without payload gets none.
void SimMicrophone::handleAttribute(const Message &m)
{
    const QByteArray &p = m.payload;
    if (p.isEmpty())
        return;
    switch (m.msgid) {
    case kAttrSet: {
        const quint8 id = quint8(p[0]);
        if (p.size() < 2) {
            reply(m, QByteArray{"\x01", 1} + char(id));
            break;
        }
        // The payload is id, length, value. A length beyond the payload's end stores just the
        // bytes present. Subscribers are not told of writes by the host.
        m_attributes[id] = p.mid(2, quint8(p[1]));
        reply(m, QByteArray(1, 0) + char(id));
        attributeWritten(id);
        break;
    }
    case kAttrGet: {
        const quint8 id = quint8(p[0]);
        const QByteArray v = m_attributes.value(id);
        QByteArray a;
        // An absent attribute and an empty one look the same: status 1, the id and length 0.
        a.append(char(v.isEmpty() ? 1 : 0));
        a.append(char(id));
        a.append(char(v.size()));
        a.append(v);
        reply(m, a);
        break;
    }
    case kAttrSetSeveral: {
        int at = 0;
        // Records follow each other without a gap: in 05 01 12 06 01 07 they start at 0 and 3. One
        // that is cut short ends the loop, and those before it stay stored.
        while (at + 2 <= p.size()) {
            const quint8 id = quint8(p[at]);
            const int n = quint8(p[at + 1]);
            if (at + 2 + n > p.size())
                break;
            m_attributes[id] = p.mid(at + 2, n);
            at += 2 + n;
            attributeWritten(id);
        }
        reply(m, QByteArray(1, 0));
        break;
    }
    case kAttrGetSeveral: {
        QList<quint8> ids;
        const int count = quint8(p[0]);
        // A count of 0 asks for the whole table, which comes in ascending id order. Otherwise the
        // ids are read up to the count or the end of the payload, whichever comes first.
        if (count == 0) {
            for (auto it = m_attributes.cbegin(); it != m_attributes.cend(); ++it)
                ids.append(it.key());
        } else {
            for (int i = 1; i <= count && i < p.size(); ++i)
                ids.append(quint8(p[i]));
        }
        QByteArray records;
        for (quint8 id : ids) {
            const QByteArray v = m_attributes.value(id);
            // Missing attributes are left out; the status is 1 only when no record remains.
            if (v.isEmpty())
                continue;
            records.append(char(id));
            records.append(char(v.size()));
            records.append(v);
        }
        reply(m, QByteArray(1, char(records.isEmpty() ? 1 : 0)) + records);
        break;
    }
    case kAttrSubscribe: {
        const quint8 mode = quint8(p[0]);
        if (mode == 0) {
            // An address is entered once, so a repeated subscription does not double the
            // notifications. When the list is full the address is not added; the answer is 0 in
            // either case.
            if (!m_subscribers.contains(m.src) && m_subscribers.size() < kMaxSubscribers)
                m_subscribers.append(m.src);
        } else if (mode == 255) {
            m_subscribers.removeAll(m.src);
        }
        reply(m, QByteArray(1, 0));
        break;
    }
    default:
        break;
    }
}

// A fixed 22 bytes: status, length, name. The length counts a closing zero, so "VEXO Rovent K7"
// with 14 characters gives 15. The cut at 19 bytes keeps that zero inside the array.
QByteArray SimMicrophone::nameAnswer() const
{
    const QByteArray name = m_name.toUtf8().left(19);
    QByteArray a(22, 0);
    a[0] = 0;
    a[1] = char(name.size() + 1);
    for (int i = 0; i < name.size(); ++i)
        a[2 + i] = name[i];
    return a;
}

// The version stands in the answer twice, at 9 and 10 and again in the entry at 19 and 20. It is
// read anew for each request, so a change by setIdentity shows in the next answer.
QByteArray SimMicrophone::versionAnswer() const
{
    QByteArray a(21, 0);
    a[0] = 0;
    a[1] = 1;   // u32 1
    a[5] = 28;  // u32 28
    a[9] = char(m_major & 0xFF);
    a[10] = char(m_minor & 0xFF);
    a[11] = 123; // u32 123: an entry is set
    a[15] = 1;
    a[16] = 0;
    a[17] = 1;  // one entry
    a[18] = 1;
    a[19] = char(m_major & 0xFF);
    a[20] = char(m_minor & 0xFF);
    return a;
}

void SimMicrophone::setAutoGainTiming(int measureMs, int levelIntervalMs)
{
    m_autoGainMeasureMs = measureMs;
    // At least 1 ms, because autoGainTick divides by the interval.
    m_autoGainTicker.setInterval(qMax(1, levelIntervalMs));
}

// Called after writes by the host only; setAttribute and changeAttribute do not start or stop a
// measurement.
void SimMicrophone::attributeWritten(quint8 id)
{
    if (id != kAutoGainAttr || m_model != Model::K7)
        return;
    const QByteArray v = m_attributes.value(id);
    if (!v.isEmpty() && v[0] == 1) {
        m_autoGainElapsed = 0; // a new start restarts a running measurement
        m_autoGainTicker.start();
    } else {
        m_autoGainTicker.stop();
    }
}

void SimMicrophone::autoGainTick()
{
    // Counts nominal intervals, not the clock. With 200 ms and 12000 ms the first 59 ticks send a
    // level and the 60th ends the measurement.
    m_autoGainElapsed += m_autoGainTicker.interval();
    if (m_autoGainElapsed < m_autoGainMeasureMs) {
        // A speaking voice: the level swings between 6 and 24.
        const int step = m_autoGainElapsed / m_autoGainTicker.interval();
        // The first tick has step 1 and sends 12; the tenth wraps round to 6.
        static constexpr int kLevels[] = {6, 12, 18, 24, 20, 14, 9, 16, 22, 11};
        sendPrivate(kAutoGainLevel, QByteArray(1, char(kLevels[step % 10])));
        return;
    }
    m_autoGainTicker.stop();
    // Kept within the gain range: a set result of 40 is stored as 30.
    const int gain = qBound(0, m_autoGainResult, kMaxGain);
    // The measurement is over: attribute 3 falls back without a notification,
    // so the interface keeps showing the result.
    m_attributes[kAutoGainAttr] = QByteArray(1, 0);
    // Stores and notifies the gain before the signal, so a receiver finds attribute 5 up to date
    // and the measurement stopped.
    changeAttribute(kGainAttr, QByteArray(1, char(gain)));
    emit autoGainFinished(gain);
}
