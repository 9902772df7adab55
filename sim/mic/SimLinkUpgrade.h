#pragma once
// The R40/T90 firmware's side of the upgrade over the link (private message
// 0x8006): answers the start command, asks for the image range by range,
// checks each answer against the image it expects and reports a result.

#include "SimMicrophone.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <cstdint>

class SimLinkUpgrade : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        Refuse,          // answers the start command with refuseResult
        Silent,          // never answers the start command
        OutOfRange,      // first request starts at the end of the file
        ShortRequest,    // first request carries only 6 data bytes
        UnplugMidTransfer, // leaves the bus after unplugAfter answers (0: right after accepting the
                           // request; -1: as the request arrives, unanswered and unacknowledged)
    };

    struct Range {
        uint32_t address;
        uint16_t count;
    };
    // Times on the steady clock (ns) of one range: its request leaving the
    // firmware, the host writing the answer's last report, the firmware
    // taking the answer.
    struct Timing {
        qint64 requested = 0;
        qint64 written = 0;
        qint64 answered = 0;
    };

    // image: the whole firmware file as the host should serve it (header included).
    SimLinkUpgrade(SimMicrophone *mic, const QByteArray &image, QObject *parent = nullptr);
    // Without a known image the firmware reads the image's descriptor first
    // (kDescriptorSize bytes at device address 0: "VXFW", body length u32,
    // CRC-16 of the body u16, version major and minor, four zero bytes), then
    // the body, and ends with 0 when the CRC matches, 1 when the version is
    // not above the microphone's and 2 otherwise. After a success the
    // microphone reports the new version.
    explicit SimLinkUpgrade(SimMicrophone *mic, QObject *parent = nullptr);
    static constexpr int kDescriptorSize = 16;
    static constexpr uint32_t kMaxBody = 0x400000;
    // A firmware file as the descriptor mode takes it: 32 header bytes the
    // host keeps, the descriptor, the body.
    static QByteArray makeImage(const QByteArray &body, int major, int minor);
    ~SimLinkUpgrade() override;

    void setChunk(int bytes) { m_chunk = bytes; }
    void setFault(Fault f) { m_fault = f; }
    void setRefuseResult(int r) { m_refuseResult = r; }
    void setUnplugAfter(int answers) { m_unplugAfter = answers; }
    // Result byte of the closing 0x82; -1 (default): 0 when every range matched, else 2.
    void setFinalResult(int r) { m_finalResult = r; }
    void setPacing(int ms) { m_pacingMs = ms; }
    // After accepting the start command the firmware erases its flash for
    // this long, silent on the link (no heartbeats, no answers), before it
    // asks for the first range; its route on the host may age out meanwhile.
    void setEraseMs(int ms) { m_eraseMs = ms; }
    // While held the firmware asks for no range; released, it asks for the
    // one it was about to.
    void setHeld(bool held);
    // Once it has asked for range `range` (0 the first) the firmware writes
    // its flash for ms and reads nothing meanwhile: the host's answer, and
    // the copies its link resends when no acknowledgement comes, wait unread.
    void setBusyAt(int range, int ms)
    {
        m_busyRange = range;
        m_busyMs = ms;
    }

    QList<Range> requested() const { return m_requested; }
    QByteArray received() const { return m_received; }  // image bytes served, in request order
    QList<Timing> timings() const { return m_timings; } // per range, in request order
    int startCommands() const { return m_starts; }
    int badPackets() const { return m_badPackets; }    // wrong start bytes, CRC or echo
    // Copies of the packet taken last (same link sequence number and bytes),
    // as the host's link resends them when an acknowledgement came late:
    // acknowledged again, otherwise ignored.
    int duplicates() const { return m_duplicates; }
    int mismatches() const { return m_mismatches; }    // served bytes that differ from the image
    bool finished() const { return m_finished; }

    static uint16_t crc(const QByteArray &bytes);
    static QByteArray packet(uint8_t command, const QByteArray &data);

signals:
    void done(int result);

private:
    void onMessage(const simlink::Message &m);
    void send(uint8_t command, const QByteArray &data);
    void requestNext();
    void finish();
    uint32_t total() const;
    int descriptorResult() const;

    SimMicrophone *m_mic;
    QByteArray m_image;
    int m_chunk = 128;
    Fault m_fault = Fault::None;
    int m_refuseResult = 1;
    int m_unplugAfter = 1;
    int m_finalResult = -1;
    int m_pacingMs = 0;
    int m_eraseMs = 0;
    bool m_held = false;
    int m_busyRange = -1;
    int m_busyMs = 0;
    bool m_busy = false;
    QList<simlink::Message> m_unread;
    bool m_heldRequest = false;
    uint32_t m_next = 0;
    Range m_pending{0, 0};
    bool m_waiting = false;
    QList<Range> m_requested;
    QList<Timing> m_timings;
    QByteArray m_received;
    int m_starts = 0;
    int m_badPackets = 0;
    int m_duplicates = 0;
    bool m_tookPacket = false;
    quint16 m_lastSeq = 0;
    QByteArray m_lastPacket;
    int m_mismatches = 0;
    int m_answers = 0;
    bool m_finished = false;
    bool m_descriptorMode = false;
    uint32_t m_described = 0; // device bytes named by the descriptor; 0 until read
    bool m_badDescriptor = false;
};
