/*
 * Verifies the translation catalogues built into the program as resources, one data row per code
 * in availableLanguages(). Each file is loaded directly with QTranslator to check its language and
 * two particular texts, and a separate test steps a TranslationManager through the whole list. A
 * language added to that list is therefore covered without changes to the data functions.
 */
#include "SettingsManager.h"
#include "TranslationManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

// The nine catalogues the application links: each is present, loads, and
// switching through all of them works.
class TestTranslationCatalogues : public QObject
{
    Q_OBJECT

private slots:
    void everyCodeHasCatalogue_data();
    void everyCodeHasCatalogue();
    void switchesThroughAll();
    void firmwareCheckFailureTranslated_data();
    void firmwareCheckFailureTranslated();
};

void TestTranslationCatalogues::everyCodeHasCatalogue_data()
{
    QTest::addColumn<QString>("code");
    for (const QString &code : TranslationManager::availableLanguages())
        QTest::newRow(qPrintable(code)) << code;
}

void TestTranslationCatalogues::everyCodeHasCatalogue()
{
    QFETCH(QString, code);
    const QString path = QStringLiteral(":/translations/VEXOVelmora_%1.qm").arg(code);
    QVERIFY(QFile::exists(path));
    QTranslator translator;
    QVERIFY(translator.load(path));
    // The language is recorded inside the .qm file, so a catalogue built under the wrong name is
    // noticed even though it loads.
    QCOMPARE(translator.language(), code);
}

void TestTranslationCatalogues::switchesThroughAll()
{
    SettingsManager::instance()->setValue("language", "zh_CN");
    TranslationManager tm;
    QSignalSpy changed(&tm, &TranslationManager::languageChanged);
    const QStringList codes = TranslationManager::availableLanguages();
    // Goes from the last index down to 0 because the manager starts at zh_CN, index 0. Each step
    // is then a real change, giving nine signals for nine codes; counting upwards would begin with
    // the current language and lose one.
    for (int i = codes.size() - 1; i >= 0; --i)
        tm.setLanguageIndex(i);
    QCOMPARE(changed.count(), codes.size());
    QCOMPARE(tm.getCurrentLanguageIndex(), 0);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("it_IT"));
    QCOMPARE(SettingsManager::instance()->getValue("language").toString(), QStringLiteral("zh_CN"));
}

// The general tab's failed firmware check and its retry button, in every
// language whose catalogue translates the Simplified Chinese sources.
void TestTranslationCatalogues::firmwareCheckFailureTranslated_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("source");
    for (const QString &code : TranslationManager::availableLanguages()) {
        // The source texts are Simplified Chinese themselves, so the comparison with the source
        // further down would not hold for zh_CN.
        if (code == QLatin1String("zh_CN"))
            continue;
        for (const char *source : {"固件更新检查失败，请检查网络后重试", "重试"})
            QTest::newRow(qPrintable(code + QLatin1Char(' ') + QString::fromUtf8(source))) << code << QString::fromUtf8(source);
    }
}

void TestTranslationCatalogues::firmwareCheckFailureTranslated()
{
    QFETCH(QString, code);
    QFETCH(QString, source);
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/VEXOVelmora_%1.qm").arg(code)));
    // The translator is asked directly, without being installed: a missing entry then comes back
    // empty, whereas tr() would fall back to the source text and hide the gap.
    const QString text = translator.translate("GeneralTab", source.toUtf8().constData());
    QVERIFY2(!text.isEmpty(), "not in the catalogue");
    QVERIFY(text != source);
}

QTEST_MAIN(TestTranslationCatalogues)
#include "tst_translation_catalogues.moc"
