pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0

// The menu bar of a main window: turns commands and their shortcuts into operations on the
// selected document or into signals the window handles, with the sign-in and edit gates, and
// answers the application-wide requests routed to this window.
MenuBar {
    id: menuBar

    // The window, its screen list ({screenName}) and the window menu's file list
    // ({wsection, windex, wfilePath, havePWD, suffix, selected}).
    property var appWindow: null
    property var screenModel: null
    property var menuFileModel: null
    // The window's selected document tab (never the merge page): its row and file URL text.
    property int selectedFileIndex: -1
    property string selectedFilePath: ""
    // The window's index among the main windows.
    property int section: 0
    // Names of the signals the window performs; their commands are disabled otherwise.
    property var windowHandles: []
    // The window's WSCreateFlows: an insertion from the clipboard makes its file there.
    property var creationFlows: null

    // 0 = save as, 1 = save a smaller copy.
    property int saveType: 0

    property alias folidexMenu: folidexMenu
    property alias fileMenu: fileMenu
    property alias editMenu: editMenu
    property alias viewMenu: viewMenu
    property alias signMenu: signMenu
    property alias screenMenu: screenMenu
    property alias helpMenu: helpMenu

    signal aboutFolidexClicked()
    signal preferencesClicked()
    signal fileOpenClicked()
    signal fileCreateFromFileClicked()
    signal fileCreateFromClipboardClicked()
    signal fileCreateBlankClicked()
    signal fileInsertFromFileClicked()
    signal fileInsertFromClipboardClicked()
    signal fileInsertBlankClicked()
    signal fileSaveClicked(int index, string filePath)
    signal fileSaveAsClicked(int index, string filePath)
    signal fileSaveAsReducedClicked(int index, string filePath)
    signal fileRenameClicked(int index, string filePath)
    signal fileProtectClicked(int index, string filePath)
    signal filePrintClicked(int index, string filePath)
    signal fileCloseClicked(int index, string filePath)
    signal editCutClicked()
    signal editCopyClicked()
    signal editPasteClicked()
    signal showToolbarClicked()
    signal hideSidebarClicked()
    signal thumbnailClicked()
    signal outlineClicked()
    signal actualSizeClicked()
    signal zoomToWindowClicked()
    signal zoomInClicked()
    signal zoomOutClicked()
    signal addSignClicked(int index, string filePath)
    signal windowNewClicked(int index, string filePath)
    signal screenClicked(string screenName)
    signal selectFileWithFilePath(int section, int index, string filePath)
    signal helpContactClicked()

    readonly property bool isMac: Qt.platform.os === "osx" || Qt.platform.os === "macos"
    // The selected document, the gates in front of the commands and where the dialogs start.
    readonly property WSMenuBarState selection: WSMenuBarState {
        selectedFilePath: menuBar.selectedFilePath
        selectedFileIndex: menuBar.selectedFileIndex
        windowActive: menuBar.appWindow !== null && menuBar.appWindow.active
    }
    readonly property bool fileSelected: selection.fileSelected
    readonly property var selectedDoc: selection.document
    // Taken when a menu opens; the save and paste entries are enabled again when it closes so
    // that their shortcuts reach the actions, which check again.
    property bool saveAllowed: true
    property bool pasteAllowed: true

    // ---- selection and gates ----

    // What the enabled states of the commands depend on (see WSCommandState).
    readonly property var facts: ({
        document: fileSelected,
        textSelected: fileSelected && selectedDoc !== null && selectedDoc.selectedText !== "",
        pasteContent: fileSelected && pasteAllowed,
        textEditing: fileSelected && textEditing
    })
    // Whether an on-page text editor was being typed in when the edit menu opened (the menu then
    // takes the focus itself).
    property bool textEditing: false
    function commandEnabled(command) { return WSCommandState.enabled(command, facts) }
    function handles(signalName) { return windowHandles.indexOf(signalName) >= 0 }


    // ---- the application's windows (one of each for the whole application) ----

    function showSingleWindow(key, fileName, properties) {
        var open = WSAppRequestRouter.openWindow(key) as Window
        if (open) {
            open.raise()
            open.requestActivate()
            return open
        }
        var component = Qt.createComponent(fileName)
        if (component.status !== Component.Ready)
            return null
        var window = component.createObject(appWindow, properties || {})
        if (!window)
            return null
        WSAppRequestRouter.keepWindow(key, window)
        window.show()
        window.requestActivate()
        return window
    }

    function showAboutInfo() {
        if (!showSingleWindow("about", "WSAboutApplication.qml"))
            console.log("aboutWindow 组件加载失败")
    }

    function showPreferencesInfo() {
        if (!showSingleWindow("preferences", "WSPreferences.qml")) {
            var component = Qt.createComponent("WSPreferences.qml")
            console.log("prefWindow 组件加载失败: " + component.errorString())
        }
    }

    // Called by WSAppRequestRouter for the one window that answers a request.
    function answerAppRequest(name) {
        if (name === "about") {
            aboutFolidexClicked()
            showAboutInfo()
        } else if (name === "preferences") {
            console.log("onOpenPreferenceMenu")
            preferencesClicked()
            showPreferencesInfo()
        } else if (name === "saveAs") {
            if (!selection.signInGate())
                return
            var path = selection.saveAsRequestFile()
            fileSaveAsClicked(selection.rowFor(path), path)
            console.log("filePath:" + path)
            // A document other than the selected one is saved as itself.
            var document = path !== selectedFilePath ? WSMupdfManager.getDocWithFileUrl(path) : null
            openSaveDialog(WSMenuBarState.SaveAs, WSFileHelper.adjustSavePath(path), document)
        }
    }

    Component.onCompleted: WSAppRequestRouter.registerMenuBar(menuBar, appWindow)
    Component.onDestruction: WSAppRequestRouter.unregisterMenuBar(menuBar)

    // ---- save dialogs ----

    // document: the one to save (the selected one when not given).
    function openSaveDialog(type, preset, document) {
        saveType = type
        var url = WSFileDialogHelper.getSaveFileUrl(preset)
        if (url.toString() !== "")
            selection.saveTo(document ? document : null, url, type)
    }

    // ---- page insertion ----

    function insertFromFile() {
        var url = WSFileDialogHelper.getOpenFileUrl("")
        if (String(url) === "")
            return
        if (!WSFileHelper.checkFileOpenPWD(String(url), "")) {
            WSMessageBox.critical("提示", "暂不支持插入加密文件")
            return
        }
        insertPage(0, String(url))
    }

    // The clipboard's files, pictures and texts become one file on the background thread (with
    // progress and 取消 over the window); the dialog then inserts it into the document that was
    // selected when the command ran.
    function insertFromClipboard() {
        if (!creationFlows)
            return
        var document = selection.document
        if (!document)
            return
        var items = WSFileHelper.getClipboardItems()
        // Nothing to insert is said, as for creating from the clipboard, rather than nothing happening.
        if (items.length === 0) {
            WSMessageBox.warning("提示", "剪贴板中没有可用的 PDF 文件、图片或文本")
            return
        }
        creationFlows.insertFromItems(items, function(file) { insertPage(1, file, document) })
    }

    function insertPage(type, filePath, targetDocument) {
        var component = Qt.createComponent(Qt.resolvedUrl("customComponents/WSInsertPage.qml"))
        if (component.status !== Component.Ready) {
            console.log("Dialog 组件加载失败")
            return
        }
        // The file-URL form of the source (empty for a blank page).
        var source = filePath === "" ? "" : WSFileHelper.getAbsolutePath(filePath)
        var dialog = component.createObject(appWindow, {
            kind: type, subtitle: selection.insertSubtitle(type, filePath),
            document: targetDocument !== undefined ? targetDocument : selection.document,
            sourcePath: source }) as Window
        if (dialog)
            dialog.show()
        else
            console.log("Dialog 组件加载失败")
    }

    // ---- menus ----

    // An entry that also shows its action's shortcut at its right end, as desktop menus do; the
    // entry itself is the style's own.
    component ShortcutMenuItem: MenuItem {
        id: entry
        // The menu closes when the entry is released, before its action runs: an action that
        // opens a dialog would otherwise leave the menu drawn behind it, and one that changes
        // the window's entries would leave the menu open.
        onReleased: if (entry.menu) entry.menu.dismiss()
        readonly property string shortcutText: entry.action && entry.action.shortcut !== undefined
                                               ? String(entry.action.shortcut) : ""
        Text {
            objectName: "shortcutText"
            visible: entry.shortcutText !== ""
            anchors.right: parent.right
            anchors.rightMargin: entry.rightPadding + 6
            anchors.verticalCenter: parent.verticalCenter
            text: entry.shortcutText
            font.pixelSize: entry.font.pixelSize > 0 ? entry.font.pixelSize - 1 : 11
            color: entry.palette.windowText
            opacity: entry.enabled ? 0.55 : 0.3
        }
    }

    // A menu whose entries are made when it first opens, so a window starts with the bar's titles
    // only. The actions stay on the bar itself from the start, and with them their shortcuts.
    component LazyMenu: Menu {
        id: lazy
        // In order: actions, separatorEntry, or components that make a submenu.
        property list<QtObject> entries
        // Whether the entries were made.
        property bool filled: false
        onAboutToShow: {
            menuBar.noteFocus()
            menuBar.lightTitleOf(lazy)
            fill()
        }
        onClosed: menuBar.releaseTitles()
        function fill() {
            if (filled)
                return
            for (var i = 0; i < entries.length; ++i) {
                var action = entries[i] as Action
                if (action) {
                    addAction(action)
                    continue
                }
                var component = entries[i] as Component
                var made = component ? component.createObject(lazy.contentItem) : null
                var submenu = made as Menu
                if (submenu)
                    addMenu(submenu)
                else if (made)
                    addItem(made as Item)
            }
            filled = true
        }
    }
    Component {
        id: separatorEntry
        MenuSeparator {}
    }

    // Escape closes a menu of the bar here rather than in the menu itself. The bar stays in its
    // "a menu is open" state when its menu closes while the pointer is on the menu's title (it
    // takes that close for the start of a click on the title, which would close the menu): after
    // an Escape with the pointer left on the title, the next click there would only "close" the
    // menu already closed, and every second click would open nothing. With the pointer on the
    // title, Escape therefore closes the menu as a click on the title does, through the bar.
    readonly property int menuClosePolicy: Popup.CloseOnPressOutside
    Shortcut {
        sequence: "Escape"
        enabled: menuBar.openMenuTitle() !== null
        onActivated: menuBar.closeMenuOnEscape()
    }
    // A title stays lit after its menu closed while the pointer rests on it (Escape, or an entry
    // chosen with the keys), and the bar keeps the keyboard focus: the title looked pressed, also
    // behind the window or box its entry opened. Once no menu of the bar is open, every title
    // looks plain again and the keys go back to where they went before the menu opened.
    property Item focusBeforeMenus: null
    function noteFocus() {
        if (openMenuTitle() !== null || !appWindow)
            return
        var item = appWindow.activeFocusItem as Item
        if (item && (item as MenuBarItem) === null && (item as MenuItem) === null)
            focusBeforeMenus = item
    }
    // The title of an opening menu looks pressed while the menu is open, also when the bar
    // opens it again for a title it had let go.
    function lightTitleOf(menu) {
        for (var i = 0; i < count; ++i) {
            var title = itemAt(i) as MenuBarItem
            if (title && title.menu === menu && !title.highlighted)
                title.highlighted = true
        }
    }
    function releaseTitles() {
        if (openMenuTitle() !== null)
            return
        var focusOnBar = false
        for (var i = 0; i < count; ++i) {
            var title = itemAt(i) as MenuBarItem
            if (!title)
                continue
            if (title.highlighted)
                title.highlighted = false
            if (title.activeFocus)
                focusOnBar = true
        }
        if (focusOnBar && appWindow) {
            // The bar holds the focus in its window; it has to let it go for the item to get it back.
            var target = focusBeforeMenus ? focusBeforeMenus : appWindow.contentItem
            focus = false
            target.forceActiveFocus()
        }
    }

    // The title (MenuBarItem) whose menu is open, or null.
    function openMenuTitle() {
        for (var i = 0; i < count; ++i) {
            var title = itemAt(i) as MenuBarItem
            if (title && title.menu && title.menu.visible)
                return title
        }
        return null
    }
    function closeMenuOnEscape() {
        var title = openMenuTitle()
        if (!title)
            return
        // An open submenu closes alone, as Escape does in any menu.
        var menu = title.menu
        for (var i = 0; i < menu.count; ++i) {
            var sub = menu.menuAt(i)
            if (sub && sub.visible) {
                sub.close()
                return
            }
        }
        if (title.hovered) {
            title.triggered()
            // The bar gives its title the focus after the menu closed.
            releaseTitles()
        } else {
            menu.close()
        }
    }

    LazyMenu {
        id: folidexMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: menuBar.isMac ? "" : "Folidex"
        width: menuBar.isMac ? 0 : 227
        entries: [aboutAction, preferencesAction, separatorEntry, quitAction]
    }
    Action {
        id: aboutAction
        objectName: "aboutAction"
        text: "关于 Folidex"
        onTriggered: {
            menuBar.aboutFolidexClicked()
            menuBar.showAboutInfo()
        }
    }
    Action {
        id: preferencesAction
        objectName: "preferencesAction"
        text: "首选项..."
        shortcut: "Ctrl+,"
        onTriggered: {
            menuBar.preferencesClicked()
            menuBar.showPreferencesInfo()
        }
    }
    Action {
        id: quitAction
        objectName: "quitAction"
        text: "退出"
        shortcut: "Ctrl+Q"
        // The application object lets the quit through only after the unsaved-documents check.
        onTriggered: Qt.quit()
    }

    LazyMenu {
        id: fileMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "文件"
        width: 227
        onAboutToShow: menuBar.saveAllowed = menuBar.selection.unsaved()
        onAboutToHide: menuBar.saveAllowed = true
        entries: [openAction, createSubmenu, insertSubmenu, separatorEntry, saveAction, saveAsAction, saveAsReducedAction, renameAction, separatorEntry, protectAction, separatorEntry, printAction, closeAction]
    }
    Component {
        id: createSubmenu
        LazyMenu {
            title: "创建"
            width: 151
            enabled: menuBar.handles("fileCreateFromFileClicked") || menuBar.handles("fileCreateFromClipboardClicked")
                     || menuBar.handles("fileCreateBlankClicked")
            entries: [createFromFileAction, createFromClipboardAction, createBlankAction]
        }
    }
    Component {
        id: insertSubmenu
        LazyMenu {
            title: "插入页面"
            width: 104
            enabled: menuBar.commandEnabled(WSCommandState.InsertPages)
            entries: [insertFromFileAction, insertFromClipboardAction, insertBlankAction]
        }
    }
    Action {
        id: openAction
        objectName: "openAction"
        text: "打开..."
        shortcut: "Ctrl+O"
        enabled: menuBar.handles("fileOpenClicked")
        onTriggered: menuBar.fileOpenClicked()
    }
    Action {
        id: createFromFileAction
        objectName: "createFromFileAction"
        text: "从文件创建PDF..."
        enabled: menuBar.handles("fileCreateFromFileClicked")
        onTriggered: if (menuBar.selection.signInGate()) menuBar.fileCreateFromFileClicked()
    }
    Action {
        id: createFromClipboardAction
        objectName: "createFromClipboardAction"
        text: "从剪贴板创建PDF..."
        enabled: menuBar.handles("fileCreateFromClipboardClicked")
        onTriggered: if (menuBar.selection.signInGate()) menuBar.fileCreateFromClipboardClicked()
    }
    Action {
        id: createBlankAction
        objectName: "createBlankAction"
        text: "空白页面"
        enabled: menuBar.handles("fileCreateBlankClicked")
        onTriggered: if (menuBar.selection.signInGate()) menuBar.fileCreateBlankClicked()
    }
    Action {
        id: insertFromFileAction
        objectName: "insertFromFileAction"
        text: "从文件..."
        enabled: menuBar.commandEnabled(WSCommandState.InsertPages)
        onTriggered: {
            if (!menuBar.selection.gatedDocument(true))
                return
            menuBar.fileInsertFromFileClicked()
            menuBar.insertFromFile()
        }
    }
    Action {
        id: insertFromClipboardAction
        objectName: "insertFromClipboardAction"
        text: "从剪贴板..."
        enabled: menuBar.creationFlows !== null && menuBar.commandEnabled(WSCommandState.InsertFromClipboard)
        onTriggered: {
            if (!menuBar.selection.gatedDocument(true))
                return
            menuBar.fileInsertFromClipboardClicked()
            menuBar.insertFromClipboard()
        }
    }
    Action {
        id: insertBlankAction
        objectName: "insertBlankAction"
        text: "空白页面"
        enabled: menuBar.commandEnabled(WSCommandState.InsertPages)
        onTriggered: {
            if (!menuBar.selection.gatedDocument(true))
                return
            menuBar.fileInsertBlankClicked()
            menuBar.insertPage(2, "")
        }
    }
    Action {
        id: saveAction
        objectName: "saveAction"
        text: "保存"
        shortcut: "Ctrl+S"
        enabled: menuBar.fileSelected && menuBar.saveAllowed && menuBar.handles("fileSaveClicked")
        onTriggered: {
            if (!menuBar.selection.signInGate())
                return
            if (menuBar.fileSelected && menuBar.selection.unsaved())
                menuBar.fileSaveClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
        }
    }
    Action {
        id: saveAsAction
        objectName: "saveAsAction"
        text: "另存为"
        shortcut: "Shift+Ctrl+S"
        enabled: menuBar.commandEnabled(WSCommandState.SaveAs)
        onTriggered: {
            if (!menuBar.selection.signInGate() || !menuBar.fileSelected)
                return
            var path = menuBar.selectedFilePath
            menuBar.fileSaveAsClicked(menuBar.selection.fileIndex, path)
            menuBar.openSaveDialog(WSMenuBarState.SaveAs, path)
        }
    }
    Action {
        id: saveAsReducedAction
        objectName: "saveAsReducedAction"
        text: "另存为缩小大小的PDF"
        enabled: menuBar.commandEnabled(WSCommandState.SaveReduced)
        onTriggered: {
            if (!menuBar.selection.signInGate() || !menuBar.fileSelected)
                return
            var path = menuBar.selectedFilePath
            menuBar.fileSaveAsReducedClicked(menuBar.selection.fileIndex, path)
            menuBar.openSaveDialog(WSMenuBarState.SaveReduced, menuBar.selection.folderOf(path))
        }
    }
    Action {
        id: renameAction
        objectName: "renameAction"
        text: "重命名"
        enabled: menuBar.fileSelected && menuBar.handles("fileRenameClicked")
        onTriggered: {
            if (menuBar.selection.signInGate() && menuBar.fileSelected)
                menuBar.fileRenameClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
        }
    }
    Action {
        id: protectAction
        objectName: "protectAction"
        text: "使用密码进行保护"
        enabled: menuBar.commandEnabled(WSCommandState.Protect)
        onTriggered: {
            var doc = menuBar.selection.gatedDocument(true)
            if (!doc)
                return
            menuBar.fileProtectClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
            doc.pwdSet()
        }
    }
    Action {
        id: printAction
        objectName: "printAction"
        text: "打印..."
        shortcut: "Ctrl+P"
        enabled: menuBar.fileSelected && menuBar.handles("filePrintClicked")
        onTriggered: {
            if (menuBar.selection.signInGate() && menuBar.fileSelected)
                menuBar.filePrintClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
        }
    }
    Action {
        id: closeAction
        objectName: "closeAction"
        text: "关闭文件"
        shortcut: "Ctrl+W"
        enabled: menuBar.fileSelected && menuBar.handles("fileCloseClicked")
        onTriggered: {
            if (menuBar.fileSelected)
                menuBar.fileCloseClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
        }
    }

    LazyMenu {
        id: editMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "编辑"
        width: 158
        onAboutToShow: {
            menuBar.textEditing = menuBar.appWindow !== null && menuBar.selection.isTextEditor(menuBar.appWindow.activeFocusItem)
            menuBar.pasteAllowed = WSFileHelper.isPasteEnabled()
        }
        onAboutToHide: menuBar.pasteAllowed = true
        entries: [cutAction, copyAction, pasteAction, separatorEntry, addTextAction, addImageAction, addSignEditAction, separatorEntry, deletePageAction, rotateSubmenu]
    }
    Component {
        id: rotateSubmenu
        LazyMenu {
            title: "旋转页面"
            width: 104
            enabled: menuBar.commandEnabled(WSCommandState.RotatePages)
            entries: [rotateLeftAction, rotateRightAction]
        }
    }
    Action {
        id: cutAction
        objectName: "cutAction"
        text: "剪切"
        shortcut: "Ctrl+X"
        enabled: menuBar.commandEnabled(WSCommandState.Cut)
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.editCutClicked()
            doc.cutSelectText()
        }
    }
    Action {
        id: copyAction
        objectName: "copyAction"
        text: "复制"
        shortcut: "Ctrl+C"
        enabled: menuBar.commandEnabled(WSCommandState.Copy)
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.editCopyClicked()
            if (doc.selectedText !== "")
                doc.copyTextToClipboard(doc.selectedText)
            else
                doc.copySelectText()
        }
    }
    Action {
        id: pasteAction
        objectName: "pasteAction"
        text: "粘贴"
        shortcut: "Ctrl+V"
        enabled: menuBar.commandEnabled(WSCommandState.Paste)
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.editPasteClicked()
            var content = WSFileHelper.getPasteContent()
            console.log("粘贴内容:" + content)
            if (content !== "")
                doc.pasteContentToFocusTextInput(content)
        }
    }
    Action {
        id: addTextAction
        objectName: "addTextAction"
        text: "添加文本"
        enabled: menuBar.commandEnabled(WSCommandState.AddText)
        onTriggered: {
            var doc = menuBar.selection.gatedDocument(false)
            if (doc)
                doc.readerType = WSSignType.EditText
        }
    }
    Action {
        id: addImageAction
        objectName: "addImageAction"
        text: "添加图像"
        enabled: menuBar.commandEnabled(WSCommandState.AddImage)
        onTriggered: {
            var doc = menuBar.selection.gatedDocument(false)
            if (doc)
                doc.readerType = WSSignType.EditImage
        }
    }
    Action {
        id: addSignEditAction
        objectName: "addSignEditAction"
        text: "添加签名"
        enabled: menuBar.commandEnabled(WSCommandState.AddSign)
        onTriggered: menuBar.addSign()
    }
    Action {
        id: deletePageAction
        objectName: "deletePageAction"
        text: "删除页面"
        enabled: menuBar.commandEnabled(WSCommandState.DeletePage)
        onTriggered: {
            var doc = menuBar.selection.gatedDocument(true)
            if (!doc)
                return
            if (doc.getPageCount() > 1)
                doc.deletePageClick()
            else
                WSMessageBox.warning("提示", "文档至少需要保留一页")
        }
    }
    Action {
        id: rotateLeftAction
        objectName: "rotateLeftAction"
        text: "逆时针旋转"
        enabled: menuBar.commandEnabled(WSCommandState.RotatePages)
        onTriggered: menuBar.rotateCurrentPage(-90)
    }
    Action {
        id: rotateRightAction
        objectName: "rotateRightAction"
        text: "顺时针旋转"
        enabled: menuBar.commandEnabled(WSCommandState.RotatePages)
        onTriggered: menuBar.rotateCurrentPage(90)
    }

    function addSign() {
        var doc = selection.gatedDocument(false)
        if (!doc)
            return
        doc.readerType = WSSignType.Normal
        addSignClicked(selection.fileIndex, selectedFilePath)
    }

    function rotateCurrentPage(angle) {
        var doc = selection.gatedDocument(true)
        if (doc)
            doc.updatePageRotate(doc.currentPage, doc.currentPage, 0, angle)
    }

    LazyMenu {
        id: viewMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "视图"
        entries: [toolbarAction, separatorEntry, sidebarAction, thumbnailAction, outlineAction, separatorEntry, separatorEntry, actualSizeAction, zoomToWindowAction, zoomInAction, zoomOutAction]
    }
    Action {
        id: toolbarAction
        objectName: "toolbarAction"
        text: menuBar.selectedDoc && menuBar.selectedDoc.showToolBar ? "隐藏工具栏" : "显示工具栏"
        enabled: menuBar.fileSelected
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.showToolbarClicked()
            doc.showToolBar = !doc.showToolBar
        }
    }
    Action {
        id: sidebarAction
        objectName: "sidebarAction"
        text: menuBar.selectedDoc && menuBar.selectedDoc.showEdgeBar ? "隐藏边栏" : "显示边栏"
        enabled: menuBar.fileSelected
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.hideSidebarClicked()
            doc.showEdgeBar = !doc.showEdgeBar
        }
    }
    Action {
        id: thumbnailAction
        objectName: "thumbnailAction"
        text: "缩略图"
        checkable: true
        checked: menuBar.selectedDoc ? menuBar.selectedDoc.showThumbnail : false
        enabled: menuBar.fileSelected
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.thumbnailClicked()
            if (!doc.showLeftBar)
                doc.showLeftBar = true
            doc.showThumbnail = !doc.showThumbnail
            checked = Qt.binding(function() { return menuBar.selectedDoc ? menuBar.selectedDoc.showThumbnail : false })
        }
    }
    Action {
        id: outlineAction
        objectName: "outlineAction"
        text: "目录"
        checkable: true
        checked: menuBar.selectedDoc ? menuBar.selectedDoc.showOutline : false
        enabled: menuBar.fileSelected
        onTriggered: {
            var doc = menuBar.selectedDoc
            if (!doc)
                return
            menuBar.outlineClicked()
            if (!doc.showLeftBar)
                doc.showLeftBar = true
            doc.showOutline = !doc.showOutline
            checked = Qt.binding(function() { return menuBar.selectedDoc ? menuBar.selectedDoc.showOutline : false })
        }
    }
    Action {
        id: actualSizeAction
        objectName: "actualSizeAction"
        text: "实际大小"
        shortcut: "Ctrl+1"
        enabled: menuBar.fileSelected
        onTriggered: menuBar.zoom(0)
    }
    Action {
        id: zoomToWindowAction
        objectName: "zoomToWindowAction"
        text: "缩放至窗口大小"
        shortcut: "Ctrl+0"
        enabled: menuBar.fileSelected
        onTriggered: menuBar.zoom(1)
    }
    Action {
        id: zoomInAction
        objectName: "zoomInAction"
        text: "放大"
        shortcut: "Ctrl++"
        enabled: menuBar.fileSelected
        onTriggered: menuBar.zoom(2)
    }
    Action {
        id: zoomOutAction
        objectName: "zoomOutAction"
        text: "缩小"
        shortcut: "Ctrl+-"
        enabled: menuBar.fileSelected
        onTriggered: menuBar.zoom(3)
    }

    function zoom(type) {
        var doc = selectedDoc
        if (!doc)
            return
        if (type === 0) actualSizeClicked()
        else if (type === 1) zoomToWindowClicked()
        else if (type === 2) zoomInClicked()
        else zoomOutClicked()
        doc.setZoomType(type)
    }

    LazyMenu {
        id: signMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "签名"
        entries: [addSignAction]
    }
    Action {
        id: addSignAction
        objectName: "addSignAction"
        text: "添加签名"
        enabled: menuBar.commandEnabled(WSCommandState.AddSign)
        onTriggered: menuBar.addSign()
    }

    LazyMenu {
        id: screenMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "窗口"
        width: 214
        entries: [newWindowAction, screensSeparator, filesSeparator]
    }
    // The separators before the screens and before the documents, shown only when there are
    // entries to separate. A hidden entry still takes its row in a menu's list: it is given no
    // height while hidden.
    Component {
        id: screensSeparator
        MenuSeparator {
            visible: screenEntries.count > 0
            height: visible ? implicitHeight : 0
        }
    }
    Component {
        id: filesSeparator
        MenuSeparator {
            visible: fileEntries.count > 0
            height: visible ? implicitHeight : 0
        }
    }
    Action {
        id: newWindowAction
        objectName: "newWindowAction"
        text: "新建窗口"
        enabled: menuBar.fileSelected && menuBar.handles("windowNewClicked")
        onTriggered: {
            if (menuBar.fileSelected)
                menuBar.windowNewClicked(menuBar.selection.fileIndex, menuBar.selectedFilePath)
        }
    }

    // Screens, inserted after "新建窗口" and its separator.
    Instantiator {
        id: screenEntries
        active: screenMenu.filled
        model: menuBar.screenModel
        delegate: ShortcutMenuItem {
            // A list of maps gives its map as model.modelData, an item model gives its roles
            // through model. The row's model object goes before the entry when a row is removed.
            required property var model
            readonly property var mapEntry: model ? model.modelData : null
            readonly property string screenName: typeof mapEntry === "object" && mapEntry !== null
                                                 && mapEntry.screenName !== undefined ? mapEntry.screenName
                                                 : model ? model.screenName : ""
            text: "移到\"" + screenName + "\""
            enabled: menuBar.handles("screenClicked")
            onTriggered: menuBar.screenClicked(screenName)
        }
        onObjectAdded: function(index, object) { screenMenu.insertItem(2 + index, object) }
        onObjectRemoved: function(index, object) { screenMenu.removeItem(object) }
    }

    // Documents of every window, after the second separator.
    Instantiator {
        id: fileEntries
        active: screenMenu.filled
        model: menuBar.menuFileModel
        delegate: ShortcutMenuItem {
            // As for the screens; the roles' object is gone (null) once the row is removed.
            required property var model
            readonly property var mapEntry: model ? model.modelData : null
            readonly property var entry: typeof mapEntry === "object" && mapEntry !== null
                                         && mapEntry.wfilePath !== undefined ? mapEntry : model
            readonly property bool isOwnSelection: !!entry && entry.wsection === menuBar.section && entry.selected === true
            text: entry ? WSFileHelper.getFileName(entry.wfilePath) + (entry.havePWD ? " (已加密)" : "") + (entry.suffix || "") : ""
            enabled: menuBar.appWindow !== null && menuBar.appWindow.active
            checkable: !isOwnSelection
            checked: isOwnSelection
            // The style draws its check mark for checkable entries only: this window's own entry,
            // checked but not checkable, carries the mark as its icon in the indicator's place.
            icon.source: isOwnSelection ? "qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/check.png" : ""
            icon.width: indicator ? indicator.implicitWidth : 12
            icon.height: indicator ? indicator.implicitHeight : 12
            icon.color: palette.windowText
            onTriggered: {
                if (isOwnSelection) {
                    checked = true
                    return
                }
                checked = false
                if (entry)
                    menuBar.selectFileWithFilePath(entry.wsection, entry.windex, entry.wfilePath)
            }
        }
        onObjectAdded: function(index, object) {
            screenMenu.insertItem(3 + screenEntries.count + index, object)
        }
        onObjectRemoved: function(index, object) { screenMenu.removeItem(object) }
    }

    LazyMenu {
        id: helpMenu
        delegate: ShortcutMenuItem {}
        closePolicy: menuBar.menuClosePolicy
        title: "帮助"
        width: 155
        entries: [contactAction]
    }
    Action {
        id: contactAction
        objectName: "contactAction"
        text: "联系客服..."
        onTriggered: {
            menuBar.helpContactClicked()
            var base = WSNetworkManager.isTest === 1 ? WSNetworkManager.testBaseOssUrl
                                                     : WSNetworkManager.productBaseOssUrl
            Qt.openUrlExternally(base + "/folidex/contact.html")
        }
    }
}
