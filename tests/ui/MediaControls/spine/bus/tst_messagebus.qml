import QtQuick
import QtTest
import MediaControls
import VelmoraTestLog

Item {
    id: root

    Component {
        id: listenerComponent
        MessageListener {
            property var received: []
            onMessage: function (messageType, data) {
                received = received.concat([{ type: messageType, data: data }])
            }
        }
    }

    Component {
        id: throwingComponent
        MessageListener {
            onMessage: function (messageType, data) { throw new Error("page boom") }
        }
    }

    TestCase {
        name: "MessageBus"

        function subscribersOf(type) {
            return MessageBus._subscribers[String(type)] || []
        }

        function test_fixedTypes() {
            const names = Object.keys(MessageBus.messageTypes)
            compare(names.length, 25)
            for (const name of names) {
                const expected = name === "UPDATE_DEVICE_DB" ? "update_device_dB" : name.toLowerCase()
                compare(MessageBus.messageTypes[name], expected, name)
            }
        }

        function test_deliveryOrderSurvivesThrowingCallback() {
            const log = []
            const first = function (t, d) { log.push("first:" + d) }
            const thrower = function (t, d) { throw new Error("boom") }
            const last = function (t, d) { log.push("last:" + t + ":" + d) }
            MessageBus.subscribe("order", first)
            MessageBus.subscribe("order", thrower)
            MessageBus.subscribe("order", last)
            MessageBus.publish("order", 3)
            compare(log, ["first:3", "last:order:3"])
            MessageBus.unsubscribe("order", first)
            MessageBus.unsubscribe("order", thrower)
            MessageBus.unsubscribe("order", last)
            compare(subscribersOf("order").length, 0)
        }

        function test_throwingListenerReachesTheBusLog() {
            createTemporaryObject(throwingComponent, root, { messageTypes: ["page"] })
            const after = createTemporaryObject(listenerComponent, root, { messageTypes: ["page"] })
            // Not swallowed as a warning of the engine's signal handler.
            failOnWarning(/page boom/)
            LogCatcher.start()
            MessageBus.publish("page", 4)
            const lines = LogCatcher.stop()
            verify(lines.indexOf("critical: 消息回调执行错误: Error: page boom") >= 0, lines.join("\n"))
            compare(after.received.map(function (m) { return m.data }), [4], "later callbacks still run")
        }

        // What a callback removes while a message is delivered decides which
        // of the later callbacks still receive it.
        function test_removalDuringDelivery_data() {
            return [
                { tag: "later callback removed", remove: [["rm", "c"]], called: ["a", "b", "d"] },
                { tag: "two later ones removed", remove: [["rm", "c"], ["rm", "d"]], called: ["a", "b"] },
                { tag: "itself removed", remove: [["rm", "b"]], called: ["a", "b", "c", "d"] },
                { tag: "earlier one removed", remove: [["rm", "a"]], called: ["a", "b", "c", "d"] },
                { tag: "same callback under another type removed", remove: [["rm-other", "c"]],
                  called: ["a", "b", "c", "d"] }
            ]
        }

        function test_removalDuringDelivery(data) {
            const log = []
            const cbs = {}
            for (const name of ["a", "c", "d"])
                cbs[name] = function (t, d) { log.push(name) }
            cbs.b = function (t, d) {
                log.push("b")
                for (const [type, name] of data.remove)
                    MessageBus.unsubscribe(type, cbs[name])
            }
            MessageBus.subscribe("rm-other", cbs.c)
            for (const name of ["a", "b", "c", "d"])
                MessageBus.subscribe("rm", cbs[name])
            MessageBus.publish("rm", 1)
            for (const name of ["a", "b", "c", "d"]) {
                MessageBus.unsubscribe("rm", cbs[name])
                MessageBus.unsubscribe("rm-other", cbs[name])
            }
            compare(subscribersOf("rm").length, 0)
            compare(subscribersOf("rm-other").length, 0)
            compare(log, data.called)
        }

        function test_subscribedDuringDeliveryWaitsForNextMessage() {
            const log = []
            const late = function (t, d) { log.push("late:" + d) }
            const early = function (t, d) {
                log.push("early:" + d)
                if (d === 1)
                    MessageBus.subscribe("nested", late)
            }
            MessageBus.subscribe("nested", early)
            MessageBus.publish("nested", 1)
            compare(log, ["early:1"])
            MessageBus.publish("nested", 2)
            compare(log, ["early:1", "early:2", "late:2"])
            MessageBus.unsubscribe("nested", early)
            MessageBus.unsubscribe("nested", late)
        }

        function test_unsubscribeRemovesFirstOccurrenceOnly() {
            let count = 0
            const cb = function () { ++count }
            MessageBus.subscribe("dup", cb)
            MessageBus.subscribe("dup", cb)
            MessageBus.publish("dup", null)
            compare(count, 2)
            MessageBus.unsubscribe("dup", cb)
            MessageBus.publish("dup", null)
            compare(count, 3)
            MessageBus.unsubscribe("dup", cb)
            MessageBus.unsubscribe("dup", cb)       // not subscribed any more: no effect
            MessageBus.unsubscribe("never", cb)     // unknown type: no effect
            MessageBus.publish("dup", null)
            MessageBus.publish("nobody-listens", 1)
            compare(count, 3)
        }

        function test_numericTypeMatchesItsText() {
            const got = []
            const cb = function (t, d) { got.push(t + "=" + d) }
            MessageBus.subscribe(7, cb)
            MessageBus.publish("7", "a")
            MessageBus.publish(7, "b")
            compare(got, ["7=a", "7=b"])
            MessageBus.unsubscribe("7", cb)
            compare(subscribersOf(7).length, 0)
        }

        function test_convenience_data() {
            const t = MessageBus.messageTypes
            return [
                { tag: "configChanged", fn: "publishConfigChanged", args: ["k", 4], type: t.CONFIG_CHANGED, data: { key: "k", value: 4 } },
                { tag: "listenMode", fn: "publishListenModeChanged", args: ["com.x"], type: t.LISTEN_MODE_CHANGED, data: "com.x" },
                { tag: "deviceDdB", fn: "publishUpdateDeviceDdB", args: [5], type: "update_device_dB", data: 5 },
                { tag: "autoGain", fn: "publishUpdateAutoGain", args: [1], type: t.UPDATE_AUTO_GAIN, data: 1 },
                { tag: "autoGainOn", fn: "publishUpdateAutoGainOn", args: [0], type: t.UPDATE_AUTO_GAIN_ON, data: 0 },
                { tag: "otherLightOff", fn: "publishUpdateOtherLightOff", args: [1], type: t.UPDATE_OTHER_LIGHT_OFF, data: 1 },
                { tag: "autoGainLevel", fn: "publishAutoGainLevel", args: [12], type: t.AUTO_GAIN_LEVEL, data: 12 },
                { tag: "micGain", fn: "publishUpdateMicGainLevel", args: [9], type: t.UPDATE_MIC_GAIN_LEVEL, data: 9 },
                { tag: "eqCurrent", fn: "publishUpdateDeviceEqualizerCurrent", args: [2], type: t.UPDATE_DEVICE_EQUALIZER_CURRENT, data: 2 },
                { tag: "eqByType", fn: "publishUpdateDeviceEqualizerCurrentChangeByType", args: [true], type: t.UPDATE_DEVICE_EQUALIZER_CURRENT_CHANGE_BY_TYPE, data: true },
                { tag: "mute", fn: "publishMuteState", args: [1], type: t.MUTE_STATE, data: 1 },
                { tag: "power", fn: "publishPowerState", args: [0], type: t.POWER_STATE, data: 0 },
                { tag: "antiNoise", fn: "publishAntiNoiseState", args: [1], type: t.ANTI_NOISE_STATE, data: 1 },
                { tag: "listenOutput", fn: "publishListenOutputState", args: [1], type: t.LISTEN_OUTPUT_STATE, data: 1 },
                { tag: "listenVolume", fn: "publishListenVolumeLevel", args: [6], type: t.LISTEN_VOLUME_LEVEL, data: 6 },
                { tag: "micRatio", fn: "publishMicListenRatio", args: [7], type: t.MIC_LISTEN_RATIO, data: 7 },
                { tag: "firmware", fn: "publishUpdateFirmware", args: ["https://h/f.bin"], type: t.UPDATE_FIRMWARE, data: "https://h/f.bin" },
                { tag: "firmwareDisconnected", fn: "publishUpdateFirmwareDisconnected", args: [], type: t.UPDATE_FIRMWARE_DISCONNECTED, data: true },
                { tag: "screenPower", fn: "publishScreenPowerStateChanged", args: [false], type: t.SCREEN_POWER_STATE_CHANGED, data: false },
                { tag: "aiJianzao", fn: "publishAIJianzaoState", args: [2], type: t.AI_JIANZAO_STATE, data: 2 },
                { tag: "backgroundLight", fn: "publishBackgroundLightMode", args: [3], type: t.BACKGROUND_LIGHT_MODE, data: 3 },
                { tag: "configMessage", fn: "publishUpdateConfigMessage", args: ["r40"], type: t.UPDATE_CONFIG_MESSAGE, data: "r40" },
                { tag: "appSelected", fn: "publishAppSelected", args: [{ name: "A" }], type: t.APP_SELECTED, data: { name: "A" } }
            ]
        }

        function test_convenience(row) {
            const got = []
            const cb = function (t, d) { got.push({ type: t, data: d }) }
            MessageBus.subscribe(row.type, cb)
            MessageBus[row.fn].apply(MessageBus, row.args)
            MessageBus.unsubscribe(row.type, cb)
            compare(got.length, 1)
            compare(got[0].type, row.type)
            compare(got[0].data, row.data)
        }
    }

    TestCase {
        name: "MessageListener"

        function subscribersOf(type) {
            return MessageBus._subscribers[String(type)] || []
        }

        function test_followsChangedTypes() {
            const l = createTemporaryObject(listenerComponent, root, { messageTypes: [5] })
            MessageBus.publish(5, { levelLeft: 0.5 })
            compare(l.received.length, 1)
            compare(l.received[0].type, "5")
            l.messageTypes = [7]
            MessageBus.publish(5, "old")
            MessageBus.publish(7, "num")
            MessageBus.publish("7", "text")
            compare(l.received.map(function (m) { return m.data }), [{ levelLeft: 0.5 }, "num", "text"])
            compare(subscribersOf(5).length, 0)
        }

        function test_skipsEmptyEntriesAndKeepsDuplicates() {
            const l = createTemporaryObject(listenerComponent, root,
                                            { messageTypes: ["alpha", "", null, undefined, "beta", "beta"] })
            compare(l._subscribedTypes, ["alpha", "beta", "beta"])
            compare(subscribersOf("").length, 0)
            compare(subscribersOf("null").length, 0)
            compare(subscribersOf("undefined").length, 0)
            MessageBus.publish("alpha", 1)
            MessageBus.publish("beta", 2)
            compare(l.received.map(function (m) { return m.type + m.data }), ["alpha1", "beta2", "beta2"])
        }

        function test_singleTypeWithoutList() {
            const l = createTemporaryObject(listenerComponent, root, { messageTypes: "mute_state" })
            compare(l._subscribedTypes, ["mute_state"])
            MessageBus.publishMuteState(1)
            compare(l.received.length, 1)
            compare(subscribersOf("m").length, 0)
        }

        function test_destroyedListenerLeavesTheBus() {
            const l = listenerComponent.createObject(root, { messageTypes: ["gone", "gone2"] })
            const handler = l._handler
            compare(subscribersOf("gone").indexOf(handler), 0)
            l.destroy()
            wait(0)
            compare(subscribersOf("gone").length, 0)
            compare(subscribersOf("gone2").length, 0)
            MessageBus.publish("gone", 1)     // nothing left to call, nothing thrown
        }

        function test_listenerCreatedDuringDeliveryMissesThatMessage() {
            let opened = null
            const opener = createTemporaryObject(listenerComponent, root,
                                                 { messageTypes: [MessageBus.messageTypes.UPDATE_AUTO_GAIN] })
            opener.onMessage = function () {
                if (!opened)
                    opened = listenerComponent.createObject(root,
                                  { messageTypes: [MessageBus.messageTypes.UPDATE_AUTO_GAIN] })
            }
            MessageBus.publishUpdateAutoGain(1)
            verify(opened !== null)
            compare(opened.received.length, 0)
            MessageBus.publishUpdateAutoGain(0)
            compare(opened.received.length, 1)
            compare(opened.received[0].data, 0)
            opened.destroy()
        }

        function test_listenerDestroyedByEarlierCallbackIsNotCalled() {
            const victim = listenerComponent.createObject(root, { messageTypes: ["close"] })
            const closer = function () { victim.destroy(); victim._unsubscribeAll() }
            // The closer runs first: the page it closes must not get the message.
            MessageBus._subscribers["close"] = [closer].concat(MessageBus._subscribers["close"])
            MessageBus.publish("close", 1)
            compare(victim.received.length, 0)
            MessageBus.unsubscribe("close", closer)
        }
    }
}
