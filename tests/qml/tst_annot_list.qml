import QtQuick
import QtTest
import ZIDed 1.0
import "qrc:/qml/reader"

// The annotation list: grouping by page, author, date and kind; search; the author and kind
// filter; picking an entry selects it and scrolls the page view to it; replies typed in the list.
Item {
    id: root
    width: 1400
    height: 700

    Component {
        id: listComponent
        WSAnnotListView { width: 310; height: 650 }
    }
    Component {
        id: viewComponent
        ZIDEDNewReaderView { x: 320; width: 1000; height: 600 }
    }

    TestCase {
        name: "AnnotList"
        when: windowShown

        property var doc: null

        function init() {
            doc = WSMupdfManager.addDocument(fixtureMixed)
            verify(doc)
            verify(doc.openDocument(fixtureMixed, "") > 0)
            doc.renderScale = 1
        }
        function cleanup() {
            doc.authorFilters = []
            doc.annotTypeFilters = []
            doc.clearAllSignData()
            WSMupdfManager.closeDocument(fixtureMixed)
            WSMupdfManager.closeDocument(fixtureMany)
        }

        function add(page, kind, author, editTime, content, rect) {
            var d = doc.createSignData()
            d.signType = kind
            d.pageNumber = page
            d.pageSize = doc.getPageSize(page)
            d.rectInPDF = rect ? rect : Qt.rect(50, 50, 40, 30)
            d.author = author
            d.editTime = editTime
            d.content = content
            d.tmpAnnotNum = 1000 + page * 10 + kind
            doc.insertSignData(page, d)
            return d
        }

        // Page 1: a note by Alice with "xAbCx", a rectangle by abc; page 2: a text stamp (not an
        // annotation); page 3: ink by Bob without a date; page 5: a highlight by Alice with a
        // malformed date, far down the page.
        function fill() {
            var items = {}
            items.note = add(0, WSSignType.AnnotData, "Alice", "2024-05-01 10:00:00", "xAbCx")
            items.rect = add(0, WSSignType.AnnotRectData, "abc", "2024-05-02 09:30:00", "")
            add(1, WSSignType.TextData, "Alice", "2024-05-01 11:00:00", "")
            items.ink = add(2, WSSignType.AnnotDrawData, "Bob", "", "")
            items.highlight = add(4, WSSignType.AnnotHighlightData, "Alice", "garbage", "marked", Qt.rect(50, 900, 100, 20))
            return items
        }

        function headings(model) {
            var out = []
            for (var i = 0; i < model.rowCount(); ++i) {
                var idx = model.index(i, 0)
                if (model.data(idx, Qt.UserRole + 1))
                    out.push(model.data(idx, Qt.UserRole + 2) + ":" + model.data(idx, Qt.UserRole + 3))
            }
            return out
        }

        function makeList() {
            var list = createTemporaryObject(listComponent, root, { document: doc })
            verify(list)
            return list
        }

        function test_grouping_data() {
            return [
                { tag: "page", sort: 0, groups: ["第 1 页:2", "第 3 页:1", "第 5 页:1"] },
                { tag: "author", sort: 1, groups: ["Alice:2", "abc:1", "Bob:1"] },
                { tag: "date", sort: 2, groups: ["2024-05-01:1", "2024-05-02:1", ":1", "garbage:1"] },
                { tag: "kind", sort: 3, groups: ["附注:1", "矩形:1", "绘图:1", "高亮:1"] }
            ]
        }
        function test_grouping(data) {
            fill()
            var list = makeList()
            list.model.sortType = data.sort
            compare(headings(list.model), data.groups)
            compare(list.model.entryCount, 4)
            compare(findChild(list, "annotCount").text, "共 4 个注释")
            compare(list.model.rowCount(), data.groups.length + 4)
        }

        function test_onlyStampsAndPictures() {
            add(0, WSSignType.TextData, "A", "", "")
            add(1, WSSignType.ImageData, "A", "", "")
            var list = makeList()
            compare(list.model.rowCount(), 0)
            compare(findChild(list, "annotCount").text, "共 0 个注释")
        }

        function test_collapseAndMarkedDeletions() {
            var items = fill()
            var list = makeList()
            list.model.toggleGroup(0)
            compare(list.model.rowCount(), 3 + 2)
            list.model.toggleGroup(0)
            compare(list.model.rowCount(), 3 + 4)
            list.model.reload(false)
            compare(list.model.rowCount(), 3)
            // An annotation marked for deletion leaves the list at once (on the change signal).
            items.ink.annotNum = 42
            doc.deleteSignData(items.ink)
            tryCompare(list.model, "entryCount", 3)
            compare(headings(list.model), ["第 1 页:2", "第 5 页:1"])

            // A hidden list only notes changes and catches up when shown again.
            list.visible = false
            doc.deleteSignData(items.rect)
            wait(20)
            compare(list.model.entryCount, 3)
            list.visible = true
            compare(list.model.entryCount, 2)
        }

        function test_search() {
            fill()
            var list = makeList()
            list.model.searching = true
            list.model.searchText = "ABC"
            compare(headings(list.model), ["第 1 页:2"])
            compare(list.model.entryCount, 4)
            list.model.searchText = "bob"
            compare(headings(list.model), ["第 3 页:1"])
            list.model.searching = false
            compare(list.model.rowCount(), 3 + 4)
        }

        function test_filter() {
            fill()
            var list = makeList()
            var button = findChild(list, "annotFilterButton")
            compare(String(button.imgSource), "qrc:/icons/resources/annot_list_filter.png")
            var filter = list.filterView
            filter.open()
            tryCompare(filter, "opened", true)
            compare(filter.authorChips.map(function(c) { return c.text }), ["Alice", "abc", "Bob"])
            compare(filter.kindChips.map(function(c) { return c.text }), ["注释", "矩形", "铅笔", "高亮"])
            verify(!filter.anySelected)
            // Alice and the note kind: only entries matching both.
            filter.authorChips = filter.toggle(filter.authorChips, 0)
            filter.kindChips = filter.toggle(filter.kindChips, 0)
            filter.apply()
            compare(doc.authorFilters, ["Alice"])
            compare(doc.annotTypeFilters, [WSSignType.AnnotData])
            tryCompare(list.model, "entryCount", 1)
            compare(String(button.imgSource), "qrc:/icons/resources/annot_list_filtered.png")
            // The chips come back chosen; 清除 restores the plain icon and the full list.
            filter.open()
            tryCompare(filter, "opened", true)
            verify(filter.authorChips[0].selected && filter.kindChips[0].selected)
            filter.clear()
            tryCompare(list.model, "entryCount", 4)
            compare(String(button.imgSource), "qrc:/icons/resources/annot_list_filter.png")
        }

        function entryCell(list, signData) {
            var row = list.model.rowOf(signData)
            verify(row >= 0)
            list.listView.positionViewAtIndex(row, ListView.Contain)
            var delegate = list.listView.itemAtIndex(row)
            verify(delegate)
            return findChild(delegate, "annotEntry")
        }

        // A click on an entry selects it and brings it into the page view; typed reply text is
        // published when another entry is picked.
        function test_pickAndReply() {
            var items = fill()
            var list = makeList()
            var view = createTemporaryObject(viewComponent, root, { document: doc })
            verify(view)
            view.goToLocation(0, Qt.point(0, 0), 0)
            var cell = entryCell(list, items.highlight)
            mouseClick(cell, 20, 10)
            verify(items.highlight.isSelect)
            compare(doc.currentPage, 4)
            var top = view.layout.locationY(4, 900, 1) + view.container.y
            verify(top >= view.flickable.contentY && top + 20 <= view.flickable.contentY + view.flickable.height,
                   "highlight at " + top + " not in " + view.flickable.contentY)

            cell = entryCell(list, items.note)
            mouseClick(cell, 20, 10)
            verify(items.note.isSelect)
            verify(!items.highlight.isSelect)
            cell = entryCell(list, items.note)
            var input = findChild(cell, "replyInput")
            verify(input.visible)
            input.forceActiveFocus()
            input.text = "an answer"
            // Picking another entry publishes the typed reply under the note.
            cell = entryCell(list, items.rect)
            mouseClick(cell, 20, 10)
            var replies = doc.getRepliesSignDataWithAnnotNum(items.note.tmpAnnotNum, 1)
            compare(replies.length, 1)
            compare(replies[0].content, "an answer")
            // An empty reply cannot be published.
            cell = entryCell(list, items.note)
            mouseClick(cell, 20, 10)
            cell = entryCell(list, items.note)
            input = findChild(cell, "replyInput")
            input.text = "   "
            verify(!findChild(cell, "replyPublish").enabled)
            list.model.reload(true)
            compare(doc.getRepliesSignDataWithAnnotNum(items.note.tmpAnnotNum, 1).length, 1)

            // Editing the text from the list starts from the annotation's text and stores it on
            // publish; a reply's editor starts from the reply's text.
            list.editor.startEdit(items.note, false)
            cell = entryCell(list, items.note)
            var editor = findChild(cell, "entryEditor")
            verify(editor)
            compare(editor.text, "xAbCx")
            verify(!findChild(cell, "entryPublish").enabled)
            list.editor.startEdit(replies[0], true)
            compare(findChild(entryCell(list, items.note), "replyEditor").text, "an answer")
            list.editor.startEdit(items.note, false)
            list.editor.editText = "changed"
            list.editor.publishEdit()
            compare(items.note.content, "changed")
            verify(items.note.hasEdit)
            verify(doc.haveSignData())
            // Deleting from the list removes a new annotation with its replies.
            list.editor.command(WSAnnotListEditor.Delete, items.note, false)
            tryCompare(list.model, "entryCount", 3)
            compare(doc.getRepliesSignDataWithAnnotNum(1000 + WSSignType.AnnotData, 0).length, 0)
        }

        // A long reply scrolls inside the reply box: "发布" stays where it was and the line being
        // typed stays in view above it.
        function test_longReplyKeepsPublishInPlace() {
            var items = fill()
            var list = makeList()
            mouseClick(entryCell(list, items.note), 20, 10)
            var cell = entryCell(list, items.note)
            var input = findChild(cell, "replyInput")
            var publish = findChild(cell, "replyPublish")
            input.forceActiveFocus()
            tryVerify(function() { return input.activeFocus })
            // The focused box is taller; measure once the column has placed "发布" below it.
            waitForItemPolished(publish.parent)
            var publishY = publish.mapToItem(cell, 0, 0).y
            for (var i = 0; i < 8; ++i) {
                keyClick(Qt.Key_A)
                keyClick(Qt.Key_B)
                keyClick(Qt.Key_Return)
            }
            keyClick(Qt.Key_Z)
            compare(input.text, "ab\n".repeat(8) + "z")
            waitForItemPolished(publish.parent)
            compare(publish.mapToItem(cell, 0, 0).y, publishY)
            tryVerify(function() {
                var r = input.cursorRectangle
                var top = input.mapToItem(publish.parent, r.x, r.y).y
                return top >= -0.5 && top + r.height <= publish.y + 0.5
            }, 2000, "the typed line is hidden below the reply box")
            compare(publish.mapToItem(cell, 0, 0).y, publishY)
        }

        // Many annotations: the groups come from one pass in C++ and only the rows on screen exist.
        // A note made on a page whose entries lie below the shown part of the list: the list
        // goes to it and its editor opens, so what the user types next is its text.
        function test_newEntryFarDownOpensItsEditor() {
            var list = makeList()
            for (var i = 0; i < 40; ++i)
                add(0, WSSignType.AnnotRectData, "A", "", "", Qt.rect(10, 10 + i, 20, 20)).tmpAnnotNum = 3000 + i
            tryCompare(list.model, "entryCount", 40)
            var last = doc.getPageCount() - 1
            doc.readerType = WSSignType.Annoting
            doc.addAnnotData(last, doc.getPageSize(last), Qt.point(100, 100))
            var made = doc.getSignDataWithPage(last)
            var note = made[made.length - 1]
            compare(note.signType, WSSignType.AnnotData)
            tryCompare(list.editor, "editTarget", note)
            var row = list.model.rowOf(note)
            verify(row > 30)
            verify(list.listView.itemAtIndex(row))
            keyClick(Qt.Key_A)
            compare(list.editor.editText, "a")
            // The whole entry with its editor is in view.
            var item = list.listView.itemAtIndex(row)
            tryVerify(function() { return item.y + item.height <= list.listView.contentY + list.listView.height + 0.5 })
        }

        // A note typed into and saved without 发布: the save takes the typed text, upright or on a
        // page turned by 270 degrees, and another reader finds it in the note.
        function test_typedNoteSavedWithoutPublish_data() {
            return [ { tag: "upright", page: 0 }, { tag: "turned 270", page: 2 } ]
        }
        function test_typedNoteSavedWithoutPublish(data) {
            var file = testTools.scratchCopy(fixtureSelection, "typed-note-" + data.page + ".pdf")
            var typed = WSMupdfManager.addDocument(file)
            verify(typed.openDocument(file, "") > 0)
            testTools.signIn(true)
            try {
                typed.renderScale = 1
                var list = createTemporaryObject(listComponent, root, { document: typed })
                typed.readerType = WSSignType.Annoting
                typed.addAnnotData(data.page, typed.getPageSize(data.page), Qt.point(100, 120))
                var made = typed.getSignDataWithPage(data.page)
                var note = made[made.length - 1]
                tryCompare(list.editor, "editTarget", note)
                var row = list.model.rowOf(note)
                tryVerify(function() { return list.listView.itemAtIndex(row) !== null })
                var box = findChild(list.listView.itemAtIndex(row), "entryEditor")
                verify(box)
                tryVerify(function() { return box.activeFocus })
                var text = "typed then saved"
                for (var i = 0; i < text.length; ++i)
                    keyClick(text[i])
                compare(box.text, "typed then saved")

                compare(typed.saveDocument(), 0)
                var shown = testTools.run("mutool", ["show", file.toString().replace("file://", ""),
                                                     "pages/" + (data.page + 1) + "/Annots/*/Contents"])
                verify(shown.indexOf("(typed then saved)") >= 0, shown)
                // The list shows the text as the note's.
                tryCompare(list.model, "entryCount", 1)
                var notes = typed.getSignDataWithPage(data.page).filter(function(d) { return d.signType === WSSignType.AnnotData })
                compare(notes.length, 1)
                compare(notes[0].content, "typed then saved")
            } finally {
                testTools.signIn(false)
                WSMupdfManager.closeDocument(file)
            }
        }

        function test_manyAnnotations() {
            var many = WSMupdfManager.addDocument(fixtureMany)
            verify(many.openDocument(fixtureMany, "") > 0)
            for (var i = 0; i < 2000; ++i) {
                var d = many.createSignData()
                d.signType = WSSignType.AnnotRectData
                d.pageNumber = i % 500
                d.author = "A" + (i % 7)
                d.tmpAnnotNum = 5000 + i
                many.insertSignData(i % 500, d)
            }
            var list = createTemporaryObject(listComponent, root, { document: many })
            compare(list.model.entryCount, 2000)
            compare(list.model.rowCount(), 2500)
            list.listView.positionViewAtEnd()
            wait(50)
            verify(list.listView.itemAtIndex(2499))
            verify(!list.listView.itemAtIndex(0))

            // Picking an entry far down the list (which rebuilds it) keeps the list where it was.
            list.listView.positionViewAtIndex(1250, ListView.Beginning)
            wait(50)
            var row = list.listView.indexAt(10, list.listView.contentY + 200)
            verify(row > 1000)
            if (list.listView.itemAtIndex(row).isGroup)
                ++row
            var delegate = list.listView.itemAtIndex(row)
            var cell = findChild(delegate, "annotEntry")
            var picked = delegate.signData
            verify(picked)
            var onScreen = delegate.y - list.listView.contentY
            mouseClick(cell, 20, 10)
            verify(picked.isSelect)
            wait(50)
            delegate = list.listView.itemAtIndex(row)
            verify(delegate)
            compare(delegate.signData, picked)
            fuzzyCompare(delegate.y - list.listView.contentY, onScreen, 2)
            many.clearAllSignData()
        }
    }
}
