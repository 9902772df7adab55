#pragma once

#include <QList>
#include <QString>
#include <cstdint>

// Activity assertions that keep the process from being throttled while it
// works in the background. On this platform nothing throttles the process;
// the assertions are kept so that callers can be checked.
class ProcessActivity
{
public:
    using Token = std::uint64_t;

    // Background and latency-critical activity together.
    static constexpr std::uint64_t kBackgroundLatencyCritical = 0xFF000000FFULL;

    struct Activity
    {
        Token token = 0;
        std::uint64_t options = 0;
        QString reason;
    };

    static Token begin(std::uint64_t options, const QString &reason);
    // Unknown tokens are ignored.
    static void end(Token token);

    // ---- inspection ----
    static QList<Activity> activeActivities();
    static int beginCount();
    static void reset();
};
