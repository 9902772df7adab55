import QtQuick

// Receives the bus messages of the listed types and hands each to onMessage.
QtObject {
    id: listener

    property var messageTypes: []

    // Handler: onMessage: function(messageType, data) { ... }. Held as a
    // function, not a signal handler, so what it throws reaches the bus.
    property var onMessage: null

    property var _subscribedTypes: []
    property var _handler: null
    property bool _completed: false

    function _unsubscribeAll() {
        const types = _subscribedTypes
        for (let i = 0; i < types.length; ++i)
            MessageBus.unsubscribe(types[i], _handler)
        _subscribedTypes = []
    }

    function _resubscribe() {
        _unsubscribeAll()
        // A single type given without a list counts as a list of one.
        const single = typeof messageTypes === "string" || typeof messageTypes === "number"
        const wanted = single ? [messageTypes] : (messageTypes || [])
        const subscribed = []
        for (let i = 0; i < wanted.length; ++i) {
            const type = wanted[i]
            if (type === undefined || type === null || type === "")
                continue
            MessageBus.subscribe(type, _handler)
            subscribed.push(type)
        }
        _subscribedTypes = subscribed
    }

    onMessageTypesChanged: if (_completed) _resubscribe()

    Component.onCompleted: {
        // Held in the closure: no id or property lookup on each message.
        const self = listener
        const current = { handler: self.onMessage }
        self.onMessageChanged.connect(function () { current.handler = self.onMessage })
        _handler = function (messageType, data) {
            const handler = current.handler
            if (typeof handler === "function")
                handler.call(self, messageType, data)
        }
        _completed = true
        _resubscribe()
    }

    Component.onDestruction: _unsubscribeAll()
}
