import QtQuick
import QtQuick.Window
import VEXOVelmoraSettings

// Reaches the settings store the way the interface does.
Window {
    width: 200
    height: 100
    visible: true
    Component.onCompleted: {
        SettingsManager.setValue("qml_number", 5)
        SettingsManager.setValue("qml_flag", false)
        SettingsManager.setValue("device_equalizer_current", { type: 1, value: [1, 2.5, -3] })
        SettingsManager.setStringList("appList", ["one"])
        const eq = SettingsManager.getValue("device_equalizer_current")
        console.info("qml read " + SettingsManager.getValue("qml_number") + " "
                     + SettingsManager.getValue("qml_flag") + " "
                     + eq.type + " " + eq.value[1] + " " + SettingsManager.getStringList("appList").length)
        console.info("test main ready")
    }
}
