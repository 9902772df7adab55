// The microphone ring's reader and its three parts: the writer's clock, the
// backlog control and the resampler, each on its own; then the reader on a
// real region written as the application writes it, stepped through
// simulated time over writer and reader quanta and graph rates.
#include "BacklogControl.h"
#include "ShmRingReader.h"
#include "ShmWriter.h"
#include "SincResampler.h"
#include "WriterClock.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <unistd.h>
#include <vector>

using namespace pal;

namespace {

std::string uniqueBundle(const char *base)
{
    static int n = 0;
    return std::string("%0%") + base + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// A region made by the application's writer, written block by block with
// the time of a simulated clock as the block's stamp.
class SimWriter
{
public:
    explicit SimWriter(const std::string &bundle)
    {
        m_ok = m_w.open(DraxelDeriveShmName(bundle), 2, kShmCapacity);
        m_name = privateRegionName(regionPrefix(), bundle);
    }
    bool ok() const { return m_ok; }
    const std::string &readerName() const { return m_name; }
    // `frames` frames of value(k) for frame k of the stream, stamped `nowNs`.
    template<typename F>
    void write(std::uint32_t frames, std::uint64_t nowNs, F value)
    {
        std::uint32_t c = std::atomic_ref<std::uint32_t>(m_w.header->writeCounter).load();
        for (std::uint32_t i = 0; i < frames; ++i, ++m_frames) {
            const float v = value(m_frames);
            m_w.ring[c & m_w.mask] = v;
            m_w.ring[(c + 1) & m_w.mask] = v;
            c += 2;
        }
        std::atomic_ref<std::uint32_t>(m_w.header->reserved).store(shmWriteTime(nowNs), std::memory_order_release);
        std::atomic_ref<std::uint32_t>(m_w.header->writeCounter).store(c, std::memory_order_release);
    }
    std::uint64_t frames() const { return m_frames; }

private:
    ShmWriter m_w;
    std::string m_name;
    bool m_ok = false;
    std::uint64_t m_frames = 0;
};

// Frames at 48 kHz that a graph at `rate` hands on per cycle of `quantum`,
// the fraction carried from cycle to cycle as a resampler does.
struct CycleFrames
{
    double carry = 0;
    std::uint32_t next(int quantum, int rate)
    {
        carry += double(quantum) * 48000.0 / rate;
        const auto n = std::uint32_t(carry);
        carry -= n;
        return n;
    }
};

std::uint64_t ns(double seconds)
{
    return std::uint64_t(std::llround(seconds * 1e9));
}

} // namespace

class TestRingReader : public QObject
{
    Q_OBJECT
private slots:
    void writerClockFindsThePhaseOfTheBlocks_data();
    void writerClockFindsThePhaseOfTheBlocks();
    void backlogControlSteersAndTrims();
    void backlogControlMarginDecaysWithinSeconds();
    void resamplerInterpolatesAndStopsAtTheWriter();
    void restartDropsWhatWasLeft();
    void anyQuantumAnyRate_data();
    void anyQuantumAnyRate();
    void latencyReturnsAfterAStall_data();
    void latencyReturnsAfterAStall();
};

void TestRingReader::writerClockFindsThePhaseOfTheBlocks_data()
{
    QTest::addColumn<int>("block");     // writer's frames per block
    QTest::addColumn<int>("read");      // reader's frames per read
    QTest::addColumn<int>("jitterUs");  // the writer's scheduling jitter
    QTest::newRow("512 read by 256") << 512 << 256 << 300;
    QTest::newRow("256 read by 1024") << 256 << 1024 << 200;
    QTest::newRow("8917 read by 64") << 8917 << 64 << 2000;
}

void TestRingReader::writerClockFindsThePhaseOfTheBlocks()
{
    QFETCH(int, block);
    QFETCH(int, read);
    QFETCH(int, jitterUs);
    ring::WriterClock clock;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(0, jitterUs);
    std::uint32_t counter = 0, stamp = 0;
    double nextWrite = 0.001, t = 0.0;
    double pending = jitter(random) * 1e-6;   // the next block's scheduling delay
    double worst = 0;
    bool lateSeen = false;
    // Ten seconds; the block due at 6 s comes late by two and a half of the
    // steps the reads see.
    const double lateFrom = 6.0, lateTo = 6.0 + 2.5 * std::max(block, read) / 48000.0;
    // The reader's bound for the lag: its largest step, a catch-up of two.
    const auto bound = std::uint32_t(2 * std::max(block, read));
    for (; t < 10.0; t += read / 48000.0) {
        while (nextWrite + pending <= t) {
            if (nextWrite >= lateFrom && nextWrite < lateTo && t < lateTo)
                break;
            counter += 2 * std::uint32_t(block);
            stamp = shmWriteTime(ns(nextWrite + pending));
            nextWrite += block / 48000.0;
            pending = jitter(random) * 1e-6;
        }
        const ring::WriterClock::Reading r = clock.observe(stamp, stamp, counter, ns(t), bound, std::uint32_t(read), false);
        QVERIFY(r.lag >= 0 && r.lag <= bound);
        if (t > 1.0 && t < lateFrom)
            worst = std::max(worst, r.lag);
        if (t > lateFrom && t < lateTo)
            lateSeen = lateSeen || r.late;
        else if (t > 1.0 && t < lateFrom)
            QVERIFY2(!r.late, qPrintable(QStringLiteral("late at %1 s").arg(t)));
    }
    // The step between the stamps seen is the writer's block (or the reads'
    // distance, when several blocks come between two reads), whatever the
    // jitter; the phase at most the block.
    const double seenStep = std::max(block, read);
    QVERIFY2(std::fabs(clock.stepFrames() - seenStep) < seenStep * 0.03, qPrintable(QString::number(clock.stepFrames())));
    QVERIFY2(worst <= seenStep * 1.03 && worst > block - read - 48.0 * jitterUs / 1000 - 2,
             qPrintable(QString::number(worst)));
    QVERIFY2(clock.lagPeak() <= seenStep * 1.03, qPrintable(QString::number(clock.lagPeak())));
    QVERIFY(lateSeen);
}

void TestRingReader::backlogControlSteersAndTrims()
{
    ring::BacklogControl control(64);
    // The first window goes straight to the target: lag floor 100, margin 64.
    std::uint32_t skip = 0;
    for (int i = 0; i < 8 && !skip; ++i) {
        control.note(700);
        skip = control.served(256, 256, 100);
    }
    QCOMPARE(skip, 700u - 164u);
    QCOMPARE(control.trims(), 0ull);
    // A small excess is slewed (the reader takes more than it gives) ...
    for (int i = 0; i < 47 * 10; ++i) {
        control.note(164 + 80);
        QCOMPARE(control.served(256, 256, 100), 0u);
    }
    QVERIFY2(control.ratio() > 1.0, qPrintable(QString::number(control.ratio(), 'g', 10)));
    // ... a standing one is skipped at once, and counted.
    skip = 0;
    for (int i = 0; i < 47 && !skip; ++i) {
        control.note(164 + 1000);
        skip = control.served(256, 256, 100);
    }
    QCOMPARE(skip, 1000u);
    QCOMPARE(control.trims(), 1ull);
    // Too little: the ratio falls below 1 (the reader waits for the writer).
    for (int i = 0; i < 47 * 10; ++i) {
        control.note(164 - 60);
        control.served(256, 256, 100);
    }
    QVERIFY2(control.ratio() < 1.0, qPrintable(QString::number(control.ratio(), 'g', 10)));
}

void TestRingReader::backlogControlMarginDecaysWithinSeconds()
{
    ring::BacklogControl control(64);
    control.underrun(1000);
    QCOMPARE(control.margin(), 1064.0);
    double t = 0, halfAt = -1, baseAt = -1;
    while (t < 60 && baseAt < 0) {
        control.note(control.margin() + 100);
        control.served(256, 256, 100);
        t += 256 / 48000.0;
        if (halfAt < 0 && control.margin() <= 64 + 500)
            halfAt = t;
        if (control.margin() == 64)
            baseAt = t;
    }
    // Gone within seconds, not the minute a slow linear decay takes.
    QVERIFY2(halfAt > 0 && halfAt < 5, qPrintable(QString::number(halfAt)));
    QVERIFY2(baseAt > 0 && baseAt < 40, qPrintable(QString::number(baseAt)));
    control.underrun(1e9);
    QCOMPARE(control.margin(), double(ring::BacklogControl::kMaxMarginFrames));
}

void TestRingReader::resamplerInterpolatesAndStopsAtTheWriter()
{
    ring::SincResampler::prepare();
    constexpr std::uint32_t kSamples = 8192;
    std::vector<float> ringData(kSamples);
    const double w = 2 * std::numbers::pi * 1000.0 / 48000.0;
    for (std::uint32_t k = 0; k < kSamples / 2; ++k) {
        ringData[2 * k] = float(0.5 * std::sin(w * k));
        ringData[2 * k + 1] = float(-0.5 * std::sin(w * k));
    }
    struct Row
    {
        double frac, ratio;
    };
    for (const Row row : {Row {0.0, 1.0}, Row {0.5, 1.0}, Row {0.25, 1.0007}, Row {0.0, 0.9993}}) {
        std::uint32_t index = 2 * 100;
        double frac = row.frac;
        std::vector<float> out(2 * 1000);
        const std::uint32_t made =
            ring::SincResampler::run(ringData.data(), kSamples - 1, kSamples, index, frac, row.ratio, out.data(), 1000);
        QCOMPARE(made, 1000u);
        double worst = 0;
        for (std::uint32_t n = 0; n < made; ++n) {
            const double pos = 100 + row.frac + n * row.ratio;
            worst = std::max({worst, std::fabs(out[2 * n] - 0.5 * std::sin(w * pos)),
                              std::fabs(out[2 * n + 1] + 0.5 * std::sin(w * pos))});
        }
        QVERIFY2(worst < 2e-3, qPrintable(QStringLiteral("frac %1 ratio %2: %3").arg(row.frac).arg(row.ratio).arg(worst)));
        // The position moved by what was made.
        QVERIFY(std::fabs((index / 2 + frac) - (100 + row.frac + 1000 * row.ratio)) < 1e-6);
    }

    // The writer's counter is a wall: fewer frames, nothing read past it
    // (there the ring holds a huge value); a sample that is not finite is
    // taken as 0.
    ringData[2 * 205] = std::numeric_limits<float>::quiet_NaN();
    const std::uint32_t end = 2 * 260;
    std::fill(ringData.begin() + end, ringData.end(), 1e6f);
    std::uint32_t index = 2 * 200;
    double frac = 0.5;
    std::vector<float> out(2 * 100);
    const std::uint32_t made = ring::SincResampler::run(ringData.data(), kSamples - 1, end, index, frac, 1.0001, out.data(), 100);
    QVERIFY2(made > 40 && made < 60, qPrintable(QString::number(made)));
    for (std::uint32_t j = 0; j < 2 * made; ++j)
        QVERIFY2(std::isfinite(out[j]) && std::fabs(out[j]) < 1, qPrintable(QString::number(out[j])));
}

void TestRingReader::restartDropsWhatWasLeft()
{
    SimWriter writer(uniqueBundle("restart"));
    QVERIFY(writer.ok());
    ShmRingReader reader(writer.readerName(), 64);
    QVERIFY(reader.attach());
    std::vector<float> out(2 * 256);
    double t = 0;
    auto cycle = [&](float value) {
        t += 256 / 48000.0;
        writer.write(256, ns(t), [&](std::uint64_t) { return value; });
        return reader.read(out.data(), 256, ns(t));
    };
    for (int i = 0; i < 200; ++i)
        cycle(0.9f);
    QCOMPARE(out[0], 0.9f);
    // Sound from before a pause is left unread, then the graph resumes.
    writer.write(2048, ns(t), [](std::uint64_t) { return 0.9f; });
    t += 5;
    reader.restart();
    std::uint32_t fresh = 0;
    for (int i = 0; i < 20; ++i) {
        fresh += cycle(0.3f);
        for (float v : out)
            QVERIFY2(v == 0.0f || std::fabs(v - 0.3f) < 1e-3, qPrintable(QString::number(v)));
    }
    QVERIFY(fresh > 0);
}

void TestRingReader::anyQuantumAnyRate_data()
{
    QTest::addColumn<int>("writerRate");
    QTest::addColumn<int>("writerQuantum");
    QTest::addColumn<int>("readerRate");
    QTest::addColumn<int>("readerQuantum");
    for (int wr : {44100, 48000, 96000})
        for (int wq : {64, 1024, 8192})
            for (int rr : {44100, 48000, 96000})
                for (int rq : {64, 1024, 8192})
                    QTest::addRow("writer %d/%d, reader %d/%d", wq, wr, rq, rr) << wr << wq << rr << rq;
}

// The writer (the application's capture) hands on a block per cycle of its
// graph, the reader (the driver) takes 256-frame blocks until its cycle is
// filled, each on its own clock (the writer's 50 ppm fast). After a start,
// then a jump of the reader's quantum, then one of the writer's (to the other
// end of the range, 1024 going up), each phase must settle without silence,
// and a jump may cost at most one cycle (the longer of the two) of silence,
// give or take the reader's blocks.
void TestRingReader::anyQuantumAnyRate()
{
    QFETCH(int, writerRate);
    QFETCH(int, writerQuantum);
    QFETCH(int, readerRate);
    QFETCH(int, readerQuantum);
    SimWriter writer(uniqueBundle("q"));
    QVERIFY(writer.ok());
    ShmRingReader reader(writer.readerName());
    QVERIFY(reader.attach());

    constexpr double kPpm = 50e-6;
    constexpr std::uint32_t kBlock = 256;
    const double w = 2 * std::numbers::pi * 440.0 / 48000.0;
    auto value = [&](std::uint64_t k) { return float(0.5 + 0.2 * std::sin(w * double(k))); };
    // A cycle delivers what the writer's graph captured over it: a new
    // quantum takes effect from the cycle after the one under way.
    int wq = writerQuantum, rq = readerQuantum, wCycle = writerQuantum;
    CycleFrames wFrames, rFrames;
    double nextWrite = 0.0013, nextRead = 0.0029, t = 0;
    std::uint32_t fifo = 0;
    std::vector<float> out(2 * kBlock);

    struct Phase
    {
        double start = 0;
        std::uint64_t silent = 0, silentLate = 0;
        double settled = 0;
    };
    auto runPhase = [&](double seconds, double settleAfter) {
        Phase p;
        p.start = t;
        const double end = t + seconds;
        p.settled = t + settleAfter;
        while (t < end) {
            if (nextWrite <= nextRead) {
                t = nextWrite;
                writer.write(wFrames.next(wCycle, writerRate), ns(t), value);
                wCycle = wq;
                nextWrite += double(wCycle) / writerRate / (1 + kPpm);
                continue;
            }
            t = nextRead;
            const std::uint32_t need = rFrames.next(rq, readerRate);
            while (fifo < need) {
                reader.read(out.data(), kBlock, ns(t));
                std::uint32_t zeros = 0;
                for (std::uint32_t j = 0; j < kBlock; ++j)
                    zeros += std::fabs(out[2 * j]) < 1e-3f;
                p.silent += zeros;
                if (t >= p.settled)
                    p.silentLate += zeros;
                fifo += kBlock;
            }
            fifo -= need;
            nextRead += double(rq) / readerRate;
        }
        return p;
    };
    auto cycle48 = [](int q, int rate) { return std::uint32_t(std::ceil(double(q) * 48000.0 / rate)); };
    auto other = [](int q) { return q == 8192 ? 64 : 8192; };

    QString seen;
    // Two graphs of long cycles at different rates show every phase of the
    // writer's blocks only over their beat (about 2 s): the start is given
    // that long to learn it, and so is every jump.
    const Phase start = runPhase(5.0, 3.0);
    seen += QStringLiteral("start: %1 silent frames, %2 after settling; ").arg(start.silent).arg(start.silentLate);

    const int oldRq = rq;
    rq = other(rq);
    const Phase readerJump = runPhase(5.0, 3.0);
    const std::uint32_t readerBound = std::max({cycle48(rq, readerRate), cycle48(oldRq, readerRate),
                                                cycle48(wq, writerRate)}) + 2 * kBlock;
    seen += QStringLiteral("reader %1 -> %2: %3 silent (bound %4), %5 after settling; ")
                .arg(oldRq).arg(rq).arg(readerJump.silent).arg(readerBound).arg(readerJump.silentLate);

    const int oldWq = wq;
    wq = other(wq);
    const Phase writerJump = runPhase(5.0, 3.0);
    const std::uint32_t writerBound = std::max({cycle48(wq, writerRate), cycle48(oldWq, writerRate),
                                                cycle48(rq, readerRate)}) + 2 * kBlock;
    seen += QStringLiteral("writer %1 -> %2: %3 silent (bound %4), %5 after settling; %6 underruns, %7 overruns")
                .arg(oldWq).arg(wq).arg(writerJump.silent).arg(writerBound).arg(writerJump.silentLate)
                .arg(reader.underruns()).arg(reader.overruns());

    QVERIFY2(start.silentLate == 0, qPrintable(seen));
    QVERIFY2(readerJump.silent <= readerBound && readerJump.silentLate == 0, qPrintable(seen));
    QVERIFY2(writerJump.silent <= writerBound && writerJump.silentLate == 0, qPrintable(seen));
    QCOMPARE(reader.overruns(), 0ull);
}

void TestRingReader::latencyReturnsAfterAStall_data()
{
    QTest::addColumn<int>("writerHeld");   // cycles the writer is held, then catches up
    QTest::addColumn<bool>("oneWrite");    // the catch-up as one block
    QTest::addColumn<int>("readerHeld");   // cycles the reader is held, then catches up
    QTest::addColumn<double>("ppm");       // the writer's clock ahead of the reader's
    QTest::newRow("machine held 1.5 cycles") << 1 << false << 1 << 0.0;
    QTest::newRow("machine held 3.5 cycles, drifting") << 3 << false << 3 << 40.0;
    QTest::newRow("writer held, one catch-up block") << 1 << true << 0 << 0.0;
    QTest::newRow("reader held") << 0 << false << 1 << 0.0;
    QTest::newRow("writer held, reader held after") << 1 << false << 2 << -40.0;
}

// A writer of 512-frame blocks and a reader of 512-frame cycles in two
// blocks, the reads just before the writes (the writer's lag a whole
// block). At 10 s the machine holds them past their cycles, then each
// catches up; whatever that costs in silence, the latency (the reader's
// backlog at the same phase of its cycle) is back within seconds of the
// reader's clock to where the same run without the stall has it, and stays.
void TestRingReader::latencyReturnsAfterAStall()
{
    QFETCH(int, writerHeld);
    QFETCH(bool, oneWrite);
    QFETCH(int, readerHeld);
    QFETCH(double, ppm);
    constexpr std::uint32_t kQuantum = 512, kBlock = 256;
    constexpr double kCycle = kQuantum / 48000.0;
    constexpr double kStallAt = 10.0, kBackBy = kStallAt + 5.0, kEnd = 40.0;
    auto value = [](std::uint64_t k) { return float(0.5 + 0.2 * std::sin(0.05 * double(k))); };
    const double writerCycle = kCycle / (1 + ppm * 1e-6);

    struct Run
    {
        std::vector<double> backlog;   // per reader cycle, NaN while held
        std::uint64_t underruns = 0, overruns = 0, trims = 0;
    };
    auto run = [&](bool stall) {
        Run r;
        SimWriter writer(uniqueBundle("stall"));
        ShmRingReader reader(writer.readerName());
        if (!writer.ok() || !reader.attach())
            return r;
        std::vector<float> out(2 * kBlock);
        double nextWrite = 0.001, nextRead = 0.001 + kCycle - 0.0003;
        bool writerStalled = !stall || writerHeld == 0, readerStalled = !stall || readerHeld == 0;
        while (nextRead < kEnd) {
            if (nextWrite <= nextRead) {
                if (!writerStalled && nextWrite >= kStallAt) {
                    // Held: the blocks due meanwhile come at once afterwards.
                    writerStalled = true;
                    const double t = nextWrite + (writerHeld + 0.5) * writerCycle;
                    if (oneWrite)
                        writer.write(kQuantum * (writerHeld + 1), ns(t), value);
                    else
                        for (int i = 0; i <= writerHeld; ++i)
                            writer.write(kQuantum, ns(t + i * 20e-6), value);
                    nextWrite += (writerHeld + 1) * writerCycle;
                } else {
                    writer.write(kQuantum, ns(nextWrite), value);
                    nextWrite += writerCycle;
                }
                continue;
            }
            double t = nextRead;
            int cycles = 1;
            if (!readerStalled && t >= kStallAt) {
                readerStalled = true;
                t += (readerHeld + 0.5) * kCycle;
                cycles = readerHeld + 1;
            }
            for (int c = 0; c < cycles; ++c) {
                for (std::uint32_t done = 0; done < kQuantum; done += kBlock) {
                    reader.read(out.data(), kBlock, ns(t));
                    t += 5e-6;
                }
                r.backlog.push_back(cycles == 1 ? reader.backlogFrames() : std::nan(""));
            }
            nextRead += cycles * kCycle;
        }
        r.underruns = reader.underruns();
        r.overruns = reader.overruns();
        r.trims = reader.trims();
        return r;
    };
    const Run steady = run(false), stalled = run(true);
    QVERIFY(!steady.backlog.empty() && steady.backlog.size() == stalled.backlog.size());
    QCOMPARE(steady.underruns, 0ull);
    double worst = 0, worstAt = 0;
    for (std::size_t k = std::size_t(kBackBy / kCycle); k < steady.backlog.size(); ++k) {
        const double off = std::fabs(stalled.backlog[k] - steady.backlog[k]);
        if (off > worst) {
            worst = off;
            worstAt = k * kCycle;
        }
    }
    const QString seen = QStringLiteral("%1 frames off at %2 s (backlog %3 without the stall); %4 underruns, %5 trims")
                             .arg(worst).arg(worstAt).arg(steady.backlog[std::size_t(worstAt / kCycle)])
                             .arg(stalled.underruns).arg(stalled.trims);
    QVERIFY2(worst <= 24, qPrintable(seen));
    QVERIFY2(stalled.underruns <= 1, qPrintable(seen));
    QCOMPARE(stalled.overruns, 0ull);
}

QTEST_GUILESS_MAIN(TestRingReader)
#include "tst_ringreader.moc"
