pragma Singleton
import QtQuick
import MediaControls

// Theme values, device pictures by model, on-demand windows and byte conversions.
QtObject {
    id: root

    enum Theme { Light, Dark }

    // Only the dark look exists.
    property int activeTheme: 1
    readonly property color mainColor: "#000000"
    readonly property color secondaryColor: "#0075FF"
    readonly property color highlightColor: "#2B8CFF"

    readonly property int _k7: 0x9829

    // Layout of the home and upgrade pictures: a canvas of the window's default
    // content size whose body stays in a band under the welcome page's title
    // block and above its button box (see art/devices.py).
    readonly property size devicePictureSize: Qt.size(1300, 770)
    readonly property rect deviceBodyBand: Qt.rect(390, 232, 520, 290)
    // The part of the canvas those picture files hold: all they draw is in it.
    readonly property rect devicePictureArea: Qt.rect(372, 202, 556, 350)

    // Picture kind -> USB product id -> picture in the module's icons folder.
    readonly property var deviceMap: [
        { [0x9829]: "icons/device_k7.png", [0x1396]: "icons/device_r40.png", [0x1397]: "icons/device_t90.png" },
        { [0x9829]: "icons/device2_k7.png", [0x1396]: "icons/device2_r40.png", [0x1397]: "icons/device2_t90.png" },
        { [0x9829]: "icons/device1_k7.png", [0x1396]: "icons/device1_r40.png", [0x1397]: "icons/device1_t90.png" }
    ]

    function getDeviceImage(type) {
        const kind = (type >= 0 && type < deviceMap.length) ? Math.floor(type) : 0
        const map = deviceMap[kind]
        const dpid = Number(HIDDeviceMgr.getDeviceDPID())
        const file = map.hasOwnProperty(dpid) ? map[dpid] : map[_k7]
        return iconUrl(file)
    }

    // Documents and the icons folder share the module folder.
    function iconUrl(url, path) {
        if (path === undefined || path === null || path === "")
            return Qt.resolvedUrl(url)
        return Qt.resolvedUrl(String(path) + url)
    }

    function createWindow(fileName, parent) {
        let name = String(fileName)
        if (!name.endsWith(".qml"))
            name += ".qml"
        const component = Qt.createComponent(Qt.resolvedUrl(name))
        if (component.status !== Component.Ready) {
            console.warn("创建 Window 失败:", component.errorString())
            return null
        }
        const window = parent ? component.createObject(parent) : component.createObject(null)
        if (!window)
            return null
        window.visible = true
        return window
    }

    function hexToRgb(hexColor) {
        let text = String(hexColor).trim().replace("#", "0x")
        if (text.startsWith("0x") || text.startsWith("0X"))
            text = text.substring(2)
        if (!/^[0-9a-fA-F]+$/.test(text))
            return intToByteArray32LE(0)
        // Only the low four bytes are kept; parse them exactly.
        return intToByteArray32LE(parseInt(text.slice(-8), 16))
    }

    function intToByteArray(value) {
        return [value & 0xFF]
    }
    function intToByteArray16LE(value) {
        return [value & 0xFF, (value >> 8) & 0xFF]
    }
    function intToByteArray16BE(value) {
        return [(value >> 8) & 0xFF, value & 0xFF]
    }
    function intToByteArray32LE(value) {
        return intToByteArrayN(value, 4)
    }
    function intToByteArray32BE(value) {
        return intToByteArrayN(value, 4).reverse()
    }
    function intToByteArrayN(value, byteCount) {
        const out = []
        const v = value | 0
        for (let i = 0; i < byteCount; ++i)
            out.push(i < 4 ? (v >> (8 * i)) & 0xFF : (v < 0 ? 0xFF : 0))
        return out
    }

    function _bytes(byteArray) {
        if (byteArray instanceof ArrayBuffer)
            return new Uint8Array(byteArray)
        return byteArray && byteArray.length !== undefined ? byteArray : []
    }
    function byteArrayToInt(byteArray) {
        const b = _bytes(byteArray)
        let result = 0
        for (let i = 0; i < b.length && i < 4; ++i)
            result |= (b[i] & 0xFF) << (8 * i)
        return result | 0
    }
    function byteArrayToIntBE(byteArray) {
        const b = _bytes(byteArray)
        let result = 0
        for (let i = 0; i < b.length; ++i)
            result = (result << 8) | (b[i] & 0xFF)
        return result | 0
    }

    function rgbToHex(rgbArray) {
        const valid = Array.isArray(rgbArray) && rgbArray.length >= 3
                      && rgbArray.slice(0, 3).every(c => typeof c === "number" && isFinite(c))
        if (!valid) {
            console.warn("无效的 RGB 数组:", rgbArray)
            return "#000000"
        }
        let text = "#"
        for (let i = 0; i < 3; ++i) {
            const c = Math.min(255, Math.max(0, Math.round(rgbArray[i])))
            text += (c < 16 ? "0" : "") + c.toString(16)
        }
        return text
    }
}
