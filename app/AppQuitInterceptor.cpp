/*
 * Runs the callback, if one is set, inside event delivery; returning true stops the quit event
 * there.
 */
#include "AppQuitInterceptor.h"

#include <QDebug>
#include <QEvent>

bool AppQuitInterceptor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit) {
        qInfo() << "拦截到应用退出请求(QEvent::Quit)，直接执行干净退出";
        if (quitCallback)
            quitCallback();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
