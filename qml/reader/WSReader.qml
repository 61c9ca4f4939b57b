import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import ZIDed 1.0
import "../customComponents"

// The view of one document tab: the top tool bar, the left side bar beside the page view and
// the bottom bar for zoom and page navigation. Durable state (zoom, panels, mode) lives in the
// document, so every window showing the document shows the same.
Rectangle {
    id: root
    property var document: null
    // The top bar's 签名 shows as chosen while its picker is open.
    property bool signPickerOpen: false
    // The signature picker while one is open.
    property var signPicker: null
    signal printFile()

    property alias pageView: pageView
    // The bars the document shows. The page view is laid out from these, not from the bars'
    // visibility: a tab behind another is hidden with all its bars, and a page view that grew
    // into their room then would fit and draw its page again at a width nobody sees.
    readonly property bool toolBarShown: root.document ? root.document.showToolBar : true
    readonly property bool leftBarShown: root.document ? root.document.showLeftBar : true
    readonly property bool rightBarShown: root.document ? root.document.showRightBar : true
    property alias leftBar: leftBar
    property alias rightBar: rightBar
    property alias bottomBar: bottomBar
    property alias searchView: searchView
    property alias saveButton: saveButton
    property alias printButton: printButton
    property alias starButton: starButton
    property alias deletePageButton: deletePageButton
    property alias rotateButton: rotateButton
    property alias annotButton: annotButton
    property alias highlightButton: highlightButton
    property alias annotBar: annotBar
    property alias editBar: editBar
    property alias toast: toast

    color: WSTheme.border

    property bool starred: false
    // Save and delete-page enable rules, zoom steps, modes and the checks before windows open.
    WSReaderState {
        id: readerState
        document: root.document
        onFitPageRequested: root.heightFit()
        // The file dialog opens after the mode change has reached every view.
        onPictureWanted: pictureTimer.start()
        onProblem: function(title, message) { toast.show(title, message, "qrc:/icons/resources/info.circle.png") }
    }
    property alias readerState: readerState
    readonly property bool canSave: readerState.canSave

    function fileUrl() {
        return document ? WSFileHelper.getAbsolutePath(document.filePath) : ""
    }
    function refreshStar() { starred = document ? WSFileStorageManager.fileIsStarred(fileUrl()) : false }

    function signInCheck() {
        if (WSAppSettings.isLogin())
            return true
        WSAppSettings.openPreferenceMenu()
        return false
    }

    // Opens one of the page-operation windows over the active window.
    function openPageWindow(file) {
        var host = WSWindowManager.getActiveWindow()
        if (!host)
            host = WSWindowManager.findApplicationWindow(root)
        var component = Qt.createComponent(file)
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        var win = component.createObject(host, { document: root.document, transientParent: host })
        if (!win)
            return null
        WSWindowManager.destroyWhenClosed(win)
        win.show()
        return win
    }

    function openDeletePage() {
        document.readerType = WSSignType.Normal
        return openPageWindow("../customComponents/WSDeletePageWindow.qml")
    }

    function openRotatePage() {
        document.readerType = WSSignType.Normal
        return openPageWindow("../customComponents/WSRotatePageWindow.qml")
    }

    // The header and footer window, after the edit gate and the question that protects a header
    // the file already has; null when it does not open.
    function openHeaderFooterWindow() {
        return readerState.prepareHeaderFooter() ? openPageWindow("../customComponents/WSHeaderFooterSetWindow.qml") : null
    }

    function openWaterMarkWindow() {
        return readerState.prepareWaterMark() ? openPageWindow("../customComponents/WSWaterSetWindow.qml") : null
    }

    function openPasswordWindow() {
        var win = openPageWindow("../customComponents/WSPasswordSetWindow.qml")
        if (win)
            win.showMsg.connect(function(title, msg) { toast.show(title, msg) })
        return win
    }

    // A picture to place: asked for when the picture tool is chosen; a file that cannot be
    // placed is named and nothing follows the pointer.
    function choosePicture() {
        var url = WSFileDialogHelper.getOpenImageUrl("")
        if (readerState.acceptPicture(url, "无法添加图片"))
            pageView.addPic(url)
    }

    // The signature picker over the active window; a chosen template follows the pointer until a
    // click on a page places it. onChosen runs with the picture's URL; the picker is returned.
    function openSignPicker(x, y, onChosen) {
        if (!document || !document.editPermissionCheck())
            return null
        document.readerType = WSSignType.Normal
        var host = WSWindowManager.getActiveWindow()
        if (!host)
            host = WSWindowManager.findApplicationWindow(root)
        var component = Qt.createComponent("WSSelectSignView.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        var picker = component.createObject(host.contentItem, { x: x, y: y })
        if (!picker)
            return null
        picker.selectSign.connect(function(savePath) { onChosen(savePath) })
        signPicker = picker
        picker.closed.connect(function() {
            if (root.signPicker === picker)
                root.signPicker = null
            picker.destroy()
        })
        picker.open()
        return picker
    }

    function placeSign(url) {
        if (!readerState.acceptPicture(url, "无法添加签名"))
            return
        document.readerType = WSSignType.InsertSign
        pageView.addPic(url)
    }

    // The top bar's 签名: the picker, with 签名 marked while it is open.
    function signClick() {
        var picker = openSignPicker(400, 120, placeSign)
        if (!picker)
            return
        signPickerOpen = true
        picker.closed.connect(function() { root.signPickerOpen = false })
    }

    // The menu's 签名 ▸ 添加签名: the edit bar's 签名 while that bar is shown, else the top bar's.
    function addSignFromMenuBar() {
        if (editBar.visible)
            editBar.buttonClick(0)
        else
            signClick()
    }

    function save() {
        var result = readerState.save()
        if (result !== -9)
            pageView.reload()
        return result
    }

    function widthFit() { pageView.scaleToWidth(pageView.width, pageView.height) }
    function heightFit() { pageView.scaleToPage(pageView.width, pageView.height) }

    onDocumentChanged: refreshStar()
    Component.onCompleted: refreshStar()

    Connections {
        target: root.document
        function onDeletePageClick() { root.openDeletePage() }
        function onPwdSet() { root.openPasswordWindow() }
    }
    Connections {
        target: WSFileStorageManager
        function onStarStatusChanged(filePath) {
            if (WSFileHelper.getAbsolutePath(filePath) === root.fileUrl())
                root.refreshStar()
        }
    }

    Timer {
        id: pictureTimer
        interval: 0
        onTriggered: if (root.document && root.document.readerType === WSSignType.EditImage) root.choosePicture()
    }

    WSCustomToast {
        id: toast
        parent: root
    }

    Column {
        anchors.fill: parent
        spacing: 1

        // ---- top tool bar ----
        Rectangle {
            id: toolBar
            width: parent.width
            height: 48
            color: "white"
            visible: root.toolBarShown

            Row {
                id: groupA
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                WSReaderToolBarBtn {
                    id: saveButton
                    objectName: "saveButton"
                    width: 36; height: 36
                    btnDes: "保存文件"
                    // Ctrl+S belongs to the menu's 保存, which saves the same document.
                    btnEnable: root.canSave
                    imgSource: "qrc:/icons/resources/reader_save.png"
                    onClicked: root.save()
                }
                WSReaderToolBarBtn {
                    id: printButton
                    objectName: "printButton"
                    width: 36; height: 36
                    btnDes: "打印文件"
                    // Ctrl+P belongs to the menu's 打印..., which prints the same document.
                    imgSource: "qrc:/icons/resources/reader_printer.png"
                    onClicked: root.printFile()
                }
                WSReaderToolBarBtn {
                    objectName: "searchButton"
                    width: 36; height: 36
                    btnDes: "搜索内容"
                    // Only the reader on screen answers; hidden tabs keep their readers.
                    shortCut: root.visible ? "Ctrl+F" : ""
                    imgSource: "qrc:/icons/resources/reader_search.png"
                    onClicked: searchView.shown ? searchView.hideSearch() : searchView.showSearch()
                }
                WSReaderToolBarBtn {
                    id: starButton
                    objectName: "starButton"
                    width: 36; height: 36
                    btnDes: "收藏文件"
                    imgSource: root.starred ? "qrc:/icons/resources/file_starred.png" : "qrc:/icons/resources/reader_star.png"
                    onClicked: WSFileStorageManager.saveFileRecord(root.fileUrl(), "", "", false, !root.starred, "",
                                                                   WSFileStorageManager.FileRecordTypeUpdateStarredStatus)
                }
            }

            Item {
                anchors.left: groupA.right
                anchors.right: parent.right
                height: parent.height
                Row {
                    objectName: "modeRow"
                    anchors.centerIn: parent
                    // Narrower gaps when the window leaves little room beside the file buttons.
                    spacing: Math.max(2, Math.min(12, (parent.width - 8 - 5 * 36) / 4))
                    WSReaderToolBarBtn {
                        id: annotButton
                        objectName: "annotButton"
                        width: 36; height: 36
                        btnDes: "注释"
                        isSelect: root.document ? root.document.readerType === WSSignType.Annoting : false
                        imgSource: "qrc:/icons/resources/reader_annot_annot.png"
                        onClicked: readerState.toggleMode(WSSignType.Annoting)
                    }
                    WSReaderToolBarBtn {
                        id: highlightButton
                        objectName: "highlightButton"
                        width: 36; height: 36
                        btnDes: "荧光笔"
                        isSelect: root.document ? root.document.readerType === WSSignType.AnnotHighLight : false
                        imgSource: "qrc:/icons/resources/annot_list_highlight.png"
                        onClicked: readerState.toggleMode(WSSignType.AnnotHighLight)
                    }
                    WSReaderToolBarBtn {
                        objectName: "signButton"
                        width: 36; height: 36
                        btnDes: "签名"
                        isSelect: root.signPickerOpen
                        imgSource: "qrc:/icons/resources/reader_signature.svg"
                        onClicked: root.signClick()
                    }
                    WSReaderToolBarBtn {
                        id: deletePageButton
                        objectName: "deletePageButton"
                        width: 36; height: 36
                        btnDes: "删除页"
                        btnEnable: readerState.canDeletePage
                        imgSource: "qrc:/icons/resources/reader_pagedelete.png"
                        onClicked: {
                            if (!root.signInCheck() || !root.document.editPermissionCheck())
                                return
                            root.openDeletePage()
                        }
                    }
                    WSReaderToolBarBtn {
                        id: rotateButton
                        objectName: "rotateButton"
                        width: 36; height: 36
                        btnDes: "旋转"
                        imgSource: "qrc:/icons/resources/reader_pagerotate.png"
                        onClicked: {
                            if (!root.signInCheck() || !root.document.editPermissionCheck())
                                return
                            root.openRotatePage()
                        }
                    }
                }
            }
        }

        WSAnnotBar {
            id: annotBar
            objectName: "annotBar"
            width: parent.width
            visible: false
            document: root.document
            // Only the bar's own hiding counts: a tab hidden behind another keeps its state.
            onVisibleChanged: if (!visible && root.visible) rightBar.barState.annotBarHidden()
        }
        WSEditBar {
            id: editBar
            objectName: "editBar"
            width: parent.width
            visible: false
            document: root.document
            onVisibleChanged: if (!visible && root.visible) rightBar.barState.editBarHidden()
            headerFooterAvailable: true
            waterMarkAvailable: true
            onPasswordRequested: root.openPasswordWindow()
            onHeaderFooterRequested: root.openHeaderFooterWindow()
            onWaterMarkRequested: root.openWaterMarkWindow()
            signAvailable: true
            onSignPickerRequested: {
                var picker = root.openSignPicker(264, 139, function(url) { editBar.insertSign(url) })
                if (picker)
                    picker.closed.connect(function() {
                        if (root.document && root.document.readerType !== WSSignType.InsertSign)
                            editBar.deselect(0)
                    })
                else
                    editBar.deselect(0)
            }
            onInsertSign: function(signUrl) { root.placeSign(signUrl) }
        }

        // ---- side bar and pages ----
        Item {
            width: parent.width
            height: parent.height - (root.toolBarShown ? toolBar.height + 1 : 0) - bottomBar.height - 1
                    - (annotBar.visible ? annotBar.height + 1 : 0) - (editBar.visible ? editBar.height + 1 : 0)

            WSReaderLeftBar {
                id: leftBar
                height: parent.height
                visible: root.leftBarShown
                document: root.document
                onGoToLocation: function(page, location, zoom) { pageView.goToLocation(page, location, zoom) }
                onRotatePageClicked: root.openRotatePage()
                onDeletePageClicked: root.openDeletePage()
            }

            ZIDEDNewReaderView {
                id: pageView
                anchors.left: root.leftBarShown ? leftBar.right : parent.left
                anchors.right: root.rightBarShown ? rightBar.left : parent.right
                height: parent.height
                clip: true
                document: root.document
                panelState: rightBar.barState
                focus: true
                onPageChanged: function(page) { leftBar.scrollToPage(page) }
                // Pages open fitted to the window's width less a margin, once the window is laid out.
                Component.onCompleted: {
                    forceActiveFocus()
                    fitTimer.start()
                }
                Timer {
                    id: fitTimer
                    objectName: "fitTimer"
                    interval: 0
                    onTriggered: {
                        var host = WSWindowManager.findApplicationWindow(root)
                        var w = (host ? host.width - 96 : pageView.width - 48) - (root.rightBarShown ? rightBar.width : 0)
                        if (root.document && root.document.isOpened && w > 0) {
                            // The zoom keeps the view's centre in place: the place read at the
                            // top stays there instead.
                            var place = pageView.topPlace()
                            pageView.scaleToWidth(w, pageView.height)
                            pageView.keepAtTop(place)
                        }
                    }
                }

                WSReaderSearchView {
                    id: searchView
                    objectName: "searchView"
                    anchors.right: parent.right
                    anchors.rightMargin: 15
                    document: root.document
                    z: 10
                }
            }

            WSReaderRightBar {
                id: rightBar
                anchors.right: parent.right
                height: parent.height
                visible: root.rightBarShown
                document: root.document
                onAnnotClick: {
                    editBar.visible = false
                    annotBar.visible = true
                }
                onEditClick: {
                    annotBar.visible = false
                    editBar.visible = true
                }
            }
        }

        WSReaderBottomBar {
            id: bottomBar
            width: parent.width
            document: root.document
            onWidthFitClicked: root.widthFit()
            onZoomInClicked: readerState.zoomIn()
            onZoomOutClicked: readerState.zoomOut()
            onFirstPageClicked: pageView.goToLocation(0, Qt.point(0, 0), 0)
            onLastPageClicked: {
                var page = root.document.currentPage
                if (page > 0)
                    pageView.goToLocation(page - 1, Qt.point(0, 0), 0)
            }
            onNextPageClicked: {
                var page = root.document.currentPage
                if (page < root.document.getPageCount() - 1)
                    pageView.goToLocation(page + 1, Qt.point(0, 0), 0)
            }
            onFinalPageClicked: pageView.goToLocation(root.document.getPageCount() - 1, Qt.point(0, 0), 0)
        }
    }
}
