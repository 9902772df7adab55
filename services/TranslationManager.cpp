/*
 * Settles on a language code, from the stored setting or else the system's preferences, and loads
 * the matching catalogues into two translators, one for the application's texts and one for Qt's
 * own. Construction only picks the code; the catalogues are installed when setQmlEngine() or
 * loadTranslation() is called. A later setLanguage() stores the code, takes the old catalogues
 * out, loads the new ones and only then announces the change and has the engine retranslate.
 */
#include "TranslationManager.h"

#include "SettingsManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTranslator>

TranslationManager *TranslationManager::m_instance = nullptr;

namespace {
const QString kLanguageKey = QStringLiteral("language");
const QString kCataloguePrefix = QStringLiteral("VEXOVelmora_");
const QString kResourceFolder = QStringLiteral(":/translations");

// A code only ever names a catalogue file; nothing that could leave its folder.
bool isPlainCode(const QString &code)
{
    // At least one letter, digit, underscore or hyphen, with no dot or slash: "zh_CN" passes,
    // "../x" and an empty code do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(code).hasMatch();
}
} // namespace

// The first call must come after the QGuiApplication exists: the constructor is the only place
// that sets m_app, and without it loadTranslation() fails every time.
TranslationManager *TranslationManager::instance()
{
    if (!m_instance)
        m_instance = new TranslationManager();
    return m_instance;
}

QObject *TranslationManager::qmlInstance(QQmlEngine *, QJSEngine *)
{
    QObject *obj = instance();
    // The engine would otherwise own the singleton it is handed and delete it on shutdown, while
    // m_instance still points to it.
    QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
    return obj;
}

// The order is the index that getCurrentLanguageIndex() returns and setLanguageIndex() takes
// ("ja_JP" is 3), so moving an entry changes what an index means.
QStringList TranslationManager::availableLanguages()
{
    return {QStringLiteral("zh_CN"), QStringLiteral("zh_TW"), QStringLiteral("en_US"),
            QStringLiteral("ja_JP"), QStringLiteral("ru_RU"), QStringLiteral("de_DE"),
            QStringLiteral("fr_FR"), QStringLiteral("es_ES"), QStringLiteral("it_IT")};
}

