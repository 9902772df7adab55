#pragma once

#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QTimer>
#include <QVariant>

#include <memory>

#include "SettingsWriter.h"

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

    // Changes reach the files this long after the first of them, written
    // on a thread of their own.
    static constexpr int kWriteDelayMs = 200;
    // Off: changes stay in memory only (for measuring what writing costs).
    void setWritingEnabled(bool enabled);

signals:
    void valueChanged(const QString &key, const QVariant &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SettingsManager(QObject *parent = nullptr);

    QSettings *backendFor(const QString &key) const;
    // The store of that name, opened once and kept.
    QSettings *store(const QString &name);
    void storeValue(QSettings *store, const QString &key, const QVariant &value);
    // Marks the store changed; its file is written after kWriteDelayMs.
    void commit(QSettings *store);
    // Hands the changed stores' contents to the writer.
    void writeChanged();
    // Logs what the writer did: a failure once per file until it is written
    // again; what failed is written again with the next change.
    void takeWriteResults();

    static SettingsManager *m_instance;

    QSettings *m_device = nullptr;
    QSettings *m_app = nullptr;
    QHash<QString, QSettings *> m_stores;
    QString m_deviceId;
    QString m_organization;
    QSet<QSettings *> m_changed;
    QTimer *m_writeTimer = nullptr;
    bool m_writing = true;
    std::unique_ptr<velmora::SettingsWriter> m_writer;
    QSet<QString> m_failedWrites; // files whose last write failed
};
