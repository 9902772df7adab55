// Test side of the link: an independent frame builder and parser, a
// capturing I/O node, and a clock driver that steps the stack tick by tick.
#pragma once

#include <QByteArray>
#include <QList>

#include "razi.h"

namespace rt {

constexpr CFID kPeer{0x21, 0x05, 0x1396};
constexpr CFID kHost{0x01, 0x01, 0x001C};
constexpr CFID kBroadcast{0, 0, 0};

inline bool same(CFID a, CFID b)
{
    return a.chid == b.chid && a.type == b.type && a.id == b.id;
}

inline QByteArray bytes(std::initializer_list<int> v)
{
    QByteArray b;
    for (int x : v)
        b.append(char(x));
    return b;
}

inline void put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

inline void putAddr(QByteArray &b, CFID a)
{
    b.append(char(a.chid));
    b.append(char(a.type));
    put16(b, a.id);
}

inline uint8_t sum(const QByteArray &b)
{
    uint8_t s = 0;
    for (char c : b)
        s = uint8_t(s + uint8_t(c));
    return s;
}

// A frame as the peer would send it; lenField < 0 uses the payload size.
inline QByteArray frame(uint8_t type, uint16_t seq, CFID src, CFID dst, uint16_t msgid,
                        const QByteArray &payload = {}, int lenField = -1)
{
    QByteArray f;
    f.append(char(0x55));
    f.append(char(0x10 | type));
    put16(f, uint16_t(lenField >= 0 ? lenField : payload.size()));
    put16(f, seq);
    putAddr(f, src);
    putAddr(f, dst);
    put16(f, msgid);
    f.append(payload);
    f.append(char(sum(f)));
    return f;
}

inline QByteArray heartbeatPayload(uint32_t clock, uint16_t limit = 500, uint16_t rate = 0,
                                   uint8_t t4 = 1, uint8_t t5 = 10, uint8_t period = 0x24)
{
    QByteArray p;
    p.append(char(0));
    put16(p, limit);
    p.append(char(0));
    p.append(char(t4));
    p.append(char(t5));
    for (int i = 0; i < 4; ++i)
        p.append(char((clock >> (8 * i)) & 0xFF));
    put16(p, rate);
    p.append(char(period));
    return p;
}

struct Frame {
    uint32_t at = 0;
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t len = 0;
    uint16_t seq = 0;
    CFID src{};
    CFID dst{};
    uint16_t msgid = 0;
    QByteArray payload;
    bool sumOk = false;
    QByteArray raw;
};

inline Frame parse(const QByteArray &raw, uint32_t at = 0)
{
    Frame f;
    f.at = at;
    f.raw = raw;
    if (raw.size() < 17)
        return f;
    auto u = [&](int i) { return uint8_t(raw[i]); };
    f.version = u(1) >> 4;
    f.type = u(1) & 0x0F;
    f.len = uint16_t(u(2) | u(3) << 8);
    f.seq = uint16_t(u(4) | u(5) << 8);
    f.src = CFID{u(6), u(7), uint16_t(u(8) | u(9) << 8)};
    f.dst = CFID{u(10), u(11), uint16_t(u(12) | u(13) << 8)};
    f.msgid = uint16_t(u(14) | u(15) << 8);
    f.payload = raw.mid(16, raw.size() - 17);
    f.sumOk = raw.size() == f.len + 17 && sum(raw.left(raw.size() - 1)) == u(raw.size() - 1);
    return f;
}

struct Login {
    int from;
    int type;
    CFID addr;
    uint32_t at;
};

struct Err {
    int code;
    uint16_t arg;
};

// The stack under test with one capturing I/O node.
struct Link {
    static inline QList<Frame> out;
    static inline QList<Login> logins;
    static inline QList<Err> errors;
    static inline int node = 0;

    static int output(int, int len, unsigned char *data)
    {
        out.append(parse(QByteArray(reinterpret_cast<const char *>(data), len), razi_clock));
        return 1;
    }
    static void onErr(int code, uint16_t arg) { errors.append({code, arg}); }
    static void onLogin(int from, int type, CFID a) { logins.append({from, type, a, razi_clock}); }

    static void start()
    {
        razi_init();
        out.clear();
        logins.clear();
        errors.clear();
        node = razi_io_add(output);
        razi_set_err_cb(onErr);
        razi_set_login_cb(onLogin);
    }

    static int feed(const QByteArray &b)
    {
        return razi_io_in(node, int(b.size()), reinterpret_cast<const uint8_t *>(b.constData()));
    }

    static void step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            razi_run();
            razi_tick(1);
        }
    }

    static void heartbeat(uint16_t limit = 500, uint16_t rate = 0, uint8_t t4 = 1, uint8_t t5 = 10)
    {
        feed(frame(RAZI_TYPE_NOTIFY, 0, kPeer, kBroadcast, 0, heartbeatPayload(razi_clock, limit, rate, t4, t5)));
    }

    // The peer announces itself; the route exists after this and the
    // login request has left. The captures are cleared.
    static void hello(uint16_t limit = 500, uint16_t rate = 0)
    {
        heartbeat(limit, rate);
        step(2);
        out.clear();
        logins.clear();
    }

    // Steps while the peer keeps its route alive with a heartbeat every 1000 ticks.
    static void stepAlive(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (razi_clock % 1000 == 0)
                heartbeat();
            step();
        }
    }

    static QList<Frame> sent(uint16_t msgid)
    {
        QList<Frame> r;
        for (const Frame &f : out)
            if (f.msgid == msgid)
                r.append(f);
        return r;
    }

    // The peer answers a request it received.
    static void answer(const Frame &req, const QByteArray &payload)
    {
        feed(frame(RAZI_TYPE_ANSWER, req.seq, req.dst, req.src, req.msgid, payload));
        step();
    }

    // The peer sends a message of its own to this node.
    static void fromPeer(uint8_t type, uint16_t msgid, const QByteArray &payload, uint16_t seq = 40)
    {
        feed(frame(type, seq, kPeer, kHost, msgid, payload));
        step();
    }
};

} // namespace rt
