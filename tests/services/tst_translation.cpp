/*
 * Checks how the interface language is picked from language tags and a locale, how a stored choice
 * takes precedence, and how a switch reaches C++ and QML texts. The detection tests pass their
 * inputs to static functions, and the stored-choice test builds a TranslationManager of its own
 * for each row. The later tests work on the shared instance, so each sets the language it starts
 * from or relies on the one set up at the start. The "language" key in SettingsManager is the
 * state they all share, and it has to be written before a manager is built, because a new manager
 * starts from it.
 */
#include "SettingsManager.h"
#include "TranslationManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void detection_data();
    void detection();
    void storedChoiceOverridesDetection_data();
    void storedChoiceOverridesDetection();
    void switchesLanguage();
    void indexWorksInQml();
    void frameworkCatalogueFollows();
};

// Runs once before the other tests. The setting is written before the first call of instance(),
// since that call creates the manager and its starting language comes from the setting.
void TestTranslation::initTestCase()
{
    // The singleton starts from a stored Chinese choice.
    SettingsManager::instance()->setValue("language", "zh_CN");
    QCOMPARE(TranslationManager::instance()->getCurrentLanguage(), QStringLiteral("zh_CN"));
}

void TestTranslation::detection_data()
{
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    // Portuguese is not among the languages offered, so in the rows using pt a result other than
    // en_US must come from the tags. en_US is what remains when neither tags nor locale match.
    const QLocale pt(QLocale::Portuguese, QLocale::Brazil);
    QTest::newRow("zh-Hans-CN") << QStringList{"zh-Hans-CN"} << pt << "zh_CN";
    QTest::newRow("zh-CN") << QStringList{"zh-CN"} << pt << "zh_CN";
    QTest::newRow("zh-Hant-TW") << QStringList{"zh-Hant-TW"} << pt << "zh_TW";
    QTest::newRow("zh-HK") << QStringList{"zh-HK"} << pt << "zh_TW";
    // The script subtag outranks the region: zh-HK alone gives zh_TW, but with Hans in the tag the
    // same region gives zh_CN.
    QTest::newRow("zh-Hans-HK is simplified") << QStringList{"zh-Hans-HK"} << pt << "zh_CN";
    // A bare zh says nothing about the script, so the territory of the locale decides between
    // zh_CN and zh_TW.
    QTest::newRow("zh in China") << QStringList{"zh", "en"} << QLocale(QLocale::Chinese, QLocale::China) << "zh_CN";
    QTest::newRow("zh in Taiwan") << QStringList{"zh", "en"} << QLocale(QLocale::Chinese, QLocale::Taiwan) << "zh_TW";
    QTest::newRow("zh in Hong Kong") << QStringList{"zh", "en"} << QLocale(QLocale::Chinese, QLocale::HongKong)
                                     << "zh_TW";
    // Singapore settles neither variant for a bare zh, so the search moves on to the next tag and
    // finds de.
    QTest::newRow("zh elsewhere goes on") << QStringList{"zh", "de"} << QLocale(QLocale::Chinese, QLocale::Singapore)
                                          << "de_DE";
    QTest::newRow("zh-SG goes on") << QStringList{"zh-SG", "ja-JP"} << pt << "ja_JP";
    QTest::newRow("en-GB") << QStringList{"en-GB"} << pt << "en_US";
    QTest::newRow("pt-BR then fr-FR") << QStringList{"pt-BR", "fr-FR"} << pt << "fr_FR";
    QTest::newRow("pt alone") << QStringList{"pt"} << pt << "en_US";
    // The whole language subtag has to match. "rup" starts with "ru", and a comparison of two
    // letters would wrongly give ru_RU here.
    QTest::newRow("rup is not Russian") << QStringList{"rup-RO", "de-DE"} << pt << "de_DE";
    QTest::newRow("ru") << QStringList{"ru-RU"} << pt << "ru_RU";
    QTest::newRow("es-419") << QStringList{"es-419"} << pt << "es_ES";
    QTest::newRow("it") << QStringList{"it"} << pt << "it_IT";
    QTest::newRow("underscore tag") << QStringList{"ja_JP"} << pt << "ja_JP";
    // Without tags the locale's language decides, and its territory does not matter for German:
    // Austria still gives de_DE.
    QTest::newRow("no tags, German locale") << QStringList{} << QLocale(QLocale::German, QLocale::Austria) << "de_DE";
    QTest::newRow("no match, Chinese in Taiwan") << QStringList{"pt"} << QLocale(QLocale::Chinese, QLocale::Taiwan)
                                                 << "zh_TW";
    // When the locale is the last resort, Macau yields zh_CN, while Taiwan in the row before
    // yields zh_TW.
    QTest::newRow("no match, Chinese in Macau") << QStringList{"pt"} << QLocale(QLocale::Chinese, QLocale::Macao)
                                                << "zh_CN";
    QTest::newRow("no match, Spanish locale") << QStringList{"ko"} << QLocale(QLocale::Spanish, QLocale::Mexico)
                                              << "es_ES";
}

