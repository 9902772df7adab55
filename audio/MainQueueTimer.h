#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// A repeating timer on the main thread, created and cancelled from any
// thread. The first tick comes one interval after start. Once cancel()
// returns no tick runs any more.
class MainQueueTimer
{
public:
    MainQueueTimer(std::chrono::milliseconds interval, std::function<void()> handler);
    ~MainQueueTimer();

    MainQueueTimer(const MainQueueTimer &) = delete;
    MainQueueTimer &operator=(const MainQueueTimer &) = delete;

    // False when there is no application object to run it on.
    bool start();
    void cancel();
    bool isActive() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
