// A K7 found in its boot loader by the first scan of a fresh device manager:
// the restarted upgrade must still reach it, though no vendor id was stored.
#include "HIDHotplugManager.h"
#include "SimK7BootLoader.h"
#include "UpgradeTask.h"
#include "hidsim.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Drives the real device manager against a simulated boot loader: one scan finds it, then a
// firmware file is sent and the simulated flash is compared with the image. The order matters,
// since the simulator must exist before the scan and the shortened timings must be set before the
// upgrade starts.
class TstBootRecovery : public QObject
{
    Q_OBJECT
private slots:
    void upgradeAfterBootLoaderFound()
    {
        FirmwareUpgradeOptions o;
        o.checkSleepMs = 20;
        o.timing.closeSleepMs = 5;
        o.timing.enumSleepMs = 10;
        o.timing.eraseWaitMs = 60;
        o.timing.packetWaitMs = 0;
        setUpgradeTaskOptions(o);

        QTemporaryDir dir;
        QByteArray image(700, '\0');
        // Since 7 is odd, the pattern repeats only after 256 bytes, so most misplaced data shows.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        QFile f(dir.filePath("fw.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image);
        f.close();

        simk7::Config cfg;
        cfg.eraseMs = 5;
        cfg.reenumerateDelayMs = 40;
        simk7::SimK7BootLoader k7(simk7::SimK7BootLoader::BootLoader, cfg);

        HIDHotplugManager *mgr = HIDHotplugManager::instance();
        // An hour between scans leaves the direct call below as the only scan.
        mgr->setScanInterval(3600 * 1000);
        QSignalSpy found(mgr, &HIDHotplugManager::upgradeFirmwareSignal);
        // A direct call finishes the scan before returning, so the signal can be counted at once.
        QMetaObject::invokeMethod(mgr, "onScanTimer", Qt::DirectConnection);
        QCOMPARE(found.count(), 1);
        QCOMPARE(mgr->vendorId(), quint16(0));

        QSignalSpy progress(mgr, &HIDHotplugManager::upgradeFirmwareProgress);
        mgr->upgradeFirmware(f.fileName());
        // A failure text also ends the wait, so the next check reports it without using up the 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && (progress.last()[0].toInt() == 100
                                                         || progress.last()[1].toString().contains("失败")),
                                 20000);
        QCOMPARE(progress.last()[1].toString(), QStringLiteral("升级成功"));
        QCOMPARE(k7.flash(image.size()), image);
        // Lets pool work end before the upgrading flag is read and the simulator and folder are
        // destroyed.
        QThreadPool::globalInstance()->waitForDone(5000);
        QVERIFY(!mgr->isUpgrading());
    }
};

QTEST_MAIN(TstBootRecovery)
#include "tst_bootrecovery.moc"