void TestTranslation::detection()
{
    QFETCH(QStringList, tags);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(TranslationManager::detectLanguage(tags, locale), expected);
}

void TestTranslation::storedChoiceOverridesDetection_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("index");
    // The index is the position in availableLanguages(), counted from 0.
    QTest::newRow("stored ja_JP") << QVariant("ja_JP") << "ja_JP" << 3;
    QTest::newRow("stored it_IT") << QVariant("it_IT") << "it_IT" << 8;
    // A stored code that is not offered is still kept as the current language, but it has no
    // position in the list, hence -1.
    QTest::newRow("stored outside the list") << QVariant("pt_BR") << "pt_BR" << -1;
    // The detected language depends on the machine running the test, so the expected values are
    // computed here and not written out.
    const QString detected = TranslationManager::detectSystemLanguage();
    QTest::newRow("nothing stored") << QVariant() << detected << int(TranslationManager::availableLanguages().indexOf(detected));
}

void TestTranslation::storedChoiceOverridesDetection()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, current);
    QFETCH(int, index);
    const QVariant before = SettingsManager::instance()->getValue("language");
    // An invalid QVariant stands for "nothing stored"; the key is then removed, not set to an
    // empty value.
    if (stored.isValid())
        SettingsManager::instance()->setValue("language", stored);
    else
        SettingsManager::instance()->removeValue("language");
    // A fresh manager is needed for each row, because the shared one has already read its setting.
    TranslationManager tm;
    QCOMPARE(tm.getCurrentLanguage(), current);
    QCOMPARE(tm.getCurrentLanguageIndex(), index);
    SettingsManager::instance()->setValue("language", before);
}

