import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "customComponents"

// A main window's flows that make new PDF documents (WSCreateFlow): this view adds the password
// dialog and the progress overlay, and hands the flow's requests to the window.
WSCreateFlow {
    id: flows

    // The window: openFile(path, password, isTemp, title), openSelectFiles(urls), closeFile(row,
    // path) and updateSelection(index) (tab row + 1).
    property var window: null
    // Where the dialog and the overlay of a long merge show.
    property Item overlayParent: null

    property alias pwdDialog2: pwdDialog2
    property alias mergeProgressView: mergeProgressView

    onOpenFileRequested: (url, password, isTemp, title) => window.openFile(url, password, isTemp, title)
    onOpenSelectFilesRequested: (urls) => window.openSelectFiles(urls)
    onCloseFileRequested: (row, path) => window.closeFile(row, path)
    onSelectionRequested: (index) => window.updateSelection(index)
    onMergeTabRequested: (title, path) => tabModel.append({ type: 2, wselected: false, wfilePath: path, wtitle: title,
                                                            suffix: "", havePWD: false })
    onPasswordRequested: (url, name) => {
        pwdDialog2.data = url
        pwdDialog2.csSubTitle = name
        pwdDialog2.open()
    }

    WSInputDialog {
        id: pwdDialog2
        objectName: "pwdDialog2"
        parent: flows.overlayParent
        csTitle: "请输入文件密码"
        csPlaceholderText: "请输入密码"
        isPassword: true
        onConfirmBtnClicked: (text) => flows.submitPassword(pwdDialog2.data, text)
        onCancelBtnClicked: flows.cancelPassword()
    }

    // The overlay of a running merge: its progress and a button that stops it.
    Popup {
        id: mergeProgressView
        objectName: "mergeProgressView"
        property real fraction: flows.fraction
        property bool cancelling: flows.cancelling
        // What runs: "文件合并中..." or "文件转换中...".
        property string title: flows.progressTitle
        parent: flows.overlayParent
        visible: flows.progressShown
        anchors.centerIn: parent
        width: 300
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 16

        background: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.75)
            radius: 12
        }

        contentItem: Column {
            spacing: 12
            Text {
                objectName: "mergeProgressText"
                width: parent.width
                text: mergeProgressView.cancelling ? "正在取消..."
                      : mergeProgressView.title + " " + Math.floor(mergeProgressView.fraction * 100) + "%"
                color: "white"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
            }
            ProgressBar {
                id: mergeProgressBar
                objectName: "mergeProgressBar"
                width: parent.width
                from: 0
                to: 1
                value: mergeProgressView.fraction
                // The style's own dark fill vanishes on the dark panel: the share done is drawn
                // in the brand colour over a light track.
                background: Rectangle {
                    implicitHeight: 6
                    radius: 3
                    color: WSTheme.dividers
                }
                contentItem: Item {
                    implicitHeight: 6
                    Rectangle {
                        objectName: "mergeProgressFill"
                        width: mergeProgressBar.visualPosition * parent.width
                        height: parent.height
                        radius: 3
                        color: WSTheme.brandColor
                    }
                }
            }
            Button {
                objectName: "mergeCancelButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "取消"
                enabled: !mergeProgressView.cancelling && flows.working
                onClicked: flows.cancel()
            }
        }
    }
}
