pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// The edit tool bar: signature, text stamp, picture, crop, header and footer, watermark and
// password. Every button first passes the document's edit gate.
Rectangle {
    id: root
    property var document: null
    // Features that arrive with their own windows; their buttons stay disabled until then.
    property bool signAvailable: false
    property bool textAvailable: true
    property bool headerFooterAvailable: false
    property bool waterMarkAvailable: false
    signal insertSign(var signUrl)
    signal closeClicked()
    // Raised for the reader, which opens the windows (they need the active window).
    signal headerFooterRequested()
    signal waterMarkRequested()
    signal signPickerRequested()
    signal passwordRequested()

    height: 48
    color: "white"

    readonly property var buttons: [
        { label: "签名", tip: "添加签名", icon: "edit_sign.svg" },
        { label: "文本", tip: "添加文本", icon: "edit_text.svg" },
        { label: "图像", tip: "添加图像", icon: "edit_image.svg" },
        { label: "裁剪页面", tip: "单击以选择区域, 然后双击以裁剪", icon: "edit_crop.svg" },
        { label: "页眉页脚", tip: "页眉页脚", icon: "reader_headerfooter.svg" },
        { label: "水印", tip: "添加水印", icon: "reader_watermark.svg" },
        { label: "密码", tip: "设置密码", icon: "edit_password.svg" }
    ]
    property var selected: [false, false, false, false, false, false, false]

    // A window too narrow for the labelled buttons shows their icons only (each keeps its
    // tooltip); narrower still, the row shrinks to fit, so every button and 关闭 stay reachable.
    FontMetrics { id: labelMetrics; font.pixelSize: 14 }
    readonly property real labelledWidth: {
        var w = 60 + 6 * buttons.length
        for (var i = 0; i < buttons.length; ++i)
            w += 22 + 4 + labelMetrics.advanceWidth(buttons[i].label) + 16
        return w
    }
    readonly property bool compact: labelledWidth > width - 16

    function available(index) {
        switch (index) {
        case 0: return signAvailable
        case 1: return textAvailable
        case 4: return headerFooterAvailable
        case 5: return waterMarkAvailable
        }
        return true
    }
    function setSelected(index, value) {
        var s = []
        for (var i = 0; i < buttons.length; ++i)
            s.push(i === index ? value : false)
        selected = s
    }
    function deselect(index) {
        var s = selected.slice()
        s[index] = false
        selected = s
    }

    function buttonClick(index) {
        if (!document)
            return
        if (index < 0 || index >= buttons.length) {
            // 关闭 changes nothing in the file, so it needs no gate.
            setSelected(-1, false)
            document.readerType = WSSignType.Normal
            visible = false
            closeClicked()
            return
        }
        if (!available(index) || !document.editPermissionCheck())
            return
        var now = !selected[index]
        setSelected(index, now)
        switch (index) {
        case 0:
            signPickerRequested()
            break
        case 1:
            document.readerType = now ? WSSignType.EditText : WSSignType.Normal
            break
        case 2:
            document.readerType = WSSignType.EditImage
            break
        case 3:
            document.readerType = now ? WSSignType.EditCrop : WSSignType.Normal
            break
        case 4:
            deselect(4)
            headerFooterRequested()
            break
        case 5:
            deselect(5)
            document.readerType = WSSignType.Normal
            waterMarkRequested()
            break
        case 6:
            deselect(6)
            document.readerType = WSSignType.Normal
            passwordRequested()
            break
        }
    }

    Connections {
        target: root.document
        function onReaderTypeChanged(type) {
            if (type === WSSignType.Normal)
                root.setSelected(-1, false)
        }
    }

    Row {
        objectName: "editRow"
        anchors.centerIn: parent
        spacing: 6
        scale: implicitWidth > 0 ? Math.min(1, (root.width - 8) / implicitWidth) : 1
        Repeater {
            model: root.buttons.length
            delegate: Rectangle {
                id: editButton
                required property int index
                objectName: "editTool_" + root.buttons[editButton.index].label
                readonly property bool enabledHere: root.available(editButton.index)
                width: content.implicitWidth + 16
                height: 38
                radius: 4
                opacity: enabledHere ? 1 : 0.25
                color: enabledHere && (buttonMouse.containsMouse || root.selected[editButton.index]) ? "#EBEBEB" : "white"
                Row {
                    id: content
                    anchors.centerIn: parent
                    spacing: 4
                    Image {
                        width: 22; height: 22
                        anchors.verticalCenter: parent.verticalCenter
                        sourceSize.width: 44
                        sourceSize.height: 44
                        source: "qrc:/icons/resources/" + root.buttons[editButton.index].icon
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !root.compact
                        text: root.buttons[editButton.index].label
                        font.pixelSize: 14
                        color: "#262626"
                    }
                }
                MouseArea {
                    id: buttonMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: editButton.enabledHere
                    onClicked: root.buttonClick(editButton.index)
                }
                ToolTip.visible: buttonMouse.containsMouse
                ToolTip.delay: 500
                ToolTip.text: root.buttons[editButton.index].tip
            }
        }
        Rectangle {
            objectName: "editCloseButton"
            width: 60; height: 32
            anchors.verticalCenter: parent.verticalCenter
            radius: 4
            color: WSTheme.brandColor
            Text {
                anchors.centerIn: parent
                text: "关闭"
                color: "white"
                font.pixelSize: 13
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.buttonClick(-1)
            }
        }
    }
}
