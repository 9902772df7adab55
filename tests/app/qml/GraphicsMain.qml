import QtQuick
import QtQuick.Window

// Tells which scene graph draws the window once its first frame is out.
Window {
    id: win
    width: 200
    height: 100
    visible: true
    property bool told: false
    onFrameSwapped: {
        if (told)
            return
        told = true
        const api = probe.api()
        console.info("scene graph " + (api === GraphicsInfo.Software ? "software"
                                      : api === GraphicsInfo.OpenGL ? "opengl" : "other " + api))
    }
    Item {
        id: probe
        function api() { return GraphicsInfo.api }
    }
}
