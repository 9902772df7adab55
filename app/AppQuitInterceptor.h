#pragma once

#include <QObject>

#include <functional>

// Event filter on the application object: consumes every QEvent::Quit and
// runs the quit callback instead of the framework's own window closing.
class AppQuitInterceptor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    std::function<void()> quitCallback;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
