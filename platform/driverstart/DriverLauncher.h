#pragma once

#include <QString>

namespace pal {

// Starts the virtual driver: its user service when the service is installed
// (systemctl --user start), else the program, detached, so that it keeps
// mixing when the application ends. The program is never started while the
// unit is loaded (its queued start would run a second driver), nor while the
// user manager does not answer; a unit held back by its start limit is reset
// once per launcher. Blocks up to the time-out; call it off the GUI thread.
// Each failure is logged with its reason; a missing user manager once.
class DriverLauncher
{
public:
    struct Options
    {
        QString unit = QStringLiteral("velmora-driver.service");
        // Empty: "velmora-driver" in the application's own folder.
        QString program;
        QString systemctl = QStringLiteral("systemctl");
        // The program's standard output and error (appended, 0600); empty
        // sends them nowhere.
        QString logFile;
        int timeoutMs = 5000;
    };

    enum class How { None, Service, Program };

    DriverLauncher();
    explicit DriverLauncher(Options options);

    // True when a start was asked for and accepted; how() tells which way.
    bool launch();
    How how() const { return m_how; }
    QString program() const;

private:
    enum class Unit { Loaded, NotFound, NoManager, NoAnswer };
    Unit unitState();
    bool startService();
    bool startProgram();

    Options m_options;
    How m_how = How::None;
    bool m_limitReset = false;
    bool m_saidNoManager = false;
};

} // namespace pal