void TestTranslation::switchesLanguage()
{
    TranslationManager *tm = TranslationManager::instance();
    QQmlEngine engine;
    // The manager needs to know the engine to have its bindings evaluated again after a switch.
    tm->setQmlEngine(&engine);
    QQmlComponent component(&engine);
    // qsTr() takes its context from the file name in the URL, so Probe.qml makes it "Probe", the
    // context also used in the C++ lookup below.
    component.setData("import QtQml\nQtObject { property string greeting: qsTr(\"你好\") }",
                      QUrl(QStringLiteral("qrc:/Probe.qml")));
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    QCOMPARE(probe->property("greeting").toString(), QStringLiteral("你好"));

    QSignalSpy changed(tm, &TranslationManager::languageChanged);
    // These two record what a listener finds while the signal is being delivered. The setting is
    // already the new one by then, so a slot may read it back.
    QString storedAtSignal, greetingAtSignal;
    auto c = connect(tm, &TranslationManager::languageChanged, this, [&] {
        storedAtSignal = SettingsManager::instance()->getValue("language").toString();
        greetingAtSignal = probe->property("greeting").toString();
    });

    tm->setLanguageIndex(2);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toString(), QStringLiteral("en_US"));
    QCOMPARE(storedAtSignal, QStringLiteral("en_US"));
    QCOMPARE(greetingAtSignal, QStringLiteral("你好")); // signal first, then retranslation
    QCOMPARE(probe->property("greeting").toString(), QStringLiteral("Hello"));
    // The translator also serves lookups from C++, not just the engine's bindings.
    QCOMPARE(QCoreApplication::translate("Probe", "你好"), QStringLiteral("Hello"));
    QCOMPARE(tm->getCurrentLanguageIndex(), 2);

    // Same language again, or an index outside the list: nothing happens.
    for (int index : {2, 9, -1, 127})
        tm->setLanguageIndex(index);
    // Index 2 is already current, 9 is one past the last of nine languages, and -1 and 127 are far
    // outside, so the count stays at 1.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tm->getCurrentLanguage(), QStringLiteral("en_US"));

    tm->setLanguageIndex(3);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(probe->property("greeting").toString(), QStringLiteral("こんにちは"));

    // No catalogue for de_DE here: the choice is stored, the language stays.
    tm->setLanguageIndex(5);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(SettingsManager::instance()->getValue("language").toString(), QStringLiteral("de_DE"));
    QCOMPARE(tm->getCurrentLanguage(), QStringLiteral("ja_JP"));
    // The index follows the language in use, 3 for ja_JP, and not the stored choice, which would
    // be 5.
    QCOMPARE(tm->getCurrentLanguageIndex(), 3);
    QCOMPARE(probe->property("greeting").toString(), QStringLiteral("こんにちは"));

    // A code that is not a plain name never reaches the file system.
    tm->setLanguage(QStringLiteral("../../en_US"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(tm->getCurrentLanguage(), QStringLiteral("ja_JP"));

    // Back to Chinese, the source language.
    tm->setLanguageIndex(0);
    // Three signals in all: en_US, ja_JP and zh_CN. Neither de_DE nor the rejected path added one.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(probe->property("greeting").toString(), QStringLiteral("你好"));
    // The lambda holds references to locals of this function, while the connection lives as long
    // as the manager and this object. Left in place, a switch in a later test would use dead
    // variables.
    disconnect(c);
}

void TestTranslation::indexWorksInQml()
{
    TranslationManager *tm = TranslationManager::instance();
    // The page evaluates its "chinese" property once on creation and expects index 0, so the
    // language is set first.
    tm->setLanguage(QStringLiteral("zh_CN"));
    QCOMPARE(tm->getCurrentLanguage(), QStringLiteral("zh_CN"));
    // An engine normally takes over the object a singleton provider returns and deletes it at its
    // end. That must not happen to the shared manager, which the ownership check at the end
    // confirms.
    qmlRegisterSingletonType<TranslationManager>("VEXOVelmoraTranslation", 1, 0, "TranslationManager",
                                                 &TranslationManager::qmlInstance);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport VEXOVelmoraTranslation\n"
                      "QtObject {\n"
                      "  property bool chinese: TranslationManager.getCurrentLanguageIndex() === 0\n"
                      "  property var codes: TranslationManager.getAvailableLanguages()\n"
                      "  function pick(i) { TranslationManager.setLanguageIndex(i);"
                      "    return TranslationManager.getCurrentLanguageIndex() }\n"
                      "}",
                      QUrl(QStringLiteral("qrc:/Pages.qml")));
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    QVERIFY(page->property("chinese").toBool());
    QCOMPARE(page->property("codes").toStringList().size(), 9);
    // Parameters and result of an untyped QML function travel as QVariant, so both sides of the
    // call must use that type.
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(page.get(), "pick", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, 2)));
    QCOMPARE(result.typeId(), QMetaType::Int);
    QCOMPARE(result.toInt(), 2);
    // The engine has not taken the service over.
    QCOMPARE(QJSEngine::objectOwnership(tm), QJSEngine::CppOwnership);
}

void TestTranslation::frameworkCatalogueFollows()
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The catalogue belongs to the Qt installation, so its absence skips the test and does not
    // fail it.
    if (!QFile::exists(dir + "/qt_ja.qm"))
        QSKIP("the framework's Japanese catalogue is not installed");
    TranslationManager *tm = TranslationManager::instance();
    tm->setLanguage(QStringLiteral("ja_JP"));
    // "QPlatformTheme" is a context of Qt's own catalogue, so a Japanese result shows that qt_ja
    // was loaded too. Going back to the source text under en_US shows that it was replaced or
    // removed again.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
    tm->setLanguage(QStringLiteral("en_US"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
