#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QQmlEngine;
class QJSEngine;

// Local SQLite store of usage events, kept until the interface uploads them.
class DataTrackerManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int PageSize = 50;

    static DataTrackerManager *instance();
    // Singleton provider for the QML engine; the instance stays owned by C++.
    static QObject *qmlInstance(QQmlEngine *engine, QJSEngine *scriptEngine);

    // Opens databasePath under its own connection name; instance() uses the
    // application data folder and "DataTrackerManagerConnection".
    DataTrackerManager(const QString &databasePath, const QString &connectionName, QObject *parent = nullptr);
    ~DataTrackerManager() override;

    Q_INVOKABLE void storeEvent(const QString &featureModule, const QString &featureItem, const QString &eventType,
                                const QString &eventValue, const QString &eventTime, const QString &source,
                                const QString &productSn);
    Q_INVOKABLE QVariantList queryEvents(int offset = 0);
    Q_INVOKABLE int countEvents();
    Q_INVOKABLE void deleteByIds(const QVariantList &ids);

    bool isReady() const { return m_ready; }
    QString databasePath() const { return m_path; }

    // "<application data folder>/data_tracking.db", or empty when the
    // platform gives no data folder.
    static QString getDatabasePath();

signals:
    void errorOccurred(const QString &error);

private:
    void initializeDatabase();
    bool createTables();
    void makeDatabaseFilesPrivate();
    // Whether the open database is damaged (not a database, or corrupt).
    bool isDamaged();
    // Moves the database file and its journals aside, with a log line.
    void setDamagedAside();
    void createIndexesIfNeeded();
    bool insertEvent(const QStringList &fields);
    void reportLater(const QString &error);

    static DataTrackerManager *m_instance;

    QSqlDatabase m_db;
    QString m_connectionName;
    QString m_path;
    bool m_ready = false;
};
