#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QGuiApplication;
class QJSEngine;
class QQmlEngine;
class QTranslator;

// Chooses the interface language, installs its catalogues and switches them
// at run time, making the QML engine retranslate its texts.
class TranslationManager : public QObject
{
    Q_OBJECT

public:
    static TranslationManager *instance();
    // Singleton provider for the QML engine; the instance stays owned by C++.
    static QObject *qmlInstance(QQmlEngine *engine, QJSEngine *scriptEngine);

    // Detects the system language and lets the stored "language" override it.
    explicit TranslationManager(QObject *parent = nullptr);

    Q_INVOKABLE void setLanguage(const QString &languageCode);
    Q_INVOKABLE void setLanguageIndex(int index);
    Q_INVOKABLE QString getCurrentLanguage() const { return m_currentLanguage; }
    Q_INVOKABLE int getCurrentLanguageIndex() const;
    Q_INVOKABLE QStringList getAvailableLanguages() const { return availableLanguages(); }

    void setQmlEngine(QQmlEngine *engine);
    bool loadTranslation(const QString &languageCode);
    void unloadTranslations();

    static QStringList availableLanguages();
    // Language code for the preferred interface languages (BCP 47 tags such
    // as "zh-Hant-TW"), falling back to the locale's language and territory.
    static QString detectLanguage(const QStringList &uiLanguages, const QLocale &locale);
    static QString detectSystemLanguage();

signals:
    void languageChanged(const QString &languageCode);

private:
    static TranslationManager *m_instance;

    QTranslator *m_appTranslator;
    QTranslator *m_qtTranslator;
    QGuiApplication *m_app;
    QPointer<QQmlEngine> m_engine;
    QString m_currentLanguage = QStringLiteral("zh_CN");
};
