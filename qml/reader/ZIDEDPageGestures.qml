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
    readonly property bool shiftHeld: view ? view.shiftPressed === true : false

    // The shape being drawn, in page-item pixels (0 when unset).
    property real startX: 0
    property real startY: 0
    property real endX: 0
    property real endY: 0
    // Whether a start point is set: a shape may start at the very corner (0, 0).
    property bool startSet: false
    property bool shouldPaint: false
    // The guide line shown while a line item's end is dragged.
    property point startDragPoint: Qt.point(0, 0)
    property point endDragPoint: Qt.point(0, 0)

    property alias mouseArea: mouseArea
    property alias canvas: canvas
    property alias itemLayer: itemLayer

    readonly property var viewObjectNames: ["WSTextInput", "WSPic", "WSAnnotView", "WSAnnotRectView",
        "WSAnnotLineView", "WSAnnotDrawView", "WSCropView", "WSHighlightView", "WSFreeTextInput", "WSFormItemBase"]
    // The kinds that a click in reading mode can select.
    readonly property var selectableObjectNames: ["WSTextInput", "WSPic", "WSAnnotView", "WSAnnotRectView",
        "WSAnnotLineView", "WSAnnotDrawView", "WSHighlightView", "WSFreeTextInput"]

    // ---- helpers ----------------------------------------------------------------------------

    function isShapeMode(type) {
        return type === WSSignType.AnnotRect || type === WSSignType.AnnotCircle
            || type === WSSignType.AnnotLine || type === WSSignType.AnnotArrowLine
    }
    function hasCustomPointer(type) {
        return type !== WSSignType.Normal && type !== WSSignType.EditImage && type !== WSSignType.InsertSign
    }
    function itemSize() {
        return Qt.size(width, height)
    }
    // Page points of a pointer position (ink strokes and the eraser work in page points).
    // The eraser's last position (page points): a drag erases along the whole way between two
    // pointer events, so a quick stroke of the eraser does not skip the lines it crosses.
    property var lastErase: null
    function eraseTo(point) {
        var doc = layer.document
        if (!doc || !doc.eraserLine)
            return
        var from = lastErase ? lastErase : point
        var dx = point.x - from.x, dy = point.y - from.y
        // Steps of at most 2.5 points, half the eraser's reach.
        var steps = Math.min(2000, Math.max(1, Math.ceil(Math.sqrt(dx * dx + dy * dy) / 2.5)))
        for (var i = 1; i <= steps; ++i)
            doc.eraserLine(Qt.point(from.x + dx * i / steps, from.y + dy * i / steps), layer.pageNumber)
        lastErase = point
    }

    function toPage(x, y) {
        return Qt.point(x / renderScale, y / renderScale)
    }
    function hasStart() {
        return startSet
    }
    function takeShape() {
        var shape = { start: Qt.point(startX, startY), end: Qt.point(endX, endY) }
        startX = 0; startY = 0; endX = 0; endY = 0
        startSet = false
        canvas.requestPaint()
        return shape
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
        if (hasCustomPointer(readerType)) {
            mouseArea.cursorShape = Qt.BlankCursor
            return
        }
        cursorPicture.visible = false
        shouldPaint = false
        mouseArea.cursorShape = Qt.ArrowCursor
    }
    function clearGuideLine() {
        startDragPoint = Qt.point(0, 0)
        endDragPoint = Qt.point(0, 0)
        canvas.requestPaint()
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
        switch (type) {
        case WSSignType.TextData: return Qt.resolvedUrl("../WSTextInput.qml")
        case WSSignType.ImageData: return Qt.resolvedUrl("../WSPic.qml")
        case WSSignType.AnnotData: return Qt.resolvedUrl("../customComponents/WSAnnotView.qml")
        case WSSignType.AnnotRectData:
        case WSSignType.AnnotCircleData: return Qt.resolvedUrl("../customComponents/WSAnnotRectView.qml")
        case WSSignType.AnnotFreeTextData: return Qt.resolvedUrl("../WSFreeTextInput.qml")
        case WSSignType.AnnotLineData:
        case WSSignType.AnnotArrowLineData: return Qt.resolvedUrl("../customComponents/WSAnnotLineView.qml")
        case WSSignType.AnnotDrawData: return Qt.resolvedUrl("../customComponents/WSAnnotDrawView.qml")
        case WSSignType.CropData: return Qt.resolvedUrl("../customComponents/WSCropView.qml")
        case WSSignType.AnnotHighlightData: return Qt.resolvedUrl("../customComponents/WSHighlightView.qml")
        }
        return ""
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
            if (viewObjectNames.indexOf(children[i].objectName) >= 0)
                children[i].destroy()
        }
        var overlaySize = Qt.size(itemLayer.width, itemLayer.height)

        var forms = document.getFormDataWithPage(pageNumber)
        for (var f = 0; f < forms.length; ++f) {
            var fr = forms[f].getRectInView(overlaySize)
            createView(Qt.resolvedUrl("../customComponents/WSFormItemBase.qml"),
                       { x: fr.x, y: fr.y, width: fr.width, height: fr.height, formModel: forms[f] })
        }

        var records = document.getSignDataWithPage(pageNumber)
        for (var n = 0; n < records.length; ++n) {
            var d = records[n]
            if (!d || d.hasDelete)
                continue
            var type = d.signType
            var url = viewUrlFor(type)
            if (url === "")
                continue
            if (type === WSSignType.AnnotHighlightData) {
                var rects = d.highlightRects
                for (var h = 0; h < rects.length; ++h) {
                    var hr = d.convertRect(rects[h], d.pageSize, overlaySize)
                    var hv = createView(url, { x: hr.x - 1, y: hr.y - 1, width: hr.width + 2, height: hr.height + 2,
                                               m_signData: d, showYellowContent: h === 0 && d.content !== "" })
                    if (hv) {
                        raiseWhenSelected(hv, d)
                        connectHighlight(hv, d)
                    }
                }
                continue
            }
            var r = d.convertRect(d.rectInPDF, d.pageSize, overlaySize)
            var props = { x: r.x, y: r.y, width: r.width, height: r.height, m_signData: d }
            if (type !== WSSignType.CropData)
                props.document = document
            if (type !== WSSignType.AnnotData)
                props.m_scale = renderScale
            if (type === WSSignType.AnnotLineData || type === WSSignType.AnnotArrowLineData)
                props.m_margin = 0
            var v = createView(url, props)
            if (v) {
                raiseWhenSelected(v, d)
                connectView(v, d, type)
            }
        }
    }

    // The selected item lies above the others, so that its handles can be taken where an item
    // made later overlaps it.
    function raiseWhenSelected(v, d) {
        v.z = Qt.binding(function() { return d.isSelect ? 1 : 0 })
    }

    function selectFromView(d, type) {
        if (type === WSSignType.ImageData)
            document.selectSignData(d)
        else if (type === WSSignType.TextData) {
            if (!d.isSelect)
                document.selectSignData(d)
        } else if (document.readerType === WSSignType.Normal) {
            document.selectSignData(d)
        }
    }

    function connectView(v, d, type) {
        v.onClick.connect(function() { layer.selectFromView(d, type) })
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
            var reports = type === WSSignType.ImageData || type === WSSignType.AnnotData
                || type === WSSignType.AnnotRectData || type === WSSignType.AnnotCircleData
                || type === WSSignType.AnnotLineData || type === WSSignType.AnnotArrowLineData
                || type === WSSignType.AnnotDrawData
            if (reports && d.hasEdit)
                layer.document.signDataChanged(0)
        })
        var isLine = type === WSSignType.AnnotLineData || type === WSSignType.AnnotArrowLineData
        v.onDelete.connect(function() {
            if (isLine) {
                layer.clearGuideLine()
                layer.shouldPaint = false
            }
            v.destroy()
            layer.document.deleteSignData(d)
        })
        if (isLine) {
            v.drawDragLine.connect(function() {
                layer.startDragPoint = layer.mapFromItem(v.parent, v.startPInFather.x, v.startPInFather.y)
                layer.endDragPoint = layer.mapFromItem(v.parent, v.endPInFather.x, v.endPInFather.y)
                layer.shouldPaint = true
                canvas.requestPaint()
            })
            v.shouldRefresh.connect(function() { Qt.callLater(layer.loadSignData) })
            v.signDataDeSelect.connect(function() { layer.clearGuideLine() })
        }
    }

    function connectHighlight(v, d) {
        v.onClick.connect(function() { layer.selectFromView(d, WSSignType.AnnotHighlightData) })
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

    // Release in reading mode: the last selectable item view under the pointer is selected, or the
    // selection is cleared.
    function selectViewAt(x, y) {
        var chosen = null
        var children = itemLayer.children
        for (var i = 0; i < children.length; ++i) {
            var c = children[i]
            if (selectableObjectNames.indexOf(c.objectName) < 0 || !c.m_signData)
                continue
            if (x >= c.x && x <= c.x + c.width && y >= c.y && y <= c.y + c.height)
                chosen = c
        }
        document.selectSignData(chosen ? chosen.m_signData : null)
        if (!chosen) {
            shouldPaint = false
            clearGuideLine()
        }
    }

    function commitShape(shift) {
        var s = takeShape()
        var size = itemSize()
        switch (readerType) {
        case WSSignType.AnnotRect:
            document.addAnnotRectData(pageNumber, size, s.start, s.end, shift)
            break
        case WSSignType.AnnotCircle:
            document.addAnnotCircleData(pageNumber, size, s.start, s.end, shift)
            break
        case WSSignType.AnnotLine:
            document.addAnnotLineData(pageNumber, size, s.start, s.end, shift, 0)
            break
        case WSSignType.AnnotArrowLine:
            document.addAnnotLineData(pageNumber, size, s.start, s.end, shift, 1)
            break
        }
        resetPointerState()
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
        if (isShapeMode(type) || type === WSSignType.EditCrop)
            mouseArea.forceActiveFocus()
        if (hasCustomPointer(type) && view)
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
        function onSignDataChanged(page) {
            if (page !== layer.pageNumber)
                return
            canvas.requestPaint()
            layer.loadSignData()
            if (layer.pageItem && layer.pageItem.mupdate)
                layer.pageItem.mupdate()
        }
        function onReaderTypeChanged(type) { layer.applyReaderMode(layer.readerType) }
        function onUnSelectText() {
            if (layer.pageItem && layer.pageItem.clearSelectedText && !layer.pageItem.isSelectText)
                layer.pageItem.clearSelectedText()
        }
        // A drag starting on another page takes the selection there.
        function onIsSelectText(page, isSelect) {
            if (isSelect && page !== layer.pageNumber && layer.pageItem && layer.pageItem.clearSelectedText)
                layer.pageItem.clearSelectedText()
        }
        function onSelectSignDataChanged(data) {
            if (data && layer.document.unSelectText)
                layer.document.unSelectText()
        }
        function onFillColorChanged() { if (layer.readerType === WSSignType.AnnotDraw) canvas.requestPaint() }
        function onAlphaChanged() { if (layer.readerType === WSSignType.AnnotDraw) canvas.requestPaint() }
        function onThicknessChanged() { if (layer.readerType === WSSignType.AnnotDraw) canvas.requestPaint() }
        function onStraightLineTypeChanged() { if (layer.isShapeMode(layer.readerType)) canvas.requestPaint() }
    }

    // ---- layers -----------------------------------------------------------------------------

    Item {
        id: itemLayer
        objectName: "itemLayer"
        anchors.fill: parent
        z: 1
    }

    Canvas {
        id: canvas
        objectName: "previewCanvas"
        // Sized only while it draws: a canvas holds a picture of its whole size, and making and
        // clearing one of a page's size for every row that scrolls into view held the window up.
        width: layer.shouldPaint ? layer.width : 0
        height: layer.shouldPaint ? layer.height : 0
        visible: layer.shouldPaint
        // The guide line of a dragged line end lies above everything.
        z: layer.startDragPoint.x !== 0 || layer.startDragPoint.y !== 0 ? 5 : 2

        // What the preview draws is what the document will store for this drag, in page-item
        // pixels: the box of a rectangle, ellipse or crop box (the crop box has no Shift form)...
        function shapeRect(shift) {
            var start = Qt.point(layer.startX, layer.startY), end = Qt.point(layer.endX, layer.endY)
            if (layer.readerType === WSSignType.AnnotCircle)
                return WSGestureGeometry.ellipseBox(start, end, shift)
            return WSGestureGeometry.rectangleBox(start, end, shift && layer.readerType !== WSSignType.EditCrop)
        }
        // ...the ends of a line, and an arrow's head at its end.
        function lineEnds(shift) {
            var from = Qt.point(layer.startX, layer.startY)
            return { from: from, to: WSGestureGeometry.snapLineEnd(from, Qt.point(layer.endX, layer.endY), shift) }
        }
        function arrowHead(shift, lineWidth) {
            var ends = lineEnds(shift)
            return WSGestureGeometry.arrowHead(ends.from, ends.to, lineWidth)
        }

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var doc = layer.document
            if (!layer.shouldPaint || !doc)
                return
            var type = layer.readerType
            var scale = layer.renderScale
            var lw = doc.thickness * scale
            var shift = layer.shiftHeld

            if (type === WSSignType.AnnotDraw) {
                if (doc.currentDrawPage !== layer.pageNumber)
                    return
                var colour = doc.hexColorToRgba(doc.fillColor, doc.annotDrawAlpha)
                ctx.strokeStyle = colour
                ctx.fillStyle = colour
                ctx.lineWidth = lw
                ctx.lineCap = "square"
                var strokes = doc.drawPaths.slice()
                strokes.push(doc.currentPath)
                for (var i = 0; i < strokes.length; ++i) {
                    var path = strokes[i]
                    if (!path || path.length === 0)
                        continue
                    if (path.length === 1) {
                        ctx.beginPath()
                        ctx.arc(path[0].x * scale, path[0].y * scale, lw / 2, 0, 2 * Math.PI)
                        ctx.fill()
                        continue
                    }
                    ctx.beginPath()
                    ctx.moveTo(path[0].x * scale, path[0].y * scale)
                    for (var j = 1; j < path.length; ++j)
                        ctx.lineTo(path[j].x * scale, path[j].y * scale)
                    ctx.stroke()
                }
                return
            }

            if (type === WSSignType.Normal) {
                var a = layer.startDragPoint, b = layer.endDragPoint
                if ((a.x !== 0 || a.y !== 0) && (b.x !== 0 || b.y !== 0)) {
                    ctx.strokeStyle = WSTheme.brandColor
                    ctx.lineWidth = 1
                    ctx.lineCap = "round"
                    ctx.beginPath()
                    ctx.moveTo(a.x, a.y)
                    ctx.lineTo(b.x, b.y)
                    ctx.stroke()
                }
                return
            }

            if (!layer.hasStart())
                return

            if (type === WSSignType.AnnotRect || type === WSSignType.AnnotCircle) {
                var r = shapeRect(shift)
                ctx.lineWidth = lw
                ctx.strokeStyle = doc.hexColorToRgba(doc.borderColor, 1.0)
                ctx.fillStyle = doc.hexColorToRgba(doc.shapeFillColor, doc.annotShapeAlpha)
                ctx.beginPath()
                if (type === WSSignType.AnnotRect)
                    ctx.rect(r.x, r.y, r.width, r.height)
                else
                    ctx.ellipse(r.x, r.y, r.width, r.height)
                ctx.fill()
                ctx.stroke()
            } else if (type === WSSignType.AnnotLine || type === WSSignType.AnnotArrowLine) {
                var ends = lineEnds(shift)
                var lc = doc.hexColorToRgba(doc.fillColor, 1.0)
                ctx.strokeStyle = lc
                ctx.fillStyle = lc
                ctx.lineWidth = lw
                ctx.lineCap = "round"
                ctx.beginPath()
                ctx.moveTo(ends.from.x, ends.from.y)
                ctx.lineTo(ends.to.x, ends.to.y)
                ctx.stroke()
                if (type === WSSignType.AnnotArrowLine) {
                    var head = arrowHead(shift, lw)
                    ctx.beginPath()
                    ctx.moveTo(head[0].x, head[0].y)
                    ctx.lineTo(head[1].x, head[1].y)
                    ctx.lineTo(head[2].x, head[2].y)
                    ctx.closePath()
                    ctx.fill()
                }
            } else if (type === WSSignType.EditCrop && mouseArea.pressed) {
                var c = shapeRect(shift)
                ctx.lineWidth = 1
                ctx.strokeStyle = WSTheme.brandColor
                ctx.fillStyle = doc.hexColorToRgba(WSTheme.brandColor, 0.3)
                ctx.beginPath()
                ctx.rect(c.x, c.y, c.width, c.height)
                ctx.fill()
                ctx.stroke()
            }
        }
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

        Keys.onPressed: function(event) {
            if (event.key === Qt.Key_Shift && layer.view)
                layer.view.shiftPressed = true
            event.accepted = false
        }
        Keys.onReleased: function(event) {
            if (event.key === Qt.Key_Shift && layer.view)
                layer.view.shiftPressed = false
            event.accepted = false
        }

        function shiftOf(mouse) {
            return (mouse.modifiers & Qt.ShiftModifier) !== 0 || layer.shiftHeld
        }

        onPressed: function(mouse) {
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
                layer.shouldPaint = true
                layer.lastErase = layer.toPage(mouse.x, mouse.y)
                if (doc.eraserLine)
                    doc.eraserLine(layer.lastErase, layer.pageNumber)
            } else if (layer.isShapeMode(type) || type === WSSignType.EditCrop) {
                layer.shouldPaint = true
                if (!layer.hasStart()) {
                    layer.startX = mouse.x
                    layer.startY = mouse.y
                    layer.startSet = true
                    // Until the pointer moves the shape is empty.
                    layer.endX = mouse.x
                    layer.endY = mouse.y
                    layer.stopScrolling()
                }
                doc.removeCropData()
            }
        }

        onPositionChanged: function(mouse) {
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
                if (pressed) {
                    layer.shouldPaint = true
                    layer.eraseTo(layer.toPage(mouse.x, mouse.y))
                }
            } else if (layer.isShapeMode(type) || type === WSSignType.EditCrop) {
                layer.stopScrolling()
                layer.endX = mouse.x
                layer.endY = mouse.y
                canvas.requestPaint()
            } else if (type === WSSignType.Normal || type === WSSignType.AnnotHighLight) {
                var pinching = layer.view && layer.view.onScaling
                if (!pinching && layer.pageItem && layer.pageItem.isMouseOverSelectableText) {
                    var overText = layer.pageItem.isMouseOverSelectableText(mouse.x, mouse.y, pressed)
                    if (type === WSSignType.Normal)
                        cursorShape = overText ? Qt.IBeamCursor : Qt.ArrowCursor
                }
            }
        }

        onClicked: function(mouse) {
            var type = layer.readerType
            var doc = layer.document
            if (!doc)
                return
            if (type === WSSignType.Normal) {
                if (doc.unSelectText)
                    doc.unSelectText()
            } else if (layer.isShapeMode(type)) {
                layer.shouldPaint = true
                if (!layer.hasStart()) {
                    layer.startX = mouse.x
                    layer.startY = mouse.y
                    layer.endX = mouse.x
                    layer.endY = mouse.y
                    layer.startSet = true
                    layer.stopScrolling()
                } else if (Math.abs(layer.endX - layer.startX) < 0.1 && Math.abs(layer.endY - layer.startY) < 0.1) {
                    // The first click of a shape drawn with two clicks.
                } else {
                    layer.commitShape(shiftOf(mouse))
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
                var s = layer.takeShape()
                doc.addCropData(layer.pageNumber, size, s.start, s.end)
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
                layer.selectViewAt(mouse.x, mouse.y)
                if (layer.view)
                    layer.view.forceActiveFocus()
                break
            }
        }

        onEntered: {
            if (layer.hasCustomPointer(layer.readerType)) {
                cursorPicture.visible = true
                layer.resetPointerState()
            }
            if (layer.view && layer.view.insertPicUrl)
                insertPicture.visible = true
        }
        onExited: {
            if (layer.hasCustomPointer(layer.readerType)) {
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
        sourceSize: Qt.size(1024, 1024)
        opacity: 0.8
    }
}
