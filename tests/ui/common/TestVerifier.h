#pragma once
// Installer signature check for Qt Quick test runners: accepts or refuses by
// the test's choice and remembers the files it was asked about. With
// `debsigFolder` set (policies/ and keyrings/ under it), the real
// debsig-verify check over those decides instead.
#include <QObject>
#include <QStringList>

#include "CodeSignature.h"

class TestVerifier : public QObject, public CodeSignatureVerifier
{
    Q_OBJECT
    Q_PROPERTY(bool accept MEMBER m_accept NOTIFY changed)
    Q_PROPERTY(QStringList checked READ checked NOTIFY changed)
    Q_PROPERTY(QString debsigFolder MEMBER m_debsigFolder NOTIFY changed)

public:
    using QObject::QObject;
    bool verify(const QString &path, QString *reason) const override
    {
        m_checked.append(path);
        emit const_cast<TestVerifier *>(this)->changed();
        if (!m_debsigFolder.isEmpty())
            return DebsigVerifier(QStringLiteral("debsig-verify"), 60000, m_debsigFolder + QStringLiteral("/policies"),
                                  m_debsigFolder + QStringLiteral("/keyrings"))
                .verify(path, reason);
        if (!m_accept && reason)
            *reason = QStringLiteral("refused by test");
        return m_accept;
    }
    QStringList checked() const { return m_checked; }
    Q_INVOKABLE void reset()
    {
        m_accept = true;
        m_debsigFolder.clear();
        m_checked.clear();
        emit changed();
    }

signals:
    void changed();

private:
    bool m_accept = true;
    QString m_debsigFolder;
    mutable QStringList m_checked;
};
