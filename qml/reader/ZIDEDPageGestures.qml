import QtQuick
import ZIDed 1.0

// The layers of one page row above its page item, all in the page item's size: the item views of
// the page's records, a canvas that previews shapes and ink while they are drawn, and a mouse area
// that turns the pointer into the gestures of the current reader mode. Gestures reach the
// document's add operations in page-item pixels together with the page item's size.
Item {
    id: layer

    property var view: null
    property int pageNumber: 0
    property var pageItem: null
    readonly property var document: view ? view.document : null
    readonly property real renderScale: document ? document.renderScale : 1
    readonly property int readerType: document ? document.readerType : WSSignType.Normal
    // Shift as the last pointer event over the page carried it (shapes take their constrained
    // form with it). Read from the events themselves: a flag kept from key presses stays set when
    // the key's release goes to another window, such as a file dialog.
    property bool shiftHeld: false

    // The shape being drawn, its preview, the eraser and the guide line of a dragged line end.
    WSPageGesture {
        id: gesture
        document: layer.document
        pageNumber: layer.pageNumber
        pageItem: layer.pageItem
        onShapeChanged: canvas.requestPaint()
        onGuideLineChanged: canvas.requestPaint()
        onPreviewChanged: canvas.requestPaint()
        onItemsChanged: {
            canvas.requestPaint()
            layer.loadSignData()
        }
    }
    readonly property alias startX: gesture.startX
    readonly property alias startY: gesture.startY
    readonly property alias endX: gesture.endX
    readonly property alias endY: gesture.endY
    property alias shouldPaint: gesture.shouldPaint

    property alias gesture: gesture
    property alias mouseArea: mouseArea
    property alias canvas: canvas
    property alias itemLayer: itemLayer

    // ---- helpers ----------------------------------------------------------------------------

    function itemSize() {
        return Qt.size(width, height)
    }
    // Page points of a pointer position (ink strokes and the eraser work in page points).
    function toPage(x, y) {
        return Qt.point(x / renderScale, y / renderScale)
    }
    function stopScrolling() {
        if (view && view.flickable)
            view.flickable.interactive = false
    }
    function resumeScrolling() {
        if (view && view.flickable)
            view.flickable.interactive = true
    }
    function resetPointerState() {
        if (gesture.hasCustomPointer(readerType)) {
            mouseArea.cursorShape = Qt.BlankCursor
            return
        }
        cursorPicture.visible = false
        shouldPaint = false
        mouseArea.cursorShape = Qt.ArrowCursor
    }
    // ---- item views -------------------------------------------------------------------------

    property var componentCache: ({})
    function component(url) {
        var c = componentCache[url]
        if (!c) {
            c = Qt.createComponent(url)
            componentCache[url] = c
        }
        if (c.status === Component.Error) {
            console.log("Error loading component: " + c.errorString())
            return null
        }
        return c
    }

    function viewUrlFor(type) {
        var file = gesture.viewFileFor(type)
        return file === "" ? "" : Qt.resolvedUrl(file)
    }

    // Tells the document which annotation kinds have a view here: its page images draw the
    // file's other annotations (and those of kinds without a view) themselves.
    function announceItemKinds() {
        if (!document || !document.setPageItemKinds)
            return
        var kinds = []
        for (var t = WSSignType.AnnotData; t <= WSSignType.AnnotHighlightData; ++t) {
            var url = viewUrlFor(t)
            if (url === "")
                continue
            var c = componentCache[url]
            if (!c) {
                c = Qt.createComponent(url)
                componentCache[url] = c
            }
            if (c.status === Component.Ready)
                kinds.push(t)
        }
        document.setPageItemKinds(kinds)
    }

    function createView(url, props) {
        var c = component(url)
        if (!c)
            return null
        var obj = c.createObject(itemLayer, props)
        if (!obj)
            console.log("Error creating item view: " + url + " " + c.errorString())
        return obj
    }

    // Rebuilds the item views of the page from the store.
    function loadSignData() {
        if (!document || itemLayer.width <= 0 || itemLayer.height <= 0)
            return
        var children = itemLayer.children
        for (var i = children.length - 1; i >= 0; --i) {
            if (gesture.isItemView(children[i].objectName))
                children[i].destroy()
        }
        var views = gesture.itemViews(Qt.size(itemLayer.width, itemLayer.height), renderScale)
        for (var n = 0; n < views.length; ++n) {
            var made = views[n]
            var v = createView(Qt.resolvedUrl(made.file), made.props)
            if (!v || !made.record)
                continue
            raiseWhenSelected(v, made.record)
            if (made.highlight)
                connectHighlight(v, made.record)
            else
                connectView(v, made.record, made.record.signType)
        }
    }

    // The selected item lies above the others, so that its handles can be taken where an item
    // made later overlaps it.
    function raiseWhenSelected(v, d) {
        v.z = Qt.binding(function() { return d.isSelect ? 1 : 0 })
    }

    function connectView(v, d, type) {
        v.onClick.connect(function() { gesture.selectFromView(d) })
        if (type === WSSignType.CropData) {
            v.onDelete.connect(function() {
                v.destroy()
                layer.document.deleteSignData(d)
            })
            v.onDoubleClick.connect(function() { layer.openCropSettings(d) })
            return
        }
        v.onBeginDrag.connect(function() { layer.stopScrolling() })
        v.onEndDrag.connect(function() {
            layer.resumeScrolling()
            gesture.endDrag(d)
        })
        var isLine = gesture.isLineKind(type)
        v.onDelete.connect(function() {
            if (isLine) {
                gesture.clearGuideLine()
                gesture.shouldPaint = false
            }
            v.destroy()
            layer.document.deleteSignData(d)
        })
        if (isLine) {
            v.drawDragLine.connect(function() {
                gesture.showGuideLine(layer.mapFromItem(v.parent, v.startPInFather.x, v.startPInFather.y),
                                      layer.mapFromItem(v.parent, v.endPInFather.x, v.endPInFather.y))
            })
            v.shouldRefresh.connect(function() { Qt.callLater(layer.loadSignData) })
            v.signDataDeSelect.connect(gesture.clearGuideLine)
        }
    }

    function connectHighlight(v, d) {
        v.onClick.connect(function() { gesture.selectFromView(d) })
        v.onDelete.connect(function() {
            v.destroy()
            layer.document.deleteSignData(d)
        })
    }

    // The crop settings open as a window of the window that shows the page.
    function openCropSettings(d) {
        var c = component(Qt.resolvedUrl("../customComponents/WSCropSetWindow.qml"))
        if (!c)
            return null
        var owner = layer.Window.window
        var w = c.createObject(owner, { document: document, cropItem: d, currentPage: pageNumber })
        if (!w) {
            console.log("Error creating item view: WSCropSetWindow.qml " + c.errorString())
            return null
        }
        w.show()
        return w
    }


    // ---- mode set-up ------------------------------------------------------------------------

    function applyReaderMode(type) {
        if (!document)
            return
        switch (type) {
        case WSSignType.AnnotDraw:
        case WSSignType.AnnotRect:
        case WSSignType.AnnotCircle:
        case WSSignType.AnnotLine:
        case WSSignType.AnnotArrowLine:
        case WSSignType.AnnotErase:
        case WSSignType.EditCrop:
            stopScrolling()
            shouldPaint = false
            document.drawPaths = []
            document.currentPath = []
            break
        case WSSignType.Normal:
            resumeScrolling()
            document.drawPaths = []
            document.currentPath = []
            if (view)
                view.insertPicUrl = undefined
            break
        }
        if (gesture.drawsShape(type))
            mouseArea.forceActiveFocus()
        if (gesture.hasCustomPointer(type) && view)
            view.insertPicUrl = undefined
        resetPointerState()
    }

    onDocumentChanged: {
        announceItemKinds()
        loadSignData()
    }
    onPageNumberChanged: loadSignData()
    onShouldPaintChanged: if (shouldPaint) canvas.requestPaint()
    onWidthChanged: loadSignData()
    onHeightChanged: loadSignData()
    // A row made while a tool is active (the column was scrolled or resized) joins it as it is:
    // pending strokes of other pages stay.
    Component.onCompleted: {
        resetPointerState()
        announceItemKinds()
        loadSignData()
    }

    Connections {
        target: layer.document
        ignoreUnknownSignals: true
        function onRenderScaleChanged() { layer.loadSignData() }
        function onReaderTypeChanged(type) { layer.applyReaderMode(layer.readerType) }
    }

    // ---- layers -----------------------------------------------------------------------------

    Item {
        id: itemLayer
        objectName: "itemLayer"
        anchors.fill: parent
        z: 1
    }

    WSGesturePreview {
        id: canvas
        objectName: "previewCanvas"
        // Sized only while it draws: the preview holds a picture of its whole size, and making
        // and clearing one of a page's size for every row that scrolls into view held the window up.
        width: layer.shouldPaint ? layer.width : 0
        height: layer.shouldPaint ? layer.height : 0
        visible: layer.shouldPaint
        // The guide line of a dragged line end lies above everything.
        z: gesture.startDragPoint.x !== 0 || gesture.startDragPoint.y !== 0 ? 5 : 2
        gesture: gesture
        shift: layer.shiftHeld
        pressed: mouseArea.pressed
        brandColor: WSTheme.brandColor
    }

    MouseArea {
        id: mouseArea
        objectName: "gestureArea"
        anchors.fill: parent
        hoverEnabled: true
        // A mouse press where text can be selected (the margin beside a line included).
        property bool textPress: false
        // While text is dragged over, the view must not take the drag for scrolling; nor may it
        // take a mouse drag begun beside the text before the pointer reaches it.
        preventStealing: textPress || (layer.pageItem ? layer.pageItem.isSelectText : false)
        // Below the item views while reading, above them with a tool; the crop tool keeps what
        // the previous mode left.
        z: layer.view && layer.view.mouseAreaOnTop ? 4 : 0

        function shiftOf(mouse) {
            return (mouse.modifiers & Qt.ShiftModifier) !== 0
        }

        onPressed: function(mouse) {
            layer.shiftHeld = shiftOf(mouse)
            var type = layer.readerType
            var doc = layer.document
            if (!doc)
                return
            // A drag that ended without a move after it still counts as selecting; a new press
            // ends it, so the click that follows clears the selection.
            if (type === WSSignType.Normal && layer.pageItem && layer.pageItem.isSelectText)
                layer.pageItem.isMouseOverSelectableText(mouse.x, mouse.y, false)
            if ((type === WSSignType.Normal || type === WSSignType.AnnotHighLight) && layer.pageItem
                    && layer.pageItem.pressText) {
                layer.pageItem.pressText(mouse.x, mouse.y)
                // Touch keeps flicking the page; the mouse selects, as in every reader.
                textPress = mouse.source === Qt.MouseEventNotSynthesized
            }
            if (type === WSSignType.AnnotDraw) {
                layer.shouldPaint = true
                doc.currentDrawPage = layer.pageNumber
                doc.currentPath = [layer.toPage(mouse.x, mouse.y)]
                canvas.requestPaint()
            } else if (type === WSSignType.AnnotErase) {
                gesture.eraseAt(layer.toPage(mouse.x, mouse.y))
            } else if (gesture.drawsShape(type)) {
                if (gesture.press(mouse.x, mouse.y))
                    layer.stopScrolling()
                doc.removeCropData()
            }
        }

        onPositionChanged: function(mouse) {
            layer.shiftHeld = shiftOf(mouse)
            var type = layer.readerType
            var doc = layer.document
            if (!doc)
                return
            if (cursorPicture.visible) {
                cursorPicture.x = mouse.x - cursorPicture.width / 2
                cursorPicture.y = mouse.y - cursorPicture.height / 2
            }
            if (insertPicture.visible) {
                insertPicture.x = mouse.x
                insertPicture.y = mouse.y
            }
            if (type === WSSignType.AnnotDraw) {
                if (pressed) {
                    var path = doc.currentPath
                    path.push(layer.toPage(mouse.x, mouse.y))
                    doc.currentPath = path
                    canvas.requestPaint()
                }
            } else if (type === WSSignType.AnnotErase) {
                if (pressed)
                    gesture.eraseTo(layer.toPage(mouse.x, mouse.y))
            } else if (gesture.drawsShape(type)) {
                layer.stopScrolling()
                gesture.moveTo(mouse.x, mouse.y)
            } else if (type === WSSignType.Normal || type === WSSignType.AnnotHighLight) {
                var pinching = layer.view && layer.view.onScaling
                // A text drag taken on over another page selects on to the point there.
                var there = pressed && !pinching && layer.pageItem && layer.pageItem.isSelectText && layer.view
                        ? layer.view.pagePointAt(layer, mouse.x, mouse.y) : null
                if (there && there.page !== layer.pageNumber) {
                    layer.pageItem.dragTextTo(there.page, there.x, there.y)
                } else if (!pinching && layer.pageItem && layer.pageItem.isMouseOverSelectableText) {
                    var overText = layer.pageItem.isMouseOverSelectableText(mouse.x, mouse.y, pressed)
                    if (type === WSSignType.Normal)
                        cursorShape = overText ? Qt.IBeamCursor : Qt.ArrowCursor
                }
            }
        }

        onClicked: function(mouse) {
            layer.shiftHeld = shiftOf(mouse)
            var type = layer.readerType
            var doc = layer.document
            if (!doc)
                return
            if (type === WSSignType.Normal) {
                if (doc.unSelectText)
                    doc.unSelectText()
            } else if (gesture.isShapeMode(type)) {
                // A shape is drawn by a drag (the release's click ends it) or by two clicks.
                var step = gesture.click(mouse.x, mouse.y)
                if (step === 0) {
                    layer.stopScrolling()
                } else if (step === 2) {
                    gesture.commitShape(type, layer.itemSize(), shiftOf(mouse))
                    layer.resetPointerState()
                }
            }
        }

        onDoubleClicked: function(mouse) {
            var type = layer.readerType
            if ((type === WSSignType.Normal || type === WSSignType.AnnotHighLight)
                    && layer.pageItem && layer.pageItem.doubleClickText)
                layer.pageItem.doubleClickText(mouse.x, mouse.y)
        }

        onCanceled: textPress = false
        onReleased: function(mouse) {
            textPress = false
            layer.shiftHeld = shiftOf(mouse)
            var type = layer.readerType
            var doc = layer.document
            if (!doc)
                return
            var size = layer.itemSize()
            var point = Qt.point(mouse.x, mouse.y)
            switch (type) {
            case WSSignType.AnnotDraw:
                var paths = doc.drawPaths
                paths.push(doc.currentPath)
                doc.drawPaths = paths
                doc.currentPath = []
                break
            case WSSignType.EditCrop:
                gesture.commitCrop(size)
                layer.resetPointerState()
                break
            case WSSignType.EditText:
                var records = doc.getSignDataWithPage(layer.pageNumber)
                for (var i = 0; i < records.length; ++i)
                    records[i].isSelect = false
                doc.readerType = WSSignType.Normal
                doc.addTextData(layer.pageNumber, size, point)
                layer.resetPointerState()
                break
            case WSSignType.Annoting:
                doc.addAnnotData(layer.pageNumber, size, point)
                layer.resetPointerState()
                break
            case WSSignType.AnnotFreeText:
                doc.addFreeTextAnnot(layer.pageNumber, size, point)
                layer.resetPointerState()
                break
            case WSSignType.AnnotHighLight:
                if (layer.pageItem && layer.pageItem.isMouseOverSelectableText)
                    layer.pageItem.isMouseOverSelectableText(mouse.x, mouse.y, false)
                break
            case WSSignType.EditImage:
            case WSSignType.InsertSign:
                if (layer.view && layer.view.insertPicUrl)
                    doc.addPicData(layer.pageNumber, layer.view.insertPicUrl, point, size)
                if (layer.view)
                    layer.view.insertPicUrl = undefined
                insertPicture.visible = false
                break
            case WSSignType.Normal:
                gesture.selectViewAt(itemLayer, mouse.x, mouse.y)
                if (layer.view)
                    layer.view.forceActiveFocus()
                break
            }
        }

        onEntered: {
            if (gesture.hasCustomPointer(layer.readerType)) {
                cursorPicture.visible = true
                layer.resetPointerState()
            }
            if (layer.view && layer.view.insertPicUrl)
                insertPicture.visible = true
        }
        onExited: {
            if (gesture.hasCustomPointer(layer.readerType)) {
                cursorPicture.visible = false
                layer.resetPointerState()
            }
            insertPicture.visible = false
        }
    }

    Image {
        id: cursorPicture
        objectName: "cursorPicture"
        width: 24
        height: 24
        z: 6
        visible: false
        source: layer.view ? layer.view.customCursor : ""
    }

    Image {
        id: insertPicture
        objectName: "insertPicture"
        z: 6
        visible: false
        // The size the picture gets when placed on this page: a fifth of the page's shown width
        // (whole pixels, as the placing counts them), in the picture's proportions.
        readonly property size picSize: layer.view && layer.view.insertPicSize ? layer.view.insertPicSize : Qt.size(0, 0)
        width: picSize.width > 0 ? Math.floor(Math.round(layer.width) / 5) : 0
        height: picSize.width > 0 ? width * picSize.height / picSize.width : 0
        source: layer.view && layer.view.insertPicUrl ? layer.view.insertPicUrl : ""
        sourceSize.width: 1024
        sourceSize.height: 1024
        autoTransform: true
        opacity: 0.8
    }
}