TranslationManager::TranslationManager(QObject *parent)
    : QObject(parent)
    , m_appTranslator(new QTranslator(this))
    , m_qtTranslator(new QTranslator(this))
    , m_app(qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
{
    // Detection runs even when a choice is stored, since its result is the default for the lookup.
    const QString detected = detectSystemLanguage();
    m_currentLanguage = SettingsManager::instance()->getValue(kLanguageKey, detected).toString();
}

QString TranslationManager::detectSystemLanguage()
{
    const QString detected = detectLanguage(QLocale::system().uiLanguages(), QLocale::system());
    qDebug() << "Detected system language:" << detected;
    return detected;
}

// Goes through the tags in order of preference and returns the first that maps to a code, so
// {"ko-KR", "fr-CA"} gives "fr_FR". The locale decides only when no tag maps or the list is empty,
// with "en_US" as the last resort.
QString TranslationManager::detectLanguage(const QStringList &uiLanguages, const QLocale &locale)
{
    const QLocale::Territory territory = locale.territory();
    static const QList<QPair<QString, QString>> byLanguage = {
        {QStringLiteral("en"), QStringLiteral("en_US")}, {QStringLiteral("ja"), QStringLiteral("ja_JP")},
        {QStringLiteral("ru"), QStringLiteral("ru_RU")}, {QStringLiteral("de"), QStringLiteral("de_DE")},
        {QStringLiteral("fr"), QStringLiteral("fr_FR")}, {QStringLiteral("es"), QStringLiteral("es_ES")},
        {QStringLiteral("it"), QStringLiteral("it_IT")},
    };

    for (const QString &tag : uiLanguages) {
        // "zh-Hant-TW" becomes "zh_hant_tw" and splits into "zh", "hant" and "tw"; only the first
        // two parts are looked at. For a bare "zh", value(1) gives an empty string instead of
        // reading past the list.
        const QString normalized = QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')).toLower();
        qDebug() << "Checking UI language:" << tag << "-> normalized:" << normalized;
        const QStringList parts = normalized.split(QLatin1Char('_'));
        const QString language = parts.first();
        const QString second = parts.value(1);

        if (language == QLatin1String("zh")) {
            // A bare "zh" names neither script nor region, so the locale's territory has to choose
            // between the two Chinese catalogues.
            if (second == QLatin1String("hans") || second == QLatin1String("cn")
                || (parts.size() == 1 && territory == QLocale::China)) {
                qDebug() << "System UI languages:" << uiLanguages;
                return QStringLiteral("zh_CN");
            }
            if (second == QLatin1String("hant") || second == QLatin1String("tw") || second == QLatin1String("hk")
                || (parts.size() == 1 && (territory == QLocale::Taiwan || territory == QLocale::HongKong))) {
                qDebug() << "System UI languages:" << uiLanguages;
                return QStringLiteral("zh_TW");
            }
            // Chinese with another second part, such as "zh-SG", is left to the next tag; if none
            // maps, a Chinese locale still gets a catalogue from the switch below.
            continue;
        }
        for (const auto &entry : byLanguage) {
            if (language == entry.first) {
                qDebug() << "System UI languages:" << uiLanguages;
                return entry.second;
            }
        }
    }
    if (!uiLanguages.isEmpty())
        qDebug() << "System UI languages:" << uiLanguages;

    qDebug() << "Fallback to locale - Language:" << QLocale::languageToString(locale.language())
             << "Country:" << QLocale::territoryToString(territory);
    switch (locale.language()) {
    case QLocale::Chinese:
        return (territory == QLocale::Taiwan || territory == QLocale::HongKong) ? QStringLiteral("zh_TW")
                                                                                : QStringLiteral("zh_CN");
    case QLocale::English:
        return QStringLiteral("en_US");
    case QLocale::French:
        return QStringLiteral("fr_FR");
    case QLocale::German:
        return QStringLiteral("de_DE");
    case QLocale::Italian:
        return QStringLiteral("it_IT");
    case QLocale::Japanese:
        return QStringLiteral("ja_JP");
    case QLocale::Russian:
        return QStringLiteral("ru_RU");
    case QLocale::Spanish:
        return QStringLiteral("es_ES");
    default:
        return QStringLiteral("en_US");
    }
}

int TranslationManager::getCurrentLanguageIndex() const
{
    // Gives -1 when the current code is not in the list, as a stored code may be.
    return int(availableLanguages().indexOf(m_currentLanguage));
}

void TranslationManager::setQmlEngine(QQmlEngine *engine)
{
    // Kept in a QPointer, which turns null when the engine is destroyed, so setLanguage() can test
    // it before use.
    m_engine = engine;
    loadTranslation(m_currentLanguage);
    qDebug() << "QML Engine set for TranslationManager";
}

bool TranslationManager::loadTranslation(const QString &languageCode)
{
    if (!m_app) {
        qDebug() << "QGuiApplication not available";
        return false;
    }
    if (!isPlainCode(languageCode)) {
        qDebug() << "Failed to load app translation for:" << languageCode;
        return false;
    }

    const QString name = kCataloguePrefix + languageCode;
    bool loaded = false;
    // load() also tries shorter names, cut at "_" or ".", so a catalogue ending in "_de" can serve
    // "de_DE". The resources come first, then the translations folder of an application bundle.
    if (m_appTranslator->load(name, kResourceFolder)) {
        QCoreApplication::installTranslator(m_appTranslator);
        qDebug() << "Loaded app translation for:" << languageCode;
        loaded = true;
    } else {
        qDebug() << "Failed to load app translation for:" << languageCode;
        const QString bundle = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/translations");
        if (m_appTranslator->load(name, bundle)) {
            QCoreApplication::installTranslator(m_appTranslator);
            qDebug() << "Loaded app translation from bundle for:" << languageCode;
            loaded = true;
        } else {
            qDebug() << "Failed to load app translation from bundle for:" << languageCode;
        }
    }

    // Qt's catalogue is optional: it is tried even after the application's failed, and its outcome
    // does not change the return value.
    if (m_qtTranslator->load(QStringLiteral("qt_") + languageCode,
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(m_qtTranslator);
        qDebug() << "Loaded Qt translation for:" << languageCode;
    } else {
        qDebug() << "Failed to load Qt translation for:" << languageCode;
    }
    return loaded;
}

void TranslationManager::unloadTranslations()
{
    if (!m_app)
        return;
    QCoreApplication::removeTranslator(m_appTranslator);
    QCoreApplication::removeTranslator(m_qtTranslator);
}

void TranslationManager::setLanguage(const QString &languageCode)
{
    if (languageCode == m_currentLanguage)
        return;
    // Stored first: the choice survives even when the switch fails.
    SettingsManager::instance()->setValue(kLanguageKey, languageCode);
    qDebug() << "Changing language from" << m_currentLanguage << "to" << languageCode;

    // The old catalogues go first because the same two translator objects are loaded again with
    // the new ones.
    unloadTranslations();
    if (!loadTranslation(languageCode)) {
        qDebug() << "Failed to change language to:" << languageCode;
        return;
    }
    // Set before the signal, so a listener that calls getCurrentLanguage() gets the new code.
    m_currentLanguage = languageCode;
    emit languageChanged(languageCode);
    if (m_engine) {
        m_engine->retranslate();
        qDebug() << "Called QQmlApplicationEngine::retranslate()";
    } else {
        qDebug() << "QML Engine not available for retranslate";
    }
    qDebug() << "Language changed successfully to:" << languageCode;
}

void TranslationManager::setLanguageIndex(int index)
{
    const QStringList languages = availableLanguages();
    // Also turns away the -1 that getCurrentLanguageIndex() gives for an unlisted code.
    if (index < 0 || index >= languages.size())
        return;
    setLanguage(languages.at(index));
}
