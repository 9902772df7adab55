import QtQuick
import VEXOVelmoraSystemBridge

// ControlPageMain that also prints the bridge's application list, the one
// the mixer's pickers offer, every half second: "apps: name|name|...".
ControlPageMain {
    property Timer _apps: Timer {
        interval: 500
        repeat: true
        running: true
        onTriggered: {
            const list = SystemBridge.getRunningApplications()
            let names = []
            for (let i = 0; i < list.length; ++i)
                names.push(list[i].name !== undefined ? list[i].name : list[i].localizedName)
            console.log("apps: " + names.join("|"))
        }
    }
}
