pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZIDed 1.0
import "../customComponents"

// All pages of one document in a single, continuously scrolling column. Owns scrolling, the
// page layout, zooming (pinch, Ctrl+wheel and on request), jumps and the current page. Only the
// pages within a screen's height of the viewport have a page item.
Item {
    id: root

    property var document: null
    property bool onScaling: false
    property bool onScrolling: false
    property var insertPicUrl: undefined
    property size insertPicSize
    property int m_currentPage: 0
    property bool isJumping: false
    readonly property real originContentHeight: layout.originContentHeight

    // What the current reader mode asks of the view: scrolling, the gesture area above the item
    // views, the pointer picture.
    WSReaderMode {
        id: mode
        document: root.document
        onScrollingSet: function(on) { flick.interactive = on }
    }
    readonly property alias mode: mode
    readonly property bool mouseAreaOnTop: mode.mouseAreaOnTop
    readonly property string pointerCursor: mode.pointerCursor
    readonly property string customCursor: mode.customCursor
    readonly property bool hidesSystemCursor: mode.hidesSystemCursor

    readonly property real renderScale: document ? document.renderScale : 1
    property alias flickable: flick
    property alias container: container
    property alias layout: layout
    // Pages that currently have a row, keyed by page number (tests and the item overlays).
    property var rows: ({})

    signal pageChanged(int pageNumber)

    // Follows the document explicitly (see setUp), so its page tops are ready before anything
    // reacts to the new document.
    ZIDedPageLayout {
        id: layout
    }

    // ---- Geometry ---------------------------------------------------------------------------

    function pageTop(page) {
        return layout.pageTop(page, renderScale)
    }

    // The page under a point of `item` and the point in that page item's pixels: the page whose
    // part of the column holds it (the gap between two pages is shared between them), so a text
    // drag can go on from one page onto the next.
    function pagePointAt(item, x, y) {
        if (!document || layout.pageCount <= 0)
            return null
        var p = item.mapToItem(container, x, y)
        var page = layout.pageAt(p.y, renderScale)
        if (page < 0)
            return null
        var width = layout.pageSize(page).width * renderScale
        return { page: page, x: p.x - (container.width - width) / 2, y: p.y - layout.pageTop(page, renderScale) }
    }

    function toPDFCoordinates(x, y) {
        return Qt.point(x / renderScale, y / renderScale)
    }

    function toScreenCoordinates(x, y) {
        return Qt.point(x * renderScale, y * renderScale)
    }

    // Content y of the container's top edge: the container is centred while it is lower than
    // the view, so the column's own coordinates start below it.
    function columnY() {
        return flick.contentY - container.y
    }

    function resizeContainer(scale) {
        container.width = layout.contentWidth(scale)
        container.height = layout.contentHeight(scale)
    }

    // ---- Navigation -------------------------------------------------------------------------

    // Puts the point `location` (page points) of `page` at the top of the view.
    function goToLocation(page, location, zoom) {
        if (isJumping) {
            console.log("正在跳转!当前不可跳转")
            return
        }
        if (!document || page < 0 || page >= layout.pageCount)
            return
        isJumping = true
        if (zoom > 0)
            document.renderScale = zoom
        // A target without a height (NaN) means the page's top.
        var top = location && isFinite(location.y) ? location.y : 0
        var y = layout.locationY(page, top, renderScale) + container.y
        // The last pages cannot reach the top: stop at the end of the column.
        flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        flick.contentX = 0
        flick.returnToBounds()
        pageChanged(page)
        m_currentPage = page
        document.currentPage = page
        isJumping = false
        scheduleRowUpdate()
    }

    // Scrolls an item into view (its box a little below the top) unless it is fully shown.
    function showItem(signData) {
        if (!signData || !document)
            return
        var page = signData.pageNumber
        if (page < 0 || page >= layout.pageCount)
            return
        var box = signData.rectInPDF
        var top = layout.locationY(page, box.y, renderScale) + container.y
        var bottom = layout.locationY(page, box.y + box.height, renderScale) + container.y
        if (top >= flick.contentY && bottom <= flick.contentY + flick.height) {
            if (page !== m_currentPage) {
                m_currentPage = page
                document.currentPage = page
            }
            return
        }
        goToLocation(page, Qt.point(0, Math.max(0, box.y - 20)), 0)
    }

    // Height kept free at the top for the find panel, so a hit is never shown under it.
    property real searchHitTopMargin: 140
    // Scrolls a search hit (page points) into view below the find panel, unless it is there.
    function showSearchHit(page, rect) {
        if (!document || page < 0 || page >= layout.pageCount)
            return
        var s = renderScale
        var top = layout.locationY(page, rect.y, s) + container.y
        var bottom = top + rect.height * s
        if (top < flick.contentY + searchHitTopMargin || bottom > flick.contentY + flick.height - 20) {
            flick.contentY = Math.max(0, Math.min(top - searchHitTopMargin, flick.contentHeight - flick.height))
        }
        var left = rect.x * s + container.x
        var right = left + rect.width * s
        if (left < flick.contentX || right > flick.contentX + flick.width - 20)
            flick.contentX = Math.max(0, Math.min(left - 40, flick.contentWidth - flick.width))
        flick.returnToBounds()
        if (page !== m_currentPage) {
            m_currentPage = page
            document.currentPage = page
            pageChanged(page)
        }
        scheduleRowUpdate()
    }

    function scaleToWidth(width, height) {
        var scale = layout.fitWidthScale(width)
        if (scale <= 0)
            return
        document.fitWithScale = scale
        document.renderScale = scale
        // The fitted page sits centred in a column as wide as the widest page: centre the column
        // so that page is shown whole, not cut on the right behind a band of the wider pages.
        if (container.width > flick.width) {
            flick.contentX = Math.min((container.width - flick.width) / 2, flick.contentWidth - flick.width)
            flick.returnToBounds()
        } else {
            flick.contentX = 0
        }
    }

    // Room kept around a page fitted whole: the scroll bars' thickness and a page gap each side,
    // so no edge of the page lies under a scroll bar.
    readonly property real fitMargin: scrollBarSize + 2 * layout.spacing
    readonly property real scrollBarSize: 10

    // Fits the current page whole into the view and shows it, centred.
    function scaleToPage(width, height) {
        if (!document || layout.pageCount === 0)
            return
        var page = Math.max(0, Math.min(m_currentPage, layout.pageCount - 1))
        var scale = layout.fitPageScale(width - fitMargin, height - fitMargin, page)
        if (scale <= 0)
            return
        document.renderScale = scale
        var s = renderScale
        var size = layout.pageSize(page)
        // The page sits centred in a column as wide as the widest page.
        flick.contentX = Math.max(0, Math.min((container.width - flick.width) / 2, flick.contentWidth - flick.width))
        var top = layout.pageTop(page, s) + container.y
        var y = top - (flick.height - size.height * s) / 2
        flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        flick.returnToBounds()
        if (page !== m_currentPage) {
            m_currentPage = page
            document.currentPage = page
            pageChanged(page)
        }
        scheduleRowUpdate()
    }

    // Re-lays the column for a new zoom, keeping the point at the view's centre in place.
    function zoomTo(scale) {
        if (!document)
            return
        var q = Math.round(scale * 100) / 100
        var last = document.lastScale > 0 ? document.lastScale : q
        // A new zoom centres the column again.
        columnShiftX = 0
        columnShiftY = 0
        var oldSize = Qt.size(container.width, container.height)
        // Read the place before resizing: a shorter column pulls contentY back inside its new
        // end at once, and far down a long document the old place would be lost.
        var oldPos = Qt.point(flick.contentX, flick.contentY)
        resizeContainer(q)
        var pos = layout.zoomedContentPos(Qt.size(flick.width, flick.height), oldPos, flick.originY,
                                          oldSize, Qt.size(container.width, container.height), last, q)
        flick.contentX = pos.x
        flick.contentY = pos.y
        flick.returnToBounds()
        scheduleRowUpdate()
    }

    function addPic(picUrl) {
        console.log("picUrl:", picUrl)
        insertPicUrl = picUrl
        if (document && document.getImageShowSize)
            insertPicSize = document.getImageShowSize(picUrl, flick.width)
    }

    function reload() {
        console.log("手动刷新哦")
        for (var key in rows)
            rows[key].destroy()
        rows = ({})
        updateRows()
    }

    function updateCurrentPage() {
        if (isJumping || !document)
            return
        var page = layout.pageAt(columnY() + flick.height / 2, renderScale)
        if (page < 0 || page === m_currentPage)
            return
        m_currentPage = page
        document.currentPage = page
        pageChanged(page)
    }

    // ---- Rows near the viewport -------------------------------------------------------------

    property bool rowUpdatePending: false
    function scheduleRowUpdate() {
        if (rowUpdatePending)
            return
        rowUpdatePending = true
        rowUpdateTimer.start()
    }
    // A timer, not Qt.callLater: it goes with the view when a closed tab destroys it.
    Timer {
        id: rowUpdateTimer
        interval: 0
        onTriggered: {
            root.rowUpdatePending = false
            if (!root.onScaling)
                root.updateRows()
        }
    }

    // Rows are made this far (a screen's height) above and below the view, so a page scrolled
    // into view usually has its item, and its image asked for, before it shows.
    readonly property real rowsAhead: flick.height

    // The view's last move (column pixels) and when it was seen. A view moving in leaps longer
    // than the rows made ahead of it reach (a dragged scroll bar passes a page or more a step) has
    // the rows where the next leap lands made too, so their pages are drawn before they show.
    property real lastRowsY: 0
    property real lastLeap: 0
    property double lastLeapTime: 0
    // How long after a leap the next one is expected (a scroll bar dragged by a hand moves every
    // few tens of milliseconds).
    property int leapWindowMs: 200

    // Adds to `wanted` the pages from `from` over `span` column pixels.
    function addPagesNear(wanted, from, span) {
        var first = Math.max(0, layout.pageAt(from - 50, renderScale) - 1)
        var last = Math.min(layout.pageCount - 1, layout.pageAt(from + span + 50, renderScale) + 1)
        for (var i = first; i <= last; ++i) {
            if (layout.isPageNearViewport(i, from, span, renderScale))
                wanted[i] = true
        }
    }

    function updateRows() {
        var wanted = ({})
        var y = columnY()
        var h = flick.height
        var now = Date.now()
        if (y !== lastRowsY) {
            // A move right after another continues it; the first move after a rest, or a jump to
            // a place, predicts nothing.
            lastLeap = now - lastLeapTime < leapWindowMs ? y - lastRowsY : 0
            if (Math.abs(lastLeap) <= h)
                lastLeap = 0
            lastRowsY = y
            lastLeapTime = now
        }
        var leap = now - lastLeapTime < leapWindowMs ? lastLeap : 0
        if (document && layout.pageCount > 0) {
            addPagesNear(wanted, y - rowsAhead, h + 2 * rowsAhead)
            if (leap !== 0)
                addPagesNear(wanted, y + leap, h)
        }
        var next = ({})
        for (var key in rows) {
            if (wanted[key])
                next[key] = rows[key]
            else
                rows[key].destroy()
        }
        // The rows in view are made at once, and load their content at once too: their page
        // images are then asked for in this frame, not after the frames an asynchronous load
        // spreads over, which a page reached by Page Down or a dragged scroll bar would show
        // white. Those ahead of the view are made one at a time, the nearest first, each a little
        // later, so a jump does not draw several new pages in one frame.
        var ahead = []
        var madeInView = false
        for (var page in wanted) {
            if (next[page])
                continue
            var top = layout.pageTop(Number(page), renderScale)
            var bottom = top + layout.pageSize(Number(page)).height * renderScale
            if (bottom > y && top < y + h) {
                next[page] = rowComponent.createObject(container, { page: Number(page), loadAtOnce: true })
                madeInView = true
            } else if (leap !== 0 && bottom > y + leap && top < y + leap + h) {
                // Where the next leap lands: made now, its image asked for behind those in view.
                next[page] = rowComponent.createObject(container, { page: Number(page), loadAtOnce: true })
            } else {
                ahead.push({ page: Number(page), distance: top >= y + h ? top - (y + h) : y - bottom })
            }
        }
        if (ahead.length > 0) {
            ahead.sort(function(a, b) { return a.distance - b.distance })
            if (!madeInView) {
                next[ahead[0].page] = rowComponent.createObject(container, { page: ahead[0].page })
                ahead.shift()
            }
            if (ahead.length > 0)
                aheadTimer.start()
        }
        rows = next
        for (var k in rows)
            rows[k].shown = rows[k].y + rows[k].height > y && rows[k].y < y + h
    }
    Timer {
        id: aheadTimer
        interval: 40
        onTriggered: root.scheduleRowUpdate()
    }

    function resetLayout() {
        columnShiftX = 0
        columnShiftY = 0
        if (layout.document !== document)
            layout.document = document
        else
            layout.rebuild()
        resizeContainer(renderScale)
        for (var key in rows)
            rows[key].destroy()
        rows = ({})
        scheduleRowUpdate()
    }

    // ---- Reactions to the document ----------------------------------------------------------

    function setUp() {
        m_currentPage = 0
        resetLayout()
        flick.contentX = 0
        flick.contentY = 0
        mode.apply()
    }
    onDocumentChanged: setUp()
    Component.onCompleted: setUp()

    Connections {
        target: root.document
        ignoreUnknownSignals: true
        function onRenderScaleChanged(scale) {
            if (!root.onScaling)
                root.zoomTo(root.document.renderScale)
        }
        function onFitWidthChanged() {
            root.scaleToWidth(root.width, root.height)
        }
        function onSearchResultLocated(page, rect) {
            console.log("🧩 搜索-跳转:", page, "页", ",坐标:", rect)
            root.showSearchHit(page, rect)
        }
        function onPageRotateChanged() {
            root.pagesChanged()
        }
        function onPageCountChanged() {
            root.pagesChanged()
        }
        function onAnnotListSelectSignData(signData) {
            root.showItem(signData)
        }
        function onReloadedFromDisk() {
            root.keptPlace = root.topPlace()
        }
    }

    // The page at the top of the view and the point of it there (page points).
    function topPlace() {
        var page = Math.max(0, layout.pageAt(columnY(), renderScale))
        return { page: page, y: (columnY() - layout.pageTop(page, renderScale)) / renderScale }
    }

    // Set when the file was read again after another program changed it; the next pagesChanged
    // then keeps the zoom and returns to this place (clamped to the pages there are now).
    property var keptPlace: null

    // Pages were rotated, inserted or deleted: lay out again from the top at 100 %.
    function pagesChanged() {
        var place = keptPlace
        keptPlace = null
        if (place && document) {
            resetLayout()
            var page = Math.min(place.page, layout.pageCount - 1)
            if (page >= 0)
                goToLocation(page, Qt.point(0, Math.max(0, place.y)), 0)
            return
        }
        resetLayout()
        flick.contentY = 0
        Qt.callLater(function() {
            if (!root.document)
                return
            root.document.renderScale = 1.1
            root.document.renderScale = 1.0
            // The zooms above keep the view's centre; the new layout starts at the top.
            flick.contentY = 0
            flick.returnToBounds()
            root.scheduleRowUpdate()
        })
    }

    // The side bar's state (WSRightBarState) when the view has one: a panel it opens by itself
    // (an item picked on the page, the text tool chosen) leaves the page where it is.
    property var panelState: null

    // A side panel opened with its button or closed, or the window being resized: a view fitted
    // to width is fitted again, and the page and point being read stay at the top of the view.
    // Otherwise the page keeps its place on the screen.
    onWidthChanged: {
        // A view behind another tab is laid out without its hidden side bars: fitting and
        // drawing its page at that width would cost a picture no one sees, kept in the page
        // cache, and the view would come back at a zoom it never showed. Back at the width it
        // had when it was hidden, it shows what it showed then.
        if (!visible)
            return
        if (widthWhenHidden >= 0) {
            var back = width === widthWhenHidden
            widthWhenHidden = -1
            if (back)
                return
        }
        var byItself = panelState !== null && panelState.followingDocument === true
        if (document && layout.pageCount > 0 && !onScaling && !byItself
                && Math.abs(document.renderScale - document.fitWithScale) < 0.01) {
            // While the user has not scrolled since the last re-fit, the place then kept is kept
            // again: a window dragged wider and narrower does not drift by rounding, and a view
            // pulled back from the end of the column returns there.
            var place = refitPlace && flick.contentY === refitContentY ? refitPlace : topPlace()
            scaleToWidth(width, height)
            keepAtTop(place)
            refitPlace = place
            refitContentY = flick.contentY
            placeSeen = viewPlace()
        } else {
            keepPagePlace()
        }
        scheduleRowUpdate()
    }
    // The width the view had when it was last hidden (-1 while shown).
    property real widthWhenHidden: -1
    onVisibleChanged: if (!visible) widthWhenHidden = width
    onHeightChanged: keepPagePlace()
    onXChanged: keepPagePlace()
    onYChanged: keepPagePlace()
    // The bars above and beside the view are laid out by its parents: a bar shown above moves the
    // view down without changing anything of its own.
    Connections {
        target: root.parent
        ignoreUnknownSignals: true
        function onXChanged() { root.keepPagePlace() }
        function onYChanged() { root.keepPagePlace() }
    }

    // ---- The page's place on the screen -------------------------------------------------------

    // How far the column stands off the centre of the view while it is narrower (or lower) than
    // the view: where a panel opening beside the view left it.
    property real columnShiftX: 0
    property real columnShiftY: 0
    // The view's place in the window and the window's size when last seen.
    property var placeSeen: null

    function viewPlace() {
        var p = root.mapToItem(null, 0, 0)
        var win = root.Window.window
        return { x: p.x, y: p.y, w: flick.width, h: flick.height, ww: win ? win.width : 0, wh: win ? win.height : 0 }
    }
    // Where a column of `column` pixels stands in a view of `view` pixels: centred, or moved by
    // `shift` from there, never before the view's start (the content grows to hold it).
    function columnStart(view, column, shift) {
        return Math.max(0, (view - column) / 2 + shift)
    }
    // Puts the column's start at `target` (view pixels, the scroll position included) along one
    // direction; returns the shift and the scroll position that do it, as far as they can.
    function placeColumn(target, view, column) {
        if (target >= 0)
            return { shift: target - (view - column) / 2, scroll: 0 }
        return { shift: Math.min(0, -(view - column) / 2), scroll: Math.max(0, Math.min(-target, column - view)) }
    }
    // A panel opened or closed above or beside the view moved or resized it: the pages stay where
    // they were on the screen, as far as the column can be scrolled, so what is under the pointer
    // stays there (a drag begun on an item after a click that opened the annotation list moves
    // that item). A window resized centres the column again.
    function keepPagePlace() {
        // Behind another tab the view's parents are laid out without its hidden bars: the place
        // it was last seen at is the one to keep when it is shown again. A view not shown yet
        // has no such place.
        if (!visible) {
            if (!shownOnce)
                placeSeen = null
            return
        }
        shownOnce = true
        var now = viewPlace()
        var old = placeSeen
        placeSeen = now
        if (!old || !document || layout.pageCount <= 0 || onScaling)
            return
        if (old.ww !== now.ww || old.wh !== now.wh) {
            columnShiftX = 0
            columnShiftY = 0
            return
        }
        if (old.x === now.x && old.y === now.y && old.w === now.w && old.h === now.h)
            return
        // The column's corner in the view's new coordinates, where it was on the screen.
        var tx = old.x + columnStart(old.w, container.width, columnShiftX) - flick.contentX - now.x
        var ty = old.y + columnStart(old.h, container.height, columnShiftY) - flick.contentY - now.y
        var across = placeColumn(tx, now.w, container.width)
        var down = placeColumn(ty, now.h, container.height)
        columnShiftX = across.shift
        columnShiftY = down.shift
        flick.contentX = across.scroll
        flick.contentY = down.scroll
    }
    property var refitPlace: null
    property real refitContentY: -1
    // Whether keepPagePlace has seen the view shown.
    property bool shownOnce: false

    // Scrolls so that `place` (from topPlace) is at the top again, as far as the column allows.
    function keepAtTop(place) {
        if (!place || place.page >= layout.pageCount)
            return
        var y = layout.locationY(place.page, Math.max(0, place.y), renderScale) + container.y
        flick.contentY = Math.max(0, Math.min(y, flick.contentHeight - flick.height))
        flick.returnToBounds()
        updateCurrentPage()
    }

    // ---- Structure --------------------------------------------------------------------------

    Rectangle {
        anchors.fill: parent
        color: WSTheme.border
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: Math.max(width, container.x + container.width)
        contentHeight: Math.max(height, container.y + container.height)
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; width: root.scrollBarSize }
        // Shown while there is something to scroll sideways: a bar that scrolls nothing would
        // only cover the foot of the pages.
        ScrollBar.horizontal: ScrollBar {
            objectName: "horizontalScrollBar"
            policy: flick.contentWidth > flick.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            height: root.scrollBarSize
        }

        onMovementStarted: root.onScrolling = true
        onMovementEnded: root.onScrolling = false
        onContentYChanged: {
            root.updateCurrentPage()
            if (!root.onScaling)
                root.scheduleRowUpdate()
        }
        onHeightChanged: root.scheduleRowUpdate()
        onContentHeightChanged: root.scheduleRowUpdate()

        // Linux has no trackpad pinch by default: Ctrl + wheel zooms in steps of 1.1. The
        // handler sits on the Flickable so it sees the wheel before the Flickable scrolls.
        WheelHandler {
            id: wheelZoom
            target: null
            acceptedModifiers: Qt.ControlModifier
            onWheel: function(event) {
                if (!root.document || event.angleDelta.y === 0)
                    return
                var scale = root.renderScale
                root.document.renderScale = event.angleDelta.y > 0 ? scale * 1.1 : scale / 1.1
                event.accepted = true
            }
        }

        Item {
            id: wrapper
            width: flick.contentWidth
            height: flick.contentHeight

            // A click on the grey around and between the pages clears the selection, as a
            // click on a page's blank space does.
            MouseArea {
                objectName: "pageBackground"
                anchors.fill: parent
                onClicked: {
                    root.forceActiveFocus()
                    if (root.document && root.document.readerType === WSSignType.Normal) {
                        // A drag that ended without a move after it still counts as selecting.
                        for (var key in root.rows) {
                            var content = root.rows[key].content
                            if (content && content.pageItem && content.pageItem.isSelectText)
                                content.pageItem.isMouseOverSelectableText(-1, -1, false)
                        }
                        root.document.unSelectText()
                        root.document.selectSignData(null)
                    }
                }
            }

            Item {
                id: container
                // Centred while narrower or lower than the view (or where a panel that opened
                // beside it left it).
                x: root.columnStart(flick.width, width, root.columnShiftX)
                y: root.columnStart(flick.height, height, root.columnShiftY)
            }
        }
    }

    // One row per page near the viewport: a white row as wide as the column; its content (the
    // page item, the gesture area and the item views) is loaded asynchronously.
    LoggingCategory {
        id: pageTiming
        name: "folidex.pageview.timing"
        defaultLogLevel: LoggingCategory.Warning
    }

    Component {
        id: rowComponent
        Rectangle {
            id: row
            property int page: 0
            readonly property size pageSize: layout.pageSize(page)
            readonly property var content: loader.item
            color: "white"
            y: layout.pageTop(page, root.renderScale)
            width: container.width
            height: pageSize.height * root.renderScale

            // Whether the row lies in the view now (not only among the rows made ahead of it).
            property bool shown: false
            // Whether the content loads before the row is finished rather than over later frames.
            property bool loadAtOnce: false
            // A page that comes into view is drawn before the pages made ahead of it.
            onShownChanged: {
                if (content && content.pageItem) {
                    content.pageItem.ahead = !shown
                    if (shown)
                        content.pageItem.bringForward()
                }
                // For the benchmark: when the page enters and leaves the view (the page item
                // says when it first shows anything).
                console.info(pageTiming, "row", page, shown ? "entered" : "left")
            }
            Component.onCompleted: console.info(pageTiming, "row", page, "made")
            Component.onDestruction: {
                if (shown)
                    console.info(pageTiming, "row", page, "left")
                console.info(pageTiming, "row", page, "dropped")
            }

            Loader {
                id: loader
                anchors.fill: parent
                asynchronous: !row.loadAtOnce
                onLoaded: if (row.content.pageItem) row.content.pageItem.ahead = !row.shown
                Component.onCompleted: setSource("ZIDEDPageContent.qml", {
                    view: root,
                    pageNumber: row.page
                })
            }
        }
    }

    // ---- Zoom input -------------------------------------------------------------------------

    PinchHandler {
        id: pinch
        target: null
        minimumScale: 0.1
        maximumScale: 10
        minimumRotation: 0
        maximumRotation: 0

        property real initialScale: 1
        property size initialSize
        property point centre
        property point centreOffset

        function takeReference() {
            initialScale = root.renderScale
            initialSize = Qt.size(container.width, container.height)
            centre = Qt.point(pinch.centroid.position.x + flick.contentX, pinch.centroid.position.y + flick.contentY)
            centreOffset = Qt.point(pinch.centroid.position.x, pinch.centroid.position.y)
        }

        onActiveChanged: {
            if (active) {
                root.onScaling = true
                takeReference()
            } else {
                root.onScaling = false
                flick.returnToBounds()
                root.scheduleRowUpdate()
            }
        }

        onActiveScaleChanged: {
            if (!active || !root.document)
                return
            var target = Math.round(initialScale * activeScale * 100) / 100
            if (Math.abs(target - root.renderScale) < 0.0001)
                return
            root.document.renderScale = target
            var q = root.renderScale
            root.resizeContainer(q)
            var factor = q / initialScale
            if (container.height < flick.height) {
                flick.contentY = 0
            } else if (initialSize.height < flick.height) {
                console.log("重置高度-解决单页文件从小到大缩放时,中心位置漂移的问题")
                flick.contentY = 0
                takeReference()
            } else {
                flick.contentY = Math.max(0, centre.y * factor - centreOffset.y)
            }
            if (container.width < flick.width) {
                flick.contentX = 0
            } else if (initialSize.width < flick.width) {
                flick.contentX = 0
                takeReference()
            } else {
                flick.contentX = Math.max(0, centre.x * factor - centreOffset.x)
            }
        }
    }

    // ---- Keyboard navigation ----------------------------------------------------------------

    // Keys typed into a text field or editor inside the view stay there.
    function isTextInput(item) {
        return item !== null && item !== undefined && item.cursorPosition !== undefined
    }

    // The keys of ZIDedPageLayout.keyMove: scrolling by steps and screens, Home/End, and
    // Left/Right sideways or to the previous or next page. Returns whether the key was one of these.
    function navigateByKey(key, modifiers) {
        if (!document || layout.pageCount <= 0)
            return false
        var move = layout.keyMove(key, modifiers, Qt.point(flick.contentX, flick.contentY),
                                  Qt.size(flick.width, flick.height), Qt.size(flick.contentWidth, flick.contentHeight),
                                  m_currentPage)
        if (move.page >= 0) {
            goToLocation(move.page, Qt.point(0, 0), 0)
        } else if (move.scroll) {
            flick.contentX = move.x
            flick.contentY = move.y
            flick.returnToBounds()
        }
        return move.handled
    }

    Keys.onPressed: function(event) {
        if (event.key === Qt.Key_Escape && root.document) {
            // Escape drops the text selection.
            root.document.unSelectText()
            event.accepted = true
        } else if ((event.modifiers & (Qt.AltModifier | Qt.MetaModifier)) === 0
                   && !isTextInput(root.Window.activeFocusItem)
                   && navigateByKey(event.key, event.modifiers)) {
            event.accepted = true
        }
    }
}
