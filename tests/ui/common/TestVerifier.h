#pragma once
// Installer signature check for Qt Quick test runners: accepts or refuses by
// the test's choice and remembers the files it was asked about.
#include <QObject>
#include <QStringList>

#include "CodeSignature.h"

class TestVerifier : public QObject, public CodeSignatureVerifier
{
    Q_OBJECT
    Q_PROPERTY(bool accept MEMBER m_accept NOTIFY changed)
    Q_PROPERTY(QStringList checked READ checked NOTIFY changed)

public:
    using QObject::QObject;
    bool verify(const QString &path, QString *reason) const override
    {
        m_checked.append(path);
        emit const_cast<TestVerifier *>(this)->changed();
        if (!m_accept && reason)
            *reason = QStringLiteral("refused by test");
        return m_accept;
    }
    QStringList checked() const { return m_checked; }
    Q_INVOKABLE void reset()
    {
        m_accept = true;
        m_checked.clear();
        emit changed();
    }

signals:
    void changed();

private:
    bool m_accept = true;
    mutable QStringList m_checked;
};
