#pragma once

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// Persistent key-value store behind one flat namespace of keys: application
// keys live in "AppSettings", every other key in the device store of the
// current device scope ("Settings" or "Settings_<id>").
class SettingsManager : public QObject
{
    Q_OBJECT

public:
    static SettingsManager *instance();

    static const QSet<QString> appKeys;
    static bool isAppKey(const QString &key);

    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE QVariant getValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    Q_INVOKABLE void removeValue(const QString &key);
    Q_INVOKABLE bool contains(const QString &key) const;

    Q_INVOKABLE void setColor(const QString &key, const QColor &color);
    Q_INVOKABLE QColor getColor(const QString &key, const QColor &defaultColor = QColor()) const;

    Q_INVOKABLE void setStringList(const QString &key, const QStringList &list);
    Q_INVOKABLE QStringList getStringList(const QString &key,
                                          const QStringList &defaultList = QStringList()) const;

    Q_INVOKABLE void sync();
    Q_INVOKABLE void clear();
    Q_INVOKABLE QStringList getAllKeys() const;

    Q_INVOKABLE void setDeviceScope(const QString &deviceId);
    Q_INVOKABLE QString deviceScope() const;

    // The unscoped device store ("Settings") whatever the current scope;
    // for engine switches that must not follow the connected model.
    QVariant getUnscopedValue(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setUnscopedValue(const QString &key, const QVariant &value);

    // File names of the current stores.
    QString deviceStoreFileName() const;
    QString appStoreFileName() const;

signals:
    void valueChanged(const QString &key, const QVariant &value);

private:
    explicit SettingsManager(QObject *parent = nullptr);

    QSettings *backendFor(const QString &key) const;
    QSettings *openDeviceStore(const QString &deviceId);
    void storeValue(QSettings *store, const QString &key, const QVariant &value);
    // Writes the store's changes to its file now; a failure is logged once
    // and the changes are written again with the next one. May replace store.
    void commit(QSettings *&store);

    static SettingsManager *m_instance;

    QSettings *m_device = nullptr;
    QSettings *m_app = nullptr;
    QString m_deviceId;
    QString m_organization;
    QSet<QString> m_failedWrites; // files whose last write failed
};
