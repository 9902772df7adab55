#pragma once

#include <QObject>
#include <QRect>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

// The free area of a window's screen: the screen less the desktop's panels
// and docks, in desktop coordinates.
class ScreenArea : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // An empty rectangle when the window or its screen is unknown.
    Q_INVOKABLE QRect availableGeometry(QWindow *window) const;
};
