#pragma once
// A simulated microphone on hidsim: USB identity, HID report framing and the
// firmware's side of the link (heartbeats, identity, attributes, private messages).

#include "SimLinkCodec.h"
#include "hidsim.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <optional>

class SimMicrophone : public QObject
{
    Q_OBJECT
public:
    enum class Model { K7, R40, T90 };

    static constexpr quint16 kK7Vendor = 0x3327;
    static constexpr quint16 kK7Product = 0x9829;
    static constexpr quint16 kK7BootProduct = 0x0820;
    static constexpr quint16 kDravtelVendor = 0x2F05;
    static constexpr quint16 kR40Product = 0x1396;
    static constexpr quint16 kT90Product = 0x1397;

    explicit SimMicrophone(Model model, QObject *parent = nullptr);
    ~SimMicrophone() override;

    static std::optional<Model> modelFromName(const QString &name); // "k7", "r40", "t90"

    Model model() const { return m_model; }
    quint16 vendorId() const;
    quint16 productId() const;
    quint16 usagePage() const;
    std::string path() const { return m_path; }
    // Path of the second interface on the same usage page, when enabled.
    std::string secondPath() const { return m_path + "-if1"; }
    simlink::Address address() const { return m_address; }
    simlink::Address hostAddress() const { return m_host; }
    QString name() const { return m_name; }
    QString serial() const { return m_serial; }
    int versionMajor() const { return m_major; }
    int versionMinor() const { return m_minor; }

    void setPathSuffix(const QString &suffix); // before plugIn, to attach several
    void setAddress(const simlink::Address &a) { m_address = a; }
    void setIdentity(const QString &name, const QString &serial, int major, int minor);
    void setSecondInterface(bool on) { m_secondInterface = on; }
    void setHeartbeatInterval(int ms);
    void setAnswerDelay(int ms) { m_answerDelay = ms; }

    // USB presence.
    void plugIn();
    void unplug();
    bool isPlugged() const { return m_plugged; }
    // When the host wrote the report being handled (steady clock, ns).
    qint64 reportWrittenNs() const { return m_reportWrittenNs; }

    // Faults.
    void setSilent(bool silent); // no heartbeats, no answers, no notifications
    bool isSilent() const { return m_silent; }
    void setIgnored(quint16 msgid, bool ignored); // stop answering one message kind

    // Attribute table.
    QByteArray attribute(quint8 id) const { return m_attributes.value(id); }
    void setAttribute(quint8 id, const QByteArray &value) { m_attributes[id] = value; }
    // A change on the device itself: stored and notified to every subscriber.
    void changeAttribute(quint8 id, const QByteArray &value);
    int subscriberCount() const { return m_subscribers.size(); }
    void resetAttributes();

    // Private messages. A handler installed for an id receives every message with it.
    using PrivateHandler = std::function<void(const simlink::Message &)>;
    void setPrivateHandler(quint16 msgid, PrivateHandler handler);
    // Sends a message from this device to the host; false while the host is unknown,
    // the device is unplugged or silent.
    bool sendPrivate(quint16 msgid, const QByteArray &payload, quint8 type = simlink::Notification);
    bool sendToHost(simlink::Message m);
    void answer(const simlink::Message &request, const QByteArray &payload);
    // Sends the link bytes of one message as a different source (for spoofing tests).
    bool sendRaw(const simlink::Message &m);

    // Output reports that are not link bytes (the boot-loader commands of the K7's
    // firmware). Called on the writing thread, before the link decoder sees the
    // report; returning true consumes it. Taken at plugIn.
    using CommandReportHandler = std::function<bool(const hidsim::Bytes &report)>;
    void setCommandReportHandler(CommandReportHandler handler) { m_commandHandler = std::move(handler); }

    // Automatic gain (K7): attribute 3 set to [1] runs a measurement that sends
    // private message 0x8002 with the level 0 to 30 every levelIntervalMs for
    // measureMs, then stores and notifies the chosen gain as attribute 5.
    // [0] cancels it.
    void setAutoGainTiming(int measureMs, int levelIntervalMs);
    void setAutoGainResult(int gain) { m_autoGainResult = gain; }
    bool isMeasuring() const { return m_autoGainTicker.isActive(); }

    // Everything the host sent to this device, heartbeats left out.
    QList<simlink::Message> received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

signals:
    void messageArrived(const simlink::Message &m);
    void autoGainFinished(int gain);

private:
    struct WriteInbox {
        struct Report {
            std::string path;
            QByteArray bytes;
            qint64 written;
        };
        std::mutex mutex;
        std::vector<Report> reports;
    };
    void onReport(const std::string &path, const QByteArray &report);
    void handle(const simlink::Message &m);
    void handleAttribute(const simlink::Message &m);
    void sendHeartbeat(quint8 type, const simlink::Address &dst);
    void writeLink(const QByteArray &frame);
    void reply(const simlink::Message &request, const QByteArray &payload);
    QByteArray nameAnswer() const;
    QByteArray versionAnswer() const;
    void attributeWritten(quint8 id);
    void autoGainTick();

    Model m_model;
    std::string m_path;
    simlink::Address m_address;
    simlink::Address m_host;
    bool m_hostKnown = false;
    QString m_name;
    QString m_serial;
    int m_major = 0;
    int m_minor = 0;
    bool m_plugged = false;
    qint64 m_reportWrittenNs = 0;
    bool m_silent = false;
    bool m_secondInterface = false;
    int m_answerDelay = 0;
    quint16 m_seq = 0;
    quint16 m_heartbeatSeq = 0;
    QTimer m_heartbeat;
    simlink::Decoder m_decoder;
    QMap<quint8, QByteArray> m_attributes;
    QList<simlink::Address> m_subscribers;
    QSet<quint16> m_ignored;
    QMap<quint16, PrivateHandler> m_private;
    QList<simlink::Message> m_received;
    CommandReportHandler m_commandHandler;
    QTimer m_autoGainTicker;
    int m_autoGainMeasureMs = 12000; // longer than the interface's 10 s countdown
    int m_autoGainElapsed = 0;
    int m_autoGainResult = 18;
};
