#pragma once
// Recording a node of the private PipeWire server with pw-record, and the
// level of a recorded tone. The recording runs until the file holds the
// wanted length of audio (generous time-out), so a slow start of pw-record
// on a loaded machine does not shorten it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace pwrec {

// Samples of channel 0 of a float or 16-bit WAV file.
inline std::vector<float> readWavLeft(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return {};
    int pos = 12, channels = 0, bits = 0, format = 0;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        quint32 size;
        std::memcpy(&size, b.constData() + pos + 4, 4);
        const int body = pos + 8;
        if (id == "fmt ") {
            if (body + 16 > b.size())
                return {};
            quint16 fmt, ch, bps;
            std::memcpy(&fmt, b.constData() + body, 2);
            std::memcpy(&ch, b.constData() + body + 2, 2);
            std::memcpy(&bps, b.constData() + body + 14, 2);
            format = fmt == 0xFFFE ? (bps == 32 ? 3 : 1) : fmt;
            channels = ch;
            bits = bps;
        } else if (id == "data") {
            const int end = (size == 0 || size == 0xFFFFFFFFu || body + qint64(size) > b.size()) ? int(b.size())
                                                                                               : body + int(size);
            std::vector<float> out;
            const int step = channels * bits / 8;
            if (step <= 0)
                return {};
            for (int p = body; p + step <= end; p += step) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, b.constData() + p, 4);
                    out.push_back(v);
                } else if (bits == 16) {
                    qint16 v;
                    std::memcpy(&v, b.constData() + p, 2);
                    out.push_back(float(v) / 32768.0f);
                }
            }
            return out;
        }
        pos = body + int(size) + int(size & 1);
    }
    return {};
}

// Levels in dBFS, as the peak of an equivalent sine, of the 10 ms blocks of
// the last half second (48 kHz); empty when the recording is shorter.
inline std::vector<double> blockLevelsDb(const std::vector<float> &s)
{
    constexpr std::size_t kBlock = 480, kBlocks = 50;
    std::vector<double> out;
    if (s.size() < kBlock * kBlocks)
        return out;
    for (std::size_t b = 0; b < kBlocks; ++b) {
        double sum = 0;
        for (std::size_t i = s.size() - (kBlocks - b) * kBlock, n = 0; n < kBlock; ++i, ++n)
            sum += double(s[i]) * s[i];
        const double rms = std::sqrt(sum / double(kBlock));
        out.push_back(rms > 0 ? 20 * std::log10(rms * std::sqrt(2.0)) : -400);
    }
    return out;
}

// The steady level of a tone: the median block, so that a dropout of a few
// milliseconds on a loaded machine does not move it.
inline double toneLevelDb(const std::vector<float> &s)
{
    std::vector<double> l = blockLevelsDb(s);
    if (l.empty())
        return std::nan("");
    std::nth_element(l.begin(), l.begin() + long(l.size() / 2), l.end());
    return l[l.size() / 2];
}

// The loudest block: what a silence must stay under.
inline double loudestLevelDb(const std::vector<float> &s)
{
    const std::vector<double> l = blockLevelsDb(s);
    return l.empty() ? std::nan("") : *std::max_element(l.begin(), l.end());
}

// Records `seconds` of stereo float at 48 kHz from `target` (a source, or a
// sink's monitor) into `dir`; the samples of channel 0, empty on failure.
inline std::vector<float> record(const QString &dir, const QString &target, bool sinkMonitor = false,
                                 double seconds = 1.5, int timeoutMs = 30000)
{
    static int count = 0;
    ++count;
    const QString file = dir + QStringLiteral("/rec%1.wav").arg(count);
    QFile::remove(file);
    // A node name of its own: other tests may record at the same time.
    const QString props = QStringLiteral("{ node.name = \"velmora-test-rec-%1-%2\"%3 }")
                              .arg(::getpid())
                              .arg(count)
                              .arg(sinkMonitor ? QStringLiteral(" stream.capture.sink = true") : QString());
    const QStringList args {QStringLiteral("--target"), target, QStringLiteral("--rate"), QStringLiteral("48000"),
                            QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--format"),
                            QStringLiteral("f32"), QStringLiteral("-P"), props, file};
    QProcess p;
    p.start(QStringLiteral("pw-record"), args);
    if (!p.waitForStarted(10000))
        return {};
    const qint64 want = 44 + qint64(seconds * 48000) * 8;
    QElapsedTimer t;
    t.start();
    while (QFileInfo(file).size() < want && t.elapsed() < timeoutMs && p.state() == QProcess::Running)
        QThread::msleep(50);
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return readWavLeft(file);
}

inline double recordDb(const QString &dir, const QString &target, bool sinkMonitor = false)
{
    return toneLevelDb(record(dir, target, sinkMonitor));
}

inline double recordLoudestDb(const QString &dir, const QString &target, bool sinkMonitor = false)
{
    return loudestLevelDb(record(dir, target, sinkMonitor));
}

} // namespace pwrec
