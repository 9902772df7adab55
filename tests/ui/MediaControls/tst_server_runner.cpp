// Qt Quick Test runner for the server client, usage-event and update-check
// tests; QUICK_TEST_SOURCE_DIR names the folder of tst_*.qml files.
#include "ServerTestSupport.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(MediaControlsPlugin)

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { registerServerTestEnvironment(); }
    // Qt 6.4 does not search the modules' resource prefix by itself.
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/qt/qml")); }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_server_runner, Setup)

#include "tst_server_runner.moc"
