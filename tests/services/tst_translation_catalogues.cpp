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
    QCOMPARE(translator.language(), code);
}

void TestTranslationCatalogues::switchesThroughAll()
{
    SettingsManager::instance()->setValue("language", "zh_CN");
    TranslationManager tm;
    QSignalSpy changed(&tm, &TranslationManager::languageChanged);
    const QStringList codes = TranslationManager::availableLanguages();
    for (int i = codes.size() - 1; i >= 0; --i)
        tm.setLanguageIndex(i);
    QCOMPARE(changed.count(), codes.size());
    QCOMPARE(tm.getCurrentLanguageIndex(), 0);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("it_IT"));
    QCOMPARE(SettingsManager::instance()->getValue("language").toString(), QStringLiteral("zh_CN"));
}

QTEST_MAIN(TestTranslationCatalogues)
#include "tst_translation_catalogues.moc"
