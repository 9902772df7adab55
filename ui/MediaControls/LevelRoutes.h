#pragma once

#include "MeterAnimation.h"

#include <QHash>
#include <QJSValue>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class LevelReceiver;

// Where the mixer's level entries reach the meters without script: every
// strip's meter pair is attached under its strip identifier (LevelReceiver)
// and the mixer's fan-out (LevelFanOut) hands each entry to the pairs under
// the entry's identifier, in the order they were attached.
class LevelRoutes : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    void attach(LevelReceiver *receiver);
    void detach(LevelReceiver *receiver);
    void deliver(const QString &type, const QVariantMap &entry);

private:
    QHash<QString, QList<QPointer<LevelReceiver>>> m_receivers;
};

// A meter pair that takes the level entries of one strip identifier
// (`type`): their levelLeft and levelRight, read as numbers, go to
// left.setLevels(levelLeft, right, levelRight).
class LevelReceiver : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(LevelRoutes *routes READ routes WRITE setRoutes NOTIFY routesChanged)
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(MeterChannel *left MEMBER m_left NOTIFY channelsChanged)
    Q_PROPERTY(MeterChannel *right MEMBER m_right NOTIFY channelsChanged)

public:
    using QObject::QObject;
    ~LevelReceiver() override;

    LevelRoutes *routes() const { return m_routes; }
    void setRoutes(LevelRoutes *routes);
    QString type() const { return m_type; }
    void setType(const QString &type);

    void take(const QVariantMap &entry);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void routesChanged();
    void typeChanged();
    void channelsChanged();

private:
    void reattach(LevelRoutes *routes, const QString &type);

    QPointer<LevelRoutes> m_routes;
    QString m_type;
    QPointer<MeterChannel> m_left;
    QPointer<MeterChannel> m_right;
    // Attached under m_type in this set of routes.
    QPointer<LevelRoutes> m_attached;
    bool m_complete = false;
};

// The mixer's level fan-out: while enabled, every level list of `source`'s
// levelListChanged(QVariantList) signal is mapped, entry by entry and in
// order, to a strip identifier from the entry's bundleID: "0" and "%0%..."
// to "device", any other text not starting with "%%" to itself, and
// "%%name" or an identifier that is not text to what `resolve` (a script
// function of the identifier) returns. An entry whose identifier comes out
// as "" or "0" is dropped; any other goes to the meters under its
// identifier (`routes`) and, when the message bus (`bus`) has subscribers
// of that identifier, is published on it.
class LevelFanOut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(LevelRoutes *routes MEMBER m_routes NOTIFY routesChanged)
    Q_PROPERTY(QObject *bus READ bus WRITE setBus NOTIFY busChanged)
    Q_PROPERTY(QJSValue resolve READ resolve WRITE setResolve NOTIFY resolveChanged)

public:
    using QObject::QObject;

    QObject *source() const { return m_source; }
    void setSource(QObject *source);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    QJSValue resolve() const { return m_resolve; }
    void setResolve(const QJSValue &resolve);
    QObject *bus() const { return m_bus; }
    void setBus(QObject *bus);

    Q_INVOKABLE void fanOut(const QVariantList &levels);

signals:
    void sourceChanged();
    void enabledChanged();
    void routesChanged();
    void busChanged();
    void resolveChanged();

private slots:
    void onLevelList(const QVariantList &levels);
    void forgetBusWants() { m_busWants.clear(); }

private:
    QString targetOf(const QVariant &bundleID);
    bool busWants(const QString &target);

    QPointer<QObject> m_source;
    QMetaObject::Connection m_connection;
    bool m_enabled = true;
    QPointer<LevelRoutes> m_routes;
    QPointer<QObject> m_bus;
    QJSValue m_resolve;
    QMetaObject::Connection m_busConnection;
    // Whether the bus has subscribers of an identifier, kept until its
    // subscriptions change (only for a bus that tells when they do).
    QHash<QString, bool> m_busWants;
    bool m_busTells = false;
};
