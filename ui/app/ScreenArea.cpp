/*
 * Asks the window's current screen on each call and caches nothing.
 */
#include "ScreenArea.h"

#include <QScreen>
#include <QWindow>

QRect ScreenArea::availableGeometry(QWindow *window) const
{
    if (!window || !window->screen())
        return {};
    return window->screen()->availableGeometry();
}
