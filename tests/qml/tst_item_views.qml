import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml"
import "qrc:/qml/customComponents"

// The item views over a page: moving and resizing keep them inside the page and write the new box
// into the record; pictures keep their ratio, ink keeps its normalised strokes, deleting an
// annotation asks for the edit permission first.
Item {
    id: root
    width: 800
    height: 900

    // The page the views lie on: 600 x 800 pixels for a 300 x 400 point page (zoom 2).
    Item {
        id: page
        width: 600
        height: 800
    }

    QtObject {
        id: fakeDoc
        property int readerType: WSSignType.Normal
        property bool allow: true
        property int asked: 0
        property var realDoc: null
        function editPermissionCheck() { asked++; return allow }
        function editPermissiOnlyCheck() { return allow }
        function calculateArrowBoundingRect(s, e, w) { return realDoc.calculateArrowBoundingRect(s, e, w) }
    }

    Component { id: recordComponent; WSSignData { } }
    Component { id: rectViewComponent; WSAnnotRectView { } }
    Component { id: noteViewComponent; WSAnnotView { } }
    Component { id: freeTextComponent; WSFreeTextInput { } }
    Component { id: picComponent; WSPic { } }
    Component { id: inkComponent; WSAnnotDrawView { } }
    Component { id: lineComponent; WSAnnotLineView { } }
    Component { id: cropComponent; WSCropView { } }
    Component { id: highlightComponent; WSHighlightView { } }
    Component { id: formRecordComponent; WSFormModel { } }
    Component { id: formViewComponent; WSFormItemBase { } }

    SignalSpy { id: deleteSpy; signalName: "onDelete" }
    SignalSpy { id: refreshSpy; signalName: "shouldRefresh" }

    TestCase {
        name: "ItemViews"
        when: windowShown

        function init() {
            fakeDoc.readerType = WSSignType.Normal
            fakeDoc.allow = true
            fakeDoc.asked = 0
            deleteSpy.clear()
            refreshSpy.clear()
        }

        function record(type, rect, extra) {
            var props = { signType: type, pageSize: Qt.size(300, 400), rectInPDF: rect, isSelect: true,
                          thickness: 2, fillColor: "#FF0000", borderColor: "#0000FF", alpha: 1 }
            for (var k in extra)
                props[k] = extra[k]
            return createTemporaryObject(recordComponent, root, props)
        }

        function view(component, d, extra) {
            var r = d.convertRect(d.rectInPDF, d.pageSize, Qt.size(page.width, page.height))
            var props = { x: r.x, y: r.y, width: r.width, height: r.height, m_signData: d, m_scale: 2, document: fakeDoc }
            for (var k in extra)
                props[k] = extra[k]
            var v = createTemporaryObject(component, page, props)
            verify(v)
            return v
        }

        // A drag in window coordinates, so an item that moves under the pointer does not shift
        // the later steps.
        function dragBy(item, x, y, dx, dy) {
            var p = item.mapToItem(root, x, y)
            mousePress(root, p.x, p.y)
            for (var i = 1; i <= 5; ++i)
                mouseMove(root, p.x + dx * i / 5, p.y + dy * i / 5, -1, Qt.LeftButton)
            mouseRelease(root, p.x + dx, p.y + dy)
        }

        function stored(v, d) {
            return fuzzyRect(d.rectInPDF, Qt.rect(v.x / 2, v.y / 2, v.width / 2, v.height / 2))
        }

        function handle(v, name) {
            return findChild(v, name)
        }

        function fuzzyRect(actual, expected) {
            return Math.abs(actual.x - expected.x) < 0.01 && Math.abs(actual.y - expected.y) < 0.01
                && Math.abs(actual.width - expected.width) < 0.01 && Math.abs(actual.height - expected.height) < 0.01
        }

        function test_rectangleMoveStopsAtLeftEdge() {
            var d = record(WSSignType.AnnotRectData, Qt.rect(20, 20, 50, 40))
            var v = view(rectViewComponent, d)
            compare(v.x, 40)
            dragBy(v, 10, 10, -200, 30)
            compare(v.x, 0)
            verify(v.y > 40)
            verify(stored(v, d), "" + d.rectInPDF)
            compare(d.rectInPDF.x, 0)
            verify(d.hasEdit)
        }

        function test_rectangleResize() {
            var d = record(WSSignType.AnnotRectData, Qt.rect(20, 20, 50, 40))
            var v = view(rectViewComponent, d)
            var right = handle(v, "handle0010")
            verify(right)
            // Narrower than 15 pixels is refused.
            dragBy(right, 3, 3, -200, 0)
            compare(v.width, 15)
            // Not past the page's right edge.
            dragBy(handle(v, "handle0010"), 3, 3, 2000, 0)
            compare(v.x + v.width, page.width)
            verify(fuzzyRect(d.rectInPDF, Qt.rect(20, 20, 280, 40)), "" + d.rectInPDF)
        }

        function test_notDraggableOutsideReading() {
            var d = record(WSSignType.AnnotRectData, Qt.rect(20, 20, 50, 40))
            fakeDoc.readerType = WSSignType.AnnotRect
            var v = view(rectViewComponent, d)
            dragBy(v, 10, 10, 100, 100)
            compare(v.x, 40)
            compare(d.rectInPDF, Qt.rect(20, 20, 50, 40))
        }

        function test_pictureShrinkKeepsRatio() {
            var d = record(WSSignType.ImageData, Qt.rect(10, 10, 100, 50), { whScale: 2 })
            var v = view(picComponent, d)
            var h = handle(v, "resizeHandle")
            verify(h)
            // Far enough that the width stays above 10 pixels while the height would fall under
            // them: shrinking stops before that.
            dragBy(h, 3, 3, -(v.width - 12), 0)
            verify(v.height >= 10, "height " + v.height)
            fuzzyCompare(v.width / v.height, 2, 0.001)
            compare(d.whScale, 2)
            dragBy(handle(v, "resizeHandle"), 3, 3, 40, 0)
            fuzzyCompare(v.width / v.height, 2, 0.001)
        }

        function test_pictureMovesOnlyWhenCreatedSelected() {
            var d = record(WSSignType.ImageData, Qt.rect(10, 10, 100, 50), { whScale: 2, isSelect: false })
            var v = view(picComponent, d)
            dragBy(v, 20, 20, 100, 100)
            compare(v.x, 20)
        }

        // A note is drawn as its saved appearance draws it: a lined page 18 points wide centred in
        // the box the save gives MuPDF (20 points here, 40 pixels at zoom 2), with a black frame
        // 18/16 points wide and four black lines; a note of the file fills its own box.
        function test_noteLooksAsSaved() {
            var d = record(WSSignType.AnnotData, Qt.rect(100, 100, 20, 20), { isSelect: false })
            var v = view(noteViewComponent, d)
            var shot = grabImage(v)
            function isRed(c) { return c.r > 0.8 && c.g < 0.2 && c.b < 0.2 }
            function isBlack(c) { return c.r < 0.2 && c.g < 0.2 && c.b < 0.2 && c.a > 0.8 }
            // Outside the 36-pixel icon: nothing; its frame: black; inside: the note's colour.
            function isClear(c) { return c.a < 0.2 || (c.r > 0.8 && c.g > 0.8 && c.b > 0.8) }
            verify(isClear(shot.pixel(1, 1)), "corner " + shot.pixel(1, 1))
            verify(isClear(shot.pixel(38, 20)), "right edge " + shot.pixel(38, 20))
            verify(isBlack(shot.pixel(3, 20)), "frame " + shot.pixel(3, 20))
            verify(isRed(shot.pixel(7, 20)), "inside " + shot.pixel(7, 20))
            // The first line spans 4 to 12 units across and 4 to 5 units down (a unit 2.25 pixels).
            verify(isBlack(shot.pixel(20, 12)), "first line " + shot.pixel(20, 12))
            verify(isRed(shot.pixel(20, 14)), "below the first line " + shot.pixel(20, 14))

            // A note of the file fills its own box (64 points: a unit of 8 pixels), lines and all.
            var imported = record(WSSignType.AnnotData, Qt.rect(100, 100, 64, 64), { isSelect: false })
            imported.annotNum = 12
            imported.hasEdit = false
            var w = view(noteViewComponent, imported)
            shot = grabImage(w)
            verify(isBlack(shot.pixel(4, 64)), "frame " + shot.pixel(4, 64))
            verify(isRed(shot.pixel(12, 64)), "inside " + shot.pixel(12, 64))
            for (var i = 0; i < 4; ++i) {
                var y = (4.5 + 2 * i) * 8
                verify(isBlack(shot.pixel(64, y)), "line " + i + " " + shot.pixel(64, y))
                verify(isRed(shot.pixel(64, y + 8)), "below line " + i + " " + shot.pixel(64, y + 8))
                verify(isRed(shot.pixel(20, y)), "left of line " + i + " " + shot.pixel(20, y))
            }
        }

        // A free-text box whose text the file turns: the box stays as the page shows it (tall for a
        // quarter turn), the text inside is turned and reads across the box's height.
        function test_turnedFreeTextReadsAlongTheBox() {
            var d = record(WSSignType.AnnotFreeTextData, Qt.rect(50, 50, 30, 100),
                           { isSelect: false, degree: 90, content: "Sideways", fontSizeInPDF: 12,
                             textColor: "#000000", isMultiline: true })
            var v = view(freeTextComponent, d)
            var editor = findChild(v, "editor")
            verify(editor)
            compare(editor.rotation, 90)
            compare(editor.width, 200)
            compare(editor.height, 60)
            // Turned about the box's centre, it covers the box exactly.
            var tl = editor.mapToItem(v, 0, 0), br = editor.mapToItem(v, editor.width, editor.height)
            verify(Math.abs(Math.min(tl.x, br.x)) < 0.5 && Math.abs(Math.max(tl.x, br.x) - 60) < 0.5, tl + " " + br)
            verify(Math.abs(Math.min(tl.y, br.y)) < 0.5 && Math.abs(Math.max(tl.y, br.y) - 200) < 0.5, tl + " " + br)

            var upright = record(WSSignType.AnnotFreeTextData, Qt.rect(50, 200, 100, 30),
                                 { isSelect: false, content: "Upright", fontSizeInPDF: 12, isMultiline: true })
            var u = view(freeTextComponent, upright)
            var e = findChild(u, "editor")
            compare(e.rotation, 0)
            compare(e.width, 200)
            compare(e.height, 60)
        }

        function test_inkScalesWithBox() {
            var paths = [[Qt.point(0, 0), Qt.point(1, 1)], [Qt.point(0.5, 0.25)]]
            var d = record(WSSignType.AnnotDrawData, Qt.rect(50, 50, 100, 100), { drawPaths: paths })
            var v = view(inkComponent, d)
            var corner = handle(v, "handle00")
            verify(corner)
            dragBy(corner, 3, 3, -100, 0)
            fuzzyCompare(v.width, 100, 0.01)
            fuzzyCompare(v.height, 100, 0.01)
            verify(fuzzyRect(d.rectInPDF, Qt.rect(50, 50, 50, 50)), "" + d.rectInPDF)
            compare(d.drawPaths.length, 2)
            compare(d.drawPaths[0][1], Qt.point(1, 1))
        }

        function test_deleteAsksPermission() {
            var d = record(WSSignType.AnnotData, Qt.rect(10, 10, 20, 20))
            var v = view(noteViewComponent, d)
            deleteSpy.target = v
            v.forceActiveFocus()
            fakeDoc.allow = false
            keyClick(Qt.Key_Delete)
            compare(fakeDoc.asked, 1)
            compare(deleteSpy.count, 0)
            fakeDoc.allow = true
            keyClick(Qt.Key_Backspace)
            compare(deleteSpy.count, 1)
        }

        function test_highlightAndCropDeleteDirectly() {
            var h = record(WSSignType.AnnotHighlightData, Qt.rect(0, 0, 0, 0))
            var hv = createTemporaryObject(highlightComponent, page, { x: 10, y: 10, width: 50, height: 12, m_signData: h })
            deleteSpy.target = hv
            hv.forceActiveFocus()
            keyClick(Qt.Key_Delete)
            compare(deleteSpy.count, 1)
            compare(fakeDoc.asked, 0)
        }

        function test_cropStoresEveryChange() {
            var d = record(WSSignType.CropData, Qt.rect(20, 20, 100, 100))
            var v = createTemporaryObject(cropComponent, page, { x: 40, y: 40, width: 200, height: 200, m_signData: d })
            dragBy(v, 100, 100, 20, 40)
            verify(v.x > 40 && v.y > 40)
            verify(stored(v, d), "" + d.rectInPDF)
            var corner = findChild(v, "handle0011")
            dragBy(corner, 3, 3, -300, -300)
            compare(v.width, 15)
            compare(v.height, 5)
        }

        function test_arrowEndDragRecomputesBox() {
            fakeDoc.realDoc = WSMupdfManager.addDocument(fixtureMixed)
            verify(fakeDoc.realDoc.openDocument(fixtureMixed, "") > 0)
            // Arrow from (50, 100) to (150, 100) in page points, thickness 2.
            var box = fakeDoc.realDoc.calculateArrowBoundingRect(Qt.point(50, 100), Qt.point(150, 100), 2)
            box = Qt.rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4)
            var d = record(WSSignType.AnnotArrowLineData, box, {
                startP: Qt.point(50 - box.x, 100 - box.y), endP: Qt.point(150 - box.x, 100 - box.y) })
            var v = view(lineComponent, d, { m_margin: 0 })
            refreshSpy.target = v
            var endHandle = findChild(v, "endHandle")
            verify(endHandle)
            // Drag the end 100 pixels (50 points) further right.
            dragBy(endHandle, 6.5, 6.5, 100, 0)
            compare(refreshSpy.count, 1)
            var s = Qt.point(d.rectInPDF.x + d.startP.x, d.rectInPDF.y + d.startP.y)
            var e = Qt.point(d.rectInPDF.x + d.endP.x, d.rectInPDF.y + d.endP.y)
            fuzzyCompare(s.x, 50, 0.01)
            fuzzyCompare(e.x, 200, 0.6)
            fuzzyCompare(e.y, 100, 0.6)
            // The box allows for the heads: 4.5 w across, plus max(1, w) on every side.
            fuzzyCompare(d.rectInPDF.height, 18 + 4, 0.6)
            WSMupdfManager.closeDocument(fixtureMixed)
        }

        // Form fields: the page view creates its views from this file; each is drawn by kind
        // from its record, and checking a radio button writes the record.
        function formView(type, extra) {
            var props = { type: type, pageSize: Qt.size(300, 400), rectInPDF: Qt.rect(100, 200, 20, 20) }
            for (var k in extra)
                props[k] = extra[k]
            var model = createTemporaryObject(formRecordComponent, root, props)
            var r = model.getRectInView(Qt.size(600, 800))
            compare(r, Qt.rect(200, 400, 40, 40))
            return createTemporaryObject(formViewComponent, page, { x: r.x, y: r.y, width: r.width, height: r.height,
                                                                   formModel: model })
        }

        // A HEIC photo placed as a picture shows on the page like any picture.
        function test_picShowsHeicPhoto() {
            var d = record(WSSignType.ImageData, Qt.rect(10, 10, 64, 64), { picUrl: fixtureHeic })
            var v = view(picComponent, d)
            var picture = findChild(v, "picture")
            tryCompare(picture, "status", Image.Ready)
            compare(picture.implicitWidth, 64)
        }

        // A photo stored sideways with an orientation tag shows upright, as every viewer shows it:
        // its top-left quarter is the stored bottom-left one (green).
        function test_picShowsTaggedPhotoUpright() {
            var d = record(WSSignType.ImageData, Qt.rect(10, 10, 40, 60), { picUrl: fixtureTaggedPhoto })
            var v = view(picComponent, d)
            var picture = findChild(v, "picture")
            tryCompare(picture, "status", Image.Ready)
            compare(picture.implicitWidth, 80)
            compare(picture.implicitHeight, 120)
            var shot = grabImage(v)
            var c = shot.pixel(20, 30)
            verify(c.g > 0.7 && c.r < 0.3 && c.b < 0.3, "top-left " + c)
            c = shot.pixel(60, 90)
            verify(c.b > 0.7 && c.r < 0.3 && c.g < 0.3, "bottom-right " + c)
        }

        function test_formViewLoadsFromItsFile() {
            var c = Qt.createComponent("qrc:/qml/customComponents/WSFormItemBase.qml")
            compare(c.status, Component.Ready, c.errorString())
            var empty = createTemporaryObject(c, page)
            compare(empty.objectName, "WSFormItemBase")
            verify(!empty.visible)
        }

        function test_formViewsByKind_data() {
            return [
                { tag: "radio", type: 1, extra: {}, color: "#c2d2fd", border: 1, radius: 20, radio: true },
                { tag: "text field", type: 2, extra: {}, color: "#c2d2fd", border: 0, radius: 0, radio: false },
                { tag: "check box", type: 5, extra: {}, color: "#c2d2fd", border: 1, radius: 0, radio: false },
                { tag: "unsigned signature", type: 6, extra: {}, color: "#c2d2fd", border: 0, radius: 0, radio: false },
                { tag: "signed signature", type: 6, extra: { isSign: 1 }, color: "#00000000", border: 0, radius: 0,
                  radio: false },
                { tag: "push button", type: 7, extra: {}, color: "#c2d2fd", border: 1, radius: 0, radio: false }
            ]
        }
        function test_formViewsByKind(data) {
            var v = formView(data.type, data.extra)
            verify(v.visible)
            compare(String(v.color), data.color)
            compare(v.border.width, data.border)
            compare(v.radius, data.radius)
            compare(findChild(v, "formRadio").visible, data.radio)
        }

        function test_formRadioChecksItsRecord() {
            var v = formView(1, {})
            var radio = findChild(v, "formRadio")
            verify(!radio.checked)
            compare(radio.width, 38)
            mouseClick(radio)
            compare(v.formModel.isSelect, 1)
            verify(v.formModel.isOnFocus)
            verify(radio.activeFocus)
            verify(findChild(radio, "formRadioDot").visible)
            // A record that is on and focused shows checked and focused when its view is made.
            var again = formView(1, { isSelect: 1, isOnFocus: true })
            verify(findChild(again, "formRadio").checked)
            tryVerify(function() { return findChild(again, "formRadio").activeFocus })
        }

        function test_formSignatureShowsItsPicture() {
            var v = formView(6, { isSign: 1, imgPath: "/tmp/sign #1?.png" })
            var image = findChild(v, "formSignImage")
            verify(image.visible)
            // "#" and "?" are escaped: they belong to the name.
            compare(String(image.source), String(Qt.resolvedUrl("file:///tmp/sign%20%231%3F.png")))
            verify(String(image.source).endsWith("%231%3F.png"))
            var blank = formView(6, {})
            verify(!findChild(blank, "formSignImage").visible)
        }
    }
}
