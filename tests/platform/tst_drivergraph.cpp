// The driver's graph model: which outputs the monitor bus may play to
// without coming back into FENRO Output, on small graphs.
#include "GraphModel.h"
#include "MonitorTarget.h"

#include <QtTest>

using namespace veldrv;

namespace {
// A graph written as text: nodes "id:name:class[:group][:pinned]" and
// links "out>in".
struct GraphSpec
{
    // Parsed by build(): the text before the first colon becomes the node's key in the graph, and
    // the links refer to nodes by that number.
    std::vector<const char *> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;
    const char *defaultSink = "";
};

// Turns the text into a GraphModel. QStringList::value() gives an empty string for a field that is
// not there, so "10:card:Audio/Sink" gets no group and is not pinned. A pinned node without a
// group has to keep the empty field, as in "21:loop.play:Stream/Output/Audio::pinned", because the
// pin is read from the fifth field.
GraphModel build(const GraphSpec &spec)
{
    GraphModel g;
    for (const char *text : spec.nodes) {
        const QStringList f = QString::fromLatin1(text).split(QLatin1Char(':'));
        NodeInfo n;
        n.nodeName = f.value(1).toStdString();
        n.mediaClass = f.value(2).toStdString();
        n.linkGroup = f.value(3).toStdString();
        n.pinned = f.value(4) == QLatin1String("pinned");
        n.ours = isOurNodeName(n.nodeName);
        g.nodes[f.value(0).toUInt()] = n;
    }
    // Link ids count up from 1000 in the order the links are written; target() adds a link under
    // 2000, well clear of these.
    std::uint32_t linkId = 1000;
    for (const auto &[out, in] : spec.links)
        g.links[linkId++] = {out, in};
    g.defaultSink = g.currentDefault = spec.defaultSink;
    return g;
}
}

// Both tests are table driven and build a fresh graph for each row, so a row can change its graph
// without touching the next.
class TestDriverGraph : public QObject
{
    Q_OBJECT

private slots:
    void loopCheck_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("loops");
        QTest::addColumn<QString>("path");
        // Each row names the node to start from, whether our sink is reached, and the node names
        // passed on the way. Starting at 20, the link to 21 and then the one to 1 give "loop.sink
        // -> loop.play -> fenro.output.audio".
        QTest::newRow("plain card") << 10 << false << QString();
        QTest::newRow("loopback into our sink") << 20 << true << "loop.sink -> loop.play -> fenro.output.audio";
        QTest::newRow("stream following the default") << 30 << true
                                                       << "mix.sink -> mix.out -> fenro.output.audio";
        QTest::newRow("pinned stream stays") << 40 << false << QString();
        QTest::newRow("stops at our own nodes") << 50 << false << QString();
        QTest::newRow("cycle without our sink") << 60 << false << QString();
    }
    void loopCheck()
    {
        QFETCH(int, start);
        QFETCH(bool, loops);
        QFETCH(QString, path);
        // 1 our sink (the default), 2 our stream mix; 10 a card; 20/21 a
        // loopback whose playback links into our sink; 30/31 a sink whose
        // group leads to an unpinned stream (plays to the default); 40/41 the
        // same stream pinned; 50 a sink linked into our stream mix; 60/61 a
        // cycle of two sinks.
        const GraphModel g = build({{"1:fenro.output.audio:Audio/Sink", "2:fenro.streammix.audio:Audio/Source",
                                     "10:card:Audio/Sink", "20:loop.sink:Audio/Sink",
                                     "21:loop.play:Stream/Output/Audio", "30:mix.sink:Audio/Sink:grp",
                                     "31:mix.out:Stream/Output/Audio:grp", "40:pin.sink:Audio/Sink:pgrp",
                                     "41:pin.out:Stream/Output/Audio:pgrp:pinned", "50:fwd.sink:Audio/Sink",
                                     "60:a:Audio/Sink", "61:b:Audio/Sink"},
                                    {{20, 21}, {21, 1}, {50, 2}, {2, 1}, {60, 61}, {61, 60}},
                                    "fenro.output.audio"});
        // Filled in with the route found; it is compared only in rows that expect a loop.
        std::string p;
        QCOMPARE(g.leadsBackToSink(std::uint32_t(start), &p), loops);
        if (loops)
            QCOMPARE(QString::fromStdString(p), path);
    }

    void target_data()
    {
        QTest::addColumn<QString>("defaultSink");
        QTest::addColumn<bool>("loopLinked");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refused");
        // "low" wins with priority 500 against 1000 and 2000, because the default comes before
        // priority. Nothing is reported as refused, although loop.sink does loop in this row.
        QTest::newRow("the user's output first") << "low" << true << "low" << "";
        QTest::newRow("by priority without a default") << "" << false << "loop.sink" << "";
        // loop.sink has the highest priority, 2000, but 20 leads to 21 and on to 1. The choice
        // falls to "high" with 1000, and loop.sink is named as refused.
        QTest::newRow("a loop is passed over") << "" << true << "high" << "loop.sink";
        QTest::newRow("the user's output that loops") << "loop.sink" << true << "high" << "loop.sink";
    }
    void target()
    {
        QFETCH(QString, defaultSink);
        QFETCH(bool, loopLinked);
        QFETCH(QString, target);
        QFETCH(QString, refused);
        GraphModel g = build({{"1:fenro.output.audio:Audio/Sink", "10:low:Audio/Sink", "11:high:Audio/Sink",
                               "20:loop.sink:Audio/Sink", "21:loop.play:Stream/Output/Audio::pinned"},
                              {{20, 21}},
                              ""});
        // Without this link loop.play is pinned and leads nowhere, so loop.sink is a valid target;
        // with it, playing to loop.sink comes back into node 1.
        if (loopLinked)
            g.links[2000] = {21, 1};
        // The text form has no field for a priority, so it is set by id after build(); the ids
        // must be those in the node list above.
        g.nodes[10].priority = 500;
        g.nodes[11].priority = 1000;
        g.nodes[20].priority = 2000;
        g.defaultSink = g.currentDefault = defaultSink.toStdString();
        const MonitorChoice c = chooseMonitorTarget(g);
        QCOMPARE(QString::fromStdString(c.target), target);
        QCOMPARE(QString::fromStdString(c.refused), refused);
    }
};

QTEST_GUILESS_MAIN(TestDriverGraph)
#include "tst_drivergraph.moc"
