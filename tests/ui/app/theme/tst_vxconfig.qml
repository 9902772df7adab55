import QtQuick
import QtTest
import MediaControls
import VEXOVelmora

TestCase {
    id: tc
    name: "VxConfig"
    width: 200
    height: 200
    visible: true
    when: windowShown

    Component {
        id: imageComp
        Image {}
    }

    function cleanup() {
        HIDDeviceMgr.deviceInfo = ({})
    }

    function test_theme() {
        compare(VxConfig.activeTheme, 1)
        verify(Qt.colorEqual(VxConfig.mainColor, "#000000"))
        verify(Qt.colorEqual(VxConfig.secondaryColor, "#0075FF"))
        verify(Qt.colorEqual(VxConfig.highlightColor, "#2B8CFF"))
    }

    function test_deviceImage_data() {
        const rows = []
        const models = [
            { tag: "no device", info: {}, files: ["device_k7", "device2_k7", "device1_k7"] },
            { tag: "K7", info: { dpid: 0x9829 }, files: ["device_k7", "device2_k7", "device1_k7"] },
            { tag: "R40", info: { dpid: 0x1396 }, files: ["device_r40", "device2_r40", "device1_r40"] },
            { tag: "T90", info: { dpid: 0x1397 }, files: ["device_t90", "device2_t90", "device1_t90"] },
            { tag: "other product", info: { dpid: 0x1234 }, files: ["device_k7", "device2_k7", "device1_k7"] },
        ]
        for (const m of models)
            for (let kind = 0; kind < 3; ++kind)
                rows.push({ tag: m.tag + " kind " + kind, info: m.info, kind: kind,
                            file: "VEXOVelmora/icons/" + m.files[kind] + ".png" })
        return rows
    }
    function test_deviceImage(data) {
        HIDDeviceMgr.deviceInfo = data.info
        const url = String(VxConfig.getDeviceImage(data.kind))
        verify(url.endsWith(data.file), url)
        const img = createTemporaryObject(imageComp, tc, { source: url })
        tryCompare(img, "status", Image.Ready)
    }

    function test_iconUrl() {
        verify(String(VxConfig.iconUrl("icons/close_mac1.svg")).endsWith("/VEXOVelmora/icons/close_mac1.svg"))
        compare(String(VxConfig.iconUrl("icons/a.svg", "")), String(VxConfig.iconUrl("icons/a.svg")))
        verify(String(VxConfig.iconUrl("a.svg", "icons/")).endsWith("/VEXOVelmora/icons/a.svg"))
    }

    function test_hexToRgb_data() {
        return [
            { tag: "black", text: "#000000", bytes: [0, 0, 0, 0] },
            { tag: "lower", text: "#ff8c00", bytes: [0, 140, 255, 0] },
            { tag: "upper", text: "#FF8C00", bytes: [0, 140, 255, 0] },
            { tag: "no hash", text: "FF8C00", bytes: [0, 140, 255, 0] },
            { tag: "alpha first", text: "#80FF8C00", bytes: [0, 140, 255, 128] },
            { tag: "more than eight digits", text: "#12FFFFFFFF", bytes: [255, 255, 255, 255] },
            { tag: "not hex", text: "#zz0000", bytes: [0, 0, 0, 0] },
            { tag: "empty", text: "", bytes: [0, 0, 0, 0] },
            { tag: "hash only", text: "#", bytes: [0, 0, 0, 0] },
        ]
    }
    function test_hexToRgb(data) {
        compare(VxConfig.hexToRgb(data.text), data.bytes)
    }

    function test_intToBytes_data() {
        return [
            { tag: "8 bit", fn: "intToByteArray", args: [0x1234], out: [0x34] },
            { tag: "8 bit negative", fn: "intToByteArray", args: [-1], out: [255] },
            { tag: "16 LE", fn: "intToByteArray16LE", args: [0x1234], out: [0x34, 0x12] },
            { tag: "16 BE", fn: "intToByteArray16BE", args: [0x1234], out: [0x12, 0x34] },
            { tag: "32 LE", fn: "intToByteArray32LE", args: [0x12345678], out: [0x78, 0x56, 0x34, 0x12] },
            { tag: "32 BE", fn: "intToByteArray32BE", args: [0x12345678], out: [0x12, 0x34, 0x56, 0x78] },
            { tag: "32 LE negative", fn: "intToByteArray32LE", args: [-2], out: [0xFE, 0xFF, 0xFF, 0xFF] },
            { tag: "32 LE above 2^31", fn: "intToByteArray32LE", args: [0xFF8C0080], out: [0x80, 0x00, 0x8C, 0xFF] },
            { tag: "N three", fn: "intToByteArrayN", args: [0x123456, 3], out: [0x56, 0x34, 0x12] },
            { tag: "N zero", fn: "intToByteArrayN", args: [0x12, 0], out: [] },
            { tag: "N six positive", fn: "intToByteArrayN", args: [1, 6], out: [1, 0, 0, 0, 0, 0] },
            { tag: "N six negative", fn: "intToByteArrayN", args: [-1, 6], out: [255, 255, 255, 255, 255, 255] },
        ]
    }
    function test_intToBytes(data) {
        compare(VxConfig[data.fn].apply(VxConfig, data.args), data.out)
    }

    function test_bytesToInt_data() {
        return [
            { tag: "LE", fn: "byteArrayToInt", bytes: [0x34, 0x12], out: 0x1234 },
            { tag: "BE", fn: "byteArrayToIntBE", bytes: [0x12, 0x34], out: 0x1234 },
            { tag: "LE negative", fn: "byteArrayToInt", bytes: [0xFF, 0xFF, 0xFF, 0x80], out: -2130706433 },
            { tag: "BE all ones", fn: "byteArrayToIntBE", bytes: [0xFF, 0xFF, 0xFF, 0xFF], out: -1 },
            { tag: "LE masks", fn: "byteArrayToInt", bytes: [0x1FF, -1], out: 0xFFFF },
            { tag: "LE empty", fn: "byteArrayToInt", bytes: [], out: 0 },
            { tag: "BE empty", fn: "byteArrayToIntBE", bytes: [], out: 0 },
            { tag: "LE fifth byte ignored", fn: "byteArrayToInt", bytes: [1, 0, 0, 0, 7], out: 1 },
            { tag: "LE buffer", fn: "byteArrayToInt", bytes: new Uint8Array([0x34, 0x12]).buffer, out: 0x1234 },
        ]
    }
    function test_bytesToInt(data) {
        compare(VxConfig[data.fn](data.bytes), data.out)
    }

    function test_roundTrip() {
        for (const v of [0, 1, -1, 0x7FFFFFFF, -0x80000000, 123456789]) {
            compare(VxConfig.byteArrayToInt(VxConfig.intToByteArray32LE(v)), v)
            compare(VxConfig.byteArrayToIntBE(VxConfig.intToByteArray32BE(v)), v)
        }
    }

    function test_rgbToHex_data() {
        return [
            { tag: "rounds and clamps", rgb: [255.4, -3, 16], hex: "#ff0010", warn: false },
            { tag: "lower case", rgb: [171, 205, 239], hex: "#abcdef", warn: false },
            { tag: "extra entries ignored", rgb: [1, 2, 3, 4], hex: "#010203", warn: false },
            { tag: "too short", rgb: [1, 2], hex: "#000000", warn: true },
            { tag: "not a list", rgb: "#ffffff", hex: "#000000", warn: true },
            { tag: "not numbers", rgb: [1, "x", 3], hex: "#000000", warn: true },
        ]
    }
    function test_rgbToHex(data) {
        if (data.warn)
            ignoreWarning(new RegExp("^无效的 RGB 数组:"))
        compare(VxConfig.rgbToHex(data.rgb), data.hex)
    }

    function test_createWindowMissingDocument() {
        ignoreWarning(new RegExp("^创建 Window 失败:"))
        compare(VxConfig.createWindow("NoSuchWindow", tc), null)
    }
}
