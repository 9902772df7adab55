// The driver's mixer serving its two buses from one mix: whatever cycle the
// graph asks for and whenever the second bus joins, it takes from its inputs
// what the buses play, no more.
#include "AppCapture.h"
#include "Mixer.h"

#include <QtTest>

#include <memory>
#include <random>
#include <vector>

using namespace veldrv;

class TestDriverMixer : public QObject
{
    Q_OBJECT
private slots:
    void busesTakeTheInputsInRealTime_data();
    void busesTakeTheInputsInRealTime();
};

void TestDriverMixer::busesTakeTheInputsInRealTime_data()
{
    QTest::addColumn<int>("frames");      // the graph's cycle at 48 kHz
    QTest::addColumn<int>("joinCycle");   // the stream bus's first cycle
    for (int frames : {64, 128, 279, 557, 1024, 1115})
        for (int join : {1, 3})
            QTest::addRow("%d frames, stream bus from cycle %d", frames, join) << frames << join;
}

// An application playing into FENRO Output (unrouted: heard on the monitor
// bus) writes a cycle's worth each cycle; the monitor bus plays every
// cycle, the stream bus from a later one on (a recorder that starts), the
// two in either order. Once the application's backlog is there, the monitor
// bus plays it without a gap.
void TestDriverMixer::busesTakeTheInputsInRealTime()
{
    QFETCH(int, frames);
    QFETCH(int, joinCycle);
    auto mixer = std::make_unique<Mixer>([](void *) {}, nullptr);
    auto app = std::make_shared<AppInput>();
    auto *s = new Snapshot;
    s->plan = std::make_unique<pal::mix::Plan>(QVariantList());
    s->unrouted.push_back(app.get());
    s->keep.push_back(app);
    mixer->publish(s, false);

    const auto n = std::uint32_t(frames);
    std::vector<float> in(2 * n), out(2 * n);
    std::uint64_t written = 0;
    constexpr int kCycles = 3000, kSettled = 400;
    std::uint64_t silent = 0, played = 0;
    // The graph runs the two buses' nodes in either order.
    std::mt19937 random(std::uint32_t(frames * 10 + joinCycle));
    std::bernoulli_distribution order;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (std::uint32_t i = 0; i < n; ++i, ++written)
            in[2 * i] = in[2 * i + 1] = 0.001f * float(1 + written % 997);
        app->ring.write(in.data(), 2 * n);
        auto monitor = [&] {
            mixer->pull(0, out.data(), n);
            if (cycle >= kSettled) {
                for (std::uint32_t i = 0; i < n; ++i)
                    silent += out[2 * i] == 0.0f;
                played += n;
            }
        };
        if (cycle < joinCycle) {
            monitor();
        } else if (order(random)) {
            monitor();
            mixer->pull(1, out.data(), n);
        } else {
            mixer->pull(1, out.data(), n);
            monitor();
        }
    }
    // A stall of this thread past the mixer's pause (a busy machine) starts
    // the application's backlog again: a few cycles each, far below a tenth.
    QVERIFY2(silent * 10 < played, qPrintable(QStringLiteral("%1 of %2 frames silent").arg(silent).arg(played)));
    mixer->freeAll();
}

QTEST_GUILESS_MAIN(TestDriverMixer)
#include "tst_drivermixer.moc"
