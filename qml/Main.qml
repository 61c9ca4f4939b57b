import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZIDed 1.0

ApplicationWindow {
    id: mainWindow
    width: 1000
    height: 700
    visible: true
    title: "Folidex"

    ListModel { id: openedFiles }

    // The document the commands act on: the last one opened.
    property string selectedFilePath: ""

    menuBar: WSAppMenuBar {
        id: appMenuBar
        appWindow: mainWindow
        selectedFileIndex: openedFiles.count - 1
        selectedFilePath: mainWindow.selectedFilePath
        windowHandles: ["fileOpenClicked", "fileSaveClicked"]
        onFileOpenClicked: {
            var url = WSFileDialogHelper.getOpenFileUrl("")
            if (url.toString() !== "")
                mainWindow.preOpenFile(url)
        }
        onFileSaveClicked: function(index, filePath) {
            var doc = WSMupdfManager.getDocWithFileUrl(filePath)
            if (doc && doc.saveDocument() < 0)
                statusText.text = "保存失败"
        }
    }

    function preOpenFile(url) {
        var doc = WSMupdfManager.addDocument(url)
        if (!doc) {
            statusText.text = "非本地文件或文件损坏"
            return
        }
        var result = doc.openDocument(url, "")
        if (result === -1) {
            statusText.text = "非本地文件或文件损坏"
            return
        }
        if (result === 0) {
            statusText.text = "此文件需要打开密码"
            return
        }
        var path = doc.filePath
        openedFiles.append({ name: path.substring(path.lastIndexOf("/") + 1), pages: doc.getPageCount() })
        mainWindow.selectedFilePath = url.toString()
        statusText.text = ""
    }

    Connections {
        target: WSMupdfManager
        function onFileOpened(filePath) { mainWindow.preOpenFile(filePath) }
    }

    onClosing: function(close) {
        close.accepted = false
        Qt.quit()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: openedFiles.count > 0 ? "已打开的文件" : "请从命令行打开 PDF 文件"
            font.pixelSize: 20
        }
        Label { id: statusText; color: "#E34D59" }

        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            model: openedFiles
            spacing: 6
            delegate: Label {
                text: model.name + " — " + model.pages + " 页"
                font.pixelSize: 16
            }
        }
    }
}
