// Shared by the fuzz targets: quiet Qt messages (they would dominate the
// time per input) and a reader of the input's bytes.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline void quietQt()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

// Takes bytes from the front of the input; past the end it gives zeros and
// empty arrays.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    size_t left() const { return m_size - m_at; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16() { const uint16_t lo = byte(); return uint16_t(lo | byte() << 8); }
    QByteArray bytes(size_t n)
    {
        n = n < left() ? n : left();
        QByteArray b(reinterpret_cast<const char *>(m_data + m_at), qsizetype(n));
        m_at += n;
        return b;
    }
    QByteArray rest() { return bytes(left()); }
    void skip(size_t n) { m_at += n < left() ? n : left(); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A broken invariant: abort so that libFuzzer keeps the input.
inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace fuzz
