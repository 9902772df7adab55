import QtQuick

// Stands in for the control page the welcome page pushes.
Item {
    objectName: "controlPageStub"
}
