#pragma once

#include <QString>

namespace pal {

// Starts the virtual driver: its user service when the service is installed
// (systemctl --user start), else the program, detached, so that it keeps
// mixing when the application ends. Blocks up to the time-out; call it off
// the GUI thread. Each failure is logged with its reason.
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
    bool serviceInstalled();
    bool startService();
    bool startProgram();

    Options m_options;
    How m_how = How::None;
};

} // namespace pal
