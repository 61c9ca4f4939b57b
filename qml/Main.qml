pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Qt.labs.qmlmodels
import ZIDed 1.0
import "customComponents"
import "reader"

// A main window: a bar of tabs over a stack of pages (page 0 the home page, one reader per tab).
// It owns the flows that open files (command line, second launch, drops, the open dialog, the
// home page, the window menu), ask for passwords and close tabs and the window itself.
ApplicationWindow {
    id: mainWindow
    // 1420 × 1000, or the screen's free area when that is smaller (the bottom bar stays reachable).
    width: Math.min(1420, Screen.desktopAvailableWidth > 0 ? Screen.desktopAvailableWidth : 1420)
    height: Math.min(1000, Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight : 1000)
    minimumWidth: 400
    minimumHeight: 400
    visible: true
    title: tabModel.windowTitle

    // File URL texts still waiting for the password dialog; the first one is being asked.
    readonly property alias pwdFiles: openFlow.waiting

    property alias tabModel: tabModel
    property alias menuFileModel: menuFileModel
    property alias screenModel: screenModel
    property alias pwdDialog: pwdDialog
    property alias renameDialog: renameDialog
    property alias appMenuBar: appMenuBar
    readonly property alias currentPageIndex: pageStack.currentIndex

    // The selected tab row (-1 on the home page) and its file.
    readonly property int selectedRow: pageStack.currentIndex - 1
    readonly property string selectedFilePath: tabModel.selectedFilePath

    // The tabs, their files, titles, marks and selection.
    WSTabListModel {
        id: tabModel
        objectName: "tabModel"
    }
    // Opening files into the tabs, and the queue of files waiting for their passwords.
    WSOpenFlow {
        id: openFlow
        tabModel: tabModel
    }
    ListModel { id: screenModel }
    ListModel { id: menuFileModel }

    menuBar: WSAppMenuBar {
        id: appMenuBar
        appWindow: mainWindow
        creationFlows: createFlows
        screenModel: screenModel
        menuFileModel: menuFileModel
        // Refreshed with the lists: closing an earlier window moves this one up.
        section: Math.max(0, WSWindowManager.getWindowIndex(mainWindow))
        selectedFileIndex: mainWindow.selectedRow
        selectedFilePath: mainWindow.selectedFilePath
        windowHandles: ["fileOpenClicked", "fileSaveClicked", "fileRenameClicked", "fileCloseClicked",
                        "filePrintClicked", "windowNewClicked", "screenClicked", "fileCreateFromFileClicked",
                        "fileCreateFromClipboardClicked", "fileCreateBlankClicked"]
        onFileOpenClicked: mainWindow.openFromDialog()
        onFileCreateFromFileClicked: createFlows.createFromFiles()
        onFileCreateFromClipboardClicked: createFlows.createFromClipboard()
        onFileCreateBlankClicked: createFlows.createBlank()
        onFileSaveClicked: function(index, filePath) {
            if (tabModel.tabType(index) === WSTabListModel.LocalFile)
                WSMupdfManager.saveDoc(filePath)
        }
        onFileRenameClicked: function(index, filePath) { mainWindow.openRenameDialog(filePath) }
        onFilePrintClicked: function(index, filePath) { mainWindow.printFile(index, filePath) }
        onFileCloseClicked: function(index, filePath) { mainWindow.closeFile(index, filePath) }
        onWindowNewClicked: function(index, filePath) { WSWindowManager.createNewWindow(filePath) }
        onScreenClicked: function(screenName) {
            console.log("移到屏幕:", screenName)
            WSScreenManager.moveToScreen(mainWindow, screenName)
        }
        onSelectFileWithFilePath: function(section, index, filePath) {
            if (section === WSWindowManager.getWindowIndex(mainWindow))
                mainWindow.preOpenFile([filePath])
            else
                WSWindowManager.switchToWindow(section, filePath)
        }
        onAddSignClicked: function(index, filePath) {
            var reader = mainWindow.readerFor(filePath)
            if (reader)
                reader.addSignFromMenuBar()
        }
    }

    // ---- selection, titles and the ":n" suffixes ----

    function updateSelection(index) {
        WSAppSettings.windowTabClick()
        tabModel.select(index - 1)
        updateListModels()
        pageStack.currentIndex = index
        // With more tabs than the bar shows, the selected one is scrolled into view once the new
        // tab has its place in the bar.
        // This qmllint takes Qt.callLater for a property, not the method it is.
        if (index > 0)
            Qt.callLater(mainWindow.revealSelectedTab) // qmllint disable type
    }

    // Scrolls the tab bar so the selected tab shows whole (also after the window got narrower).
    function revealSelectedTab() {
        if (pageStack.currentIndex > 0 && pageStack.currentIndex <= tabModel.count)
            tabList.positionViewAtIndex(pageStack.currentIndex - 1, ListView.Contain)
    }

    // Scrolls the tab bar by one tab: the tab cut at that end, or else the next one hidden beyond
    // it, comes into view whole. (Only the tabs in view are sure to exist as items.)
    function scrollTabs(direction) {
        var y = tabList.height / 2
        var edge = direction < 0 ? tabList.contentX + 1 : tabList.contentX + tabList.width - 1
        var index = tabList.indexAt(edge, y)
        var tab = index >= 0 ? tabList.itemAtIndex(index) : null
        if (!tab)
            return
        if (direction < 0) {
            if (tab.x >= tabList.contentX - 0.5)
                index -= 1
            if (index >= 0)
                tabList.positionViewAtIndex(index, ListView.Beginning)
        } else {
            if (tab.x + tab.width <= tabList.contentX + tabList.width + 0.5)
                index += 1
            if (index < tabModel.count)
                tabList.positionViewAtIndex(index, ListView.End)
        }
    }

    function updateCurrentSelection() {
        updateSelection(Math.min(pageStack.currentIndex, tabModel.count))
    }

    // The ":n" marks of every window's tabs and the window menu's file list.
    function updateListModels() {
        appMenuBar.section = Math.max(0, WSWindowManager.getWindowIndex(mainWindow))
        var entries = tabModel.refreshSuffixes(WSWindowManager.getAllTabModels())
        menuFileModel.clear()
        for (var i = 0; i < entries.length; ++i)
            menuFileModel.append(entries[i])
    }

    function updateScreen() {
        screenModel.clear()
        var screens = WSScreenManager.getScreens(mainWindow)
        for (var i = 0; i < screens.length; ++i)
            screenModel.append({ screenName: screens[i].screenName })
    }

    function readerFor(filePath) {
        var row = tabModel.rowOf(filePath)
        if (row < 0)
            return null
        return pageRepeater.itemAt(row) as WSReader
    }

    // ---- opening ----

    // Every entry is a file URL or a local path (text or url); each file opens at most once per window.
    // Protected files join the password queue behind the ones already waiting (a launch with
    // several files announces them one by one), so each is asked for in turn.
    function preOpenFile(files) {
        var waiting = openFlow.waiting.length
        var list = tabModel.fileKeys(files)
        var fresh = tabModel.notOpen(list)
        if (fresh.length === 0) {
            updateSelection(list.length > 0 ? tabModel.rowOf(list[0]) + 1 : 0)
        } else {
            for (var j = 0; j < fresh.length; ++j)
                openFile(fresh[j], "", false, "")
        }
        if (waiting === 0 && openFlow.waiting.length > 0)
            askPasswordFor(openFlow.waiting[0])
    }

    function askPasswordFor(filePath) {
        pwdDialog.data = filePath
        pwdDialog.csSubTitle = WSFileHelper.getBaseName(filePath)
        // This qmllint takes Qt.callLater for a property, not the method it is.
        Qt.callLater(pwdDialog.open) // qmllint disable type
    }

    function openFile(filePath, password, isTemp, fileTitle) {
        var outcome = openFlow.open(filePath, password, isTemp, fileTitle)
        if (outcome === WSOpenFlow.NeedsPassword)
            return
        if (outcome === WSOpenFlow.WrongPassword) {
            WSMessageBox.critical("提示", "密码校验失败")
            askPasswordFor(filePath)
            return
        }
        if (outcome === WSOpenFlow.Failed) {
            WSMessageBox.critical("提示", "非本地文件或文件损坏")
        } else {
            updateSelection(openFlow.openedRow + 1)
            if (!isTemp)
                home.reload()
            WSWindowManager.windowDidOpenOrCloseFile()
        }
        if (password !== "")
            openNextPwdFile()
    }

    function openNextPwdFile() {
        var next = openFlow.nextWaiting()
        if (next !== "")
            askPasswordFor(next)
    }

    function openSelectFiles(files) {
        var missing = []
        var present = []
        for (var i = 0; i < files.length; ++i) {
            if (WSFileHelper.pathExists(files[i].toString()))
                present.push(files[i])
            else
                missing.push(WSFileHelper.getAbsolutePath(files[i].toString()))
        }
        if (missing.length > 0) {
            WSMessageBox.information("", "您尝试打开的文件已不再可用，无法打开。")
            WSFileStorageManager.deleteFileRecord(missing)
            WSFileHelper.removeThumbnailsForFiles(missing)
            if (present.length > 0)
                preOpenFile(present)
            home.reload()
        } else {
            preOpenFile(present)
        }
    }

    function openFromDialog() {
        var url = WSFileDialogHelper.getOpenFileUrl("")
        if (String(url) === "")
            return
        console.log("选择的文件:", url)
        openSelectFiles([url])
    }

    function dropFiles(urls) {
        var files = tabModel.pdfFiles(urls)
        if (files.length > 0)
            preOpenFile(files)
    }

    // ---- renaming ----

    function openRenameDialog(filePath) {
        renameDialog.data = filePath
        renameDialog.csText = WSFileHelper.getBaseName(filePath)
        renameDialog.open()
    }


    // ---- closing ----

    function closeFile(index, filePath) {
        if (filePath === "" || index < 0 || index >= tabModel.count)
            return
        if (tabModel.tabType(index) === 0 && WSMupdfManager.docHaveUnsavedData(filePath)) {
            var answer = WSMessageBox.showSaveDiscardCancelDialog("文档已修改, 是否保存？")
            actionAfterDialogClick(0, index, filePath, answer)
            return
        }
        var type = tabModel.tabType(index)
        closeIndex(index)
        if (type !== 2)
            WSMupdfManager.closeDocument(filePath)
    }

    function actionAfterDialogClick(action, index, filePath, answer) {
        if (answer === 0) {
            if (WSMupdfManager.saveDoc(filePath) < 0)
                return
            // A temporary document saved elsewhere now lives in its new file.
            if (tabModel.tabType(index) === 0)
                filePath = tabModel.filePath(index)
        } else if (answer !== 1) {
            return
        }
        if (action === 0) {
            // "不保存": the pending edits go with the document once no tab shows it any more.
            closeIndex(index)
            WSMupdfManager.closeDocument(filePath)
        } else if (action === 1) {
            // Printed as the file is on disk: unsaved edits are not part of it.
            startPrint(filePath)
        }
    }

    // ---- printing ----

    // Unsaved changes are offered for saving first; the print itself shows the print dialog.
    function printFile(index, filePath) {
        if (filePath === "" || tabModel.tabType(index) !== 0)
            return
        if (WSMupdfManager.docHaveUnsavedData(filePath)) {
            var answer = WSMessageBox.showSaveDiscardCancelDialog("文档已修改, 是否保存？")
            actionAfterDialogClick(1, index, filePath, answer)
            return
        }
        startPrint(filePath)
    }

    function startPrint(filePath) {
        printProgress.active = true
        WSFileHelper.printPDF(filePath)
        if (!WSFileHelper.printing)
            printProgress.active = false
    }

    function closeIndex(index) {
        tabModel.remove(index)
        updateSelection(tabModel.count)
        WSWindowManager.windowDidOpenOrCloseFile()
        if (tabModel.count === 0) {
            home.reload()
            // This qmllint takes Qt.callLater for a property, not the method it is.
            if (WSWindowManager.getWindowIndex(mainWindow) > 0)
                Qt.callLater(mainWindow.close) // qmllint disable type
        }
    }

    onClosing: function(close) {
        if (!WSMupdfManager.checkDocuments(tabModel.ownDocumentKeys())) {
            close.accepted = false
            return
        }
        var paths = tabModel.filePaths()
        var wasLast = WSWindowManager.getWindows().length <= 1
        tabModel.clear()
        updateSelection(0)
        // Out of the window list first, so the others number themselves without it.
        WSWindowManager.deleteWindow(mainWindow)
        WSWindowManager.windowDidOpenOrCloseFile()
        for (var j = 0; j < paths.length; ++j)
            WSMupdfManager.closeDocument(paths[j])
        // Without a dock to bring it back from, the last window's close ends the application.
        if (wasLast && !mainWindow.keepRunningOnLastClose)
            Qt.quit()
    }
    // Tests close the last window without ending the process.
    property bool keepRunningOnLastClose: false

    Component.onCompleted: {
        updateScreen()
        // The frame the window manager adds must fit on the screen too (the bottom bar stays
        // reachable without maximizing).
        WSScreenManager.fitWhenShown(mainWindow)
        WSUpdateManager.checkForUpdates()
    }
    onScreenChanged: updateScreen()

    Connections {
        target: WSMupdfManager
        function onFileOpened(filePath) { mainWindow.preOpenFile([filePath]) }
    }
    Connections {
        target: WSWindowManager
        function onWindowBecomeActive(window, filePath) {
            if (window === mainWindow)
                mainWindow.preOpenFile([filePath])
            else
                mainWindow.updateCurrentSelection()
        }
        function onWindowDidOpenOrCloseFile() { mainWindow.updateCurrentSelection() }
    }
    Connections {
        target: WSFileStorageManager
        function onRenameFile(filePath, newFilePath) {
            home.reload()
            var row = openFlow.renameDocument(filePath, newFilePath)
            if (row >= 0)
                mainWindow.updateSelection(row + 1)
        }
    }

    Connections {
        target: WSUpdateManager
        function onUpdateReady(version, filePath) { mainWindow.showUpdateDialog() }
        function onUpdateCheckFinished() { console.log("更新检查完成，无需更新") }
    }

    // ---- new documents and the merge page ----

    WSCreateFlows {
        id: createFlows
        objectName: "createFlows"
        window: mainWindow
        tabModel: tabModel
        overlayParent: mainWindow.contentItem
    }
    property alias createFlows: createFlows

    // ---- dialogs ----

    // Made when an update is ready, which most starts never see.
    Component {
        id: updateDialogComponent
        WSUpdateDialog {}
    }
    property var updateDialog: null
    function showUpdateDialog() {
        if (!updateDialog)
            updateDialog = updateDialogComponent.createObject(mainWindow.contentItem)
        updateDialog.open()
    }

    WSInputDialog {
        id: pwdDialog
        objectName: "pwdDialog"
        csTitle: "请输入文件密码"
        csPlaceholderText: "请输入密码"
        isPassword: true
        onConfirmBtnClicked: function(text) {
            if (text === "") {
                WSMessageBox.warning("提示", "请输入密码")
                Qt.callLater(pwdDialog.open)
                return
            }
            mainWindow.openFile(pwdDialog.data, text, false, "")
        }
        onCancelBtnClicked: mainWindow.openNextPwdFile()
    }

    WSInputDialog {
        id: renameDialog
        objectName: "renameDialog"
        csTitle: "重命名"
        csPlaceholderText: "请输入新文件名"
        onConfirmBtnClicked: function(text) {
            WSFileStorageManager.saveFileRecord(renameDialog.data, "", "", false, false, text,
                                                WSFileStorageManager.FileRecordTypeRename)
        }
    }

    // ---- layout ----

    DropArea {
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: function(drop) {
            if (drop.hasUrls) {
                mainWindow.dropFiles(drop.urls)
                drop.acceptProposedAction()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle { Layout.fillWidth: true; height: 1; color: WSTheme.border }

        Rectangle {
            id: tabBar
            Layout.fillWidth: true
            height: 36
            color: "#EEEEEE"

            WSNavButton {
                id: homeButton
                objectName: "homeButton"
                width: 56
                height: 36
                text: "主页"
                isHome: true
                selected: pageStack.currentIndex === 0
                onClicked: {
                    home.reload()
                    mainWindow.updateSelection(0)
                }
            }

            // The tabs, scrolled sideways when they do not all fit: by the arrows at the bar's ends
            // (shown only then) and by the mouse wheel over the tabs.
            Item {
                id: tabStrip
                anchors.left: homeButton.right
                anchors.right: loginButton.left
                anchors.rightMargin: 8
                height: 36
                readonly property bool overflows: tabList.contentWidth > width + 0.5

                WSTabScrollButton {
                    id: scrollLeftButton
                    objectName: "tabScrollLeft"
                    visible: tabStrip.overflows
                    anchors.left: parent.left
                    pointsLeft: true
                    enabled: !tabList.atXBeginning
                    onClicked: mainWindow.scrollTabs(-1)
                }

                ListView {
                    id: tabList
                    objectName: "tabList"
                    anchors.left: scrollLeftButton.visible ? scrollLeftButton.right : parent.left
                    anchors.right: scrollRightButton.visible ? scrollRightButton.left : parent.right
                    height: 36
                    orientation: ListView.Horizontal
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: tabModel
                    // A narrower bar (a smaller window, the arrows appearing) keeps the selected tab shown.
                    onWidthChanged: mainWindow.revealSelectedTab()
                    // A wheel turned over the tabs scrolls them sideways.
                    WheelHandler {
                        target: null
                        onWheel: function(event) {
                            var delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                            if (delta === 0 || !tabStrip.overflows)
                                return
                            var step = delta > 0 ? -60 : 60
                            var first = tabList.originX
                            var last = tabList.originX + tabList.contentWidth - tabList.width
                            tabList.contentX = Math.max(first, Math.min(last, tabList.contentX + step))
                            event.accepted = true
                        }
                    }
                    delegate: WSNavButton {
                        id: tabButton
                        required property int index
                        required property int type
                        required property string wfilePath
                        required property bool wselected
                        required property string wtitle
                        required property string suffix
                        required property bool havePWD
                        height: 36
                        text: tabButton.type === 2 ? "创建文件..."
                                                   : tabButton.wtitle + (tabButton.havePWD ? " (已加密)" : "") + tabButton.suffix
                        width: Math.max(112, Math.min(178, Math.ceil(metrics.advanceWidth) + 48))
                        TextMetrics { id: metrics; font.pixelSize: 14; text: tabButton.text }
                        filePath: tabButton.wfilePath
                        totalCount: tabModel.count
                        selected: tabButton.wselected
                        onClicked: mainWindow.updateSelection(tabButton.index + 1)
                        onCloseClicked: mainWindow.closeFile(tabButton.index, tabButton.wfilePath)
                    }
                }

                WSTabScrollButton {
                    id: scrollRightButton
                    objectName: "tabScrollRight"
                    visible: tabStrip.overflows
                    anchors.right: parent.right
                    enabled: !tabList.atXEnd
                    onClicked: mainWindow.scrollTabs(1)
                }
            }

            Rectangle {
                id: loginButton
                objectName: "loginButton"
                property bool signedIn: WSAppSettings.isLogin()
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                height: 28
                width: signedIn ? 48 : 30
                color: loginMouse.containsMouse ? WSTheme.border : "#EEEEEE"
                Text {
                    anchors.centerIn: parent
                    text: loginButton.signedIn ? "已登录" : "登录"
                    font.pixelSize: 13
                    color: WSTheme.title
                }
                MouseArea {
                    id: loginMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: appMenuBar.showPreferencesInfo()
                }
                Connections {
                    target: WSAppSettings.user
                    function onTokenChanged() { loginButton.signedIn = WSAppSettings.isLogin() }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: WSTheme.border }

        // Page 0 is the home page, page i + 1 the reader of tab row i; only the current one shows.
        Item {
            id: pageStack
            objectName: "pageStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            property int currentIndex: 0

            WSHome {
                id: home
                anchors.fill: parent
                visible: pageStack.currentIndex === 0
                onSelectFiles: function(files) { mainWindow.openSelectFiles(files) }
            }

            Repeater {
                id: pageRepeater
                model: tabModel
                // A document tab shows a reader, the merge tab the merge page.
                delegate: DelegateChooser {
                    role: "type"
                    DelegateChoice {
                        roleValue: WSTabListModel.LocalFile
                        WSReader {
                            id: reader
                            required property int index
                            required property string wfilePath
                            anchors.fill: parent
                            visible: pageStack.currentIndex === reader.index + 1
                            document: WSMupdfManager.addDocument(reader.wfilePath)
                            onPrintFile: {
                                if (appMenuBar.selection.signInGate())
                                    mainWindow.printFile(reader.index, reader.wfilePath)
                            }
                            // A save can change the file's passwords and pictures.
                            Connections {
                                target: reader.document
                                function onSaveChanged() {
                                    openFlow.documentSaved(reader.wfilePath)
                                    WSWindowManager.windowDidOpenOrCloseFile()
                                }
                            }
                        }
                    }
                    DelegateChoice {
                        roleValue: WSTabListModel.CreatedFile
                        WSMergeFilesView {
                            id: mergePage
                            required property int index
                            required property string wfilePath
                            anchors.fill: parent
                            visible: pageStack.currentIndex === mergePage.index + 1
                            fileMergeModel: createFlows.fileMergeModel
                            tempFilePath: mergePage.wfilePath
                            onCancelClick: mainWindow.closeFile(mergePage.index, mergePage.wfilePath)
                            onAddFromFile: createFlows.createFromFiles()
                            onAddFromClipboard: createFlows.createFromClipboard()
                            onMergeFile: function(filePaths, tempFilePath) { createFlows.mergeFile(filePaths, tempFilePath) }
                        }
                    }
                }
            }
        }
    }

    WSPrintProgressView {
        id: printProgress
        objectName: "printProgress"
        anchors.fill: parent
    }
}
