// Selecting text on a page from pointer positions: ranges in text order on pages turned every
// way, words, the copied text, and the highlight a selection becomes.
#include "TestSupport.h"
#include "ContentPdf.h"
#include "text/TextSelection.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QTemporaryDir>

using namespace folidex::test;

namespace {

// The page's characters in text order, with the text they spell.
struct Flat
{
    QString text;
    QList<QRectF> boxes;
};

Flat flatten(const PageText& page)
{
    Flat f;
    for (const TextBlock& b : page)
        for (const TextChar& c : b.chars) {
            f.text += c.text();
            f.boxes.append(c.rect());
        }
    return f;
}

QString joined(const QList<SelectedChar>& chars)
{
    QString s;
    for (const SelectedChar& c : chars)
        s += c.ch.text();
    return s;
}

} // namespace

class TestTextSelection : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<WSDocument> doc;

    // Two columns, a second paragraph and a line of Chinese, the same on four pages turned by 0,
    // 90, 180 and 270 degrees.
    static QByteArray content()
    {
        return textLine(72, 700, "Alpha beta gamma") + textLine(72, 686, "delta epsilon zeta")
            + textLine(72, 672, "eta theta iota") + textLine(330, 700, "one two three") + textLine(330, 686, "four five six")
            + cjkLine(72, 600, QStringLiteral("你好，世界。再见"));
    }

    PageTextSnapshot page(int index)
    {
        doc->tryLoadTextInfo(nullptr, index);
        return doc->pageText(index);
    }

    // The centre of the n-th character of the first occurrence of needle.
    static QPointF centreOf(const Flat& f, const QString& needle, int n = 0)
    {
        const int at = int(f.text.indexOf(needle));
        if (at < 0)
            return QPointF(-1000, -1000);
        return f.boxes.at(at + n).center();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QList<ContentPage> pages;
        for (int rotate : { 0, 90, 180, 270 }) {
            ContentPage p;
            p.content = content();
            p.rotate = rotate;
            pages.append(p);
        }
        // A page with nothing but an image: no text to select.
        pages.append(ContentPage { QSizeF(612, 792), "q 200 0 0 200 100 100 cm /Im1 Do Q\n", {} });
        QVERIFY(writeContentPdf(dir.filePath("select.pdf"), pages));
        doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        QVERIFY(doc->openDocument(QUrl::fromLocalFile(dir.filePath("select.pdf")), QString()) > 0);
    }
    void cleanupTestCase() { doc.reset(); }

    // A page's text taken from the recording its image was drawn from is the text read from the
    // page itself, character for character, on pages turned every way.
    void textOfADrawnPageMatchesTheText()
    {
        WSDocument drawn(WSMupdfManager::instance()->baseContext(), nullptr);
        WSDocument read(WSMupdfManager::instance()->baseContext(), nullptr);
        const QUrl url = QUrl::fromLocalFile(dir.filePath("select.pdf"));
        QVERIFY(drawn.openDocument(url, QString()) > 0);
        QVERIFY(read.openDocument(url, QString()) > 0);
        const auto dump = [](const PageTextSnapshot& text) {
            QStringList out;
            for (const TextBlock& b : *text) {
                out << QStringLiteral("block %1 %2 %3 %4").arg(b.rect.x()).arg(b.rect.y()).arg(b.rect.width()).arg(b.rect.height());
                for (const TextLine& l : b.lines)
                    out << QStringLiteral("line %1 %2 %3").arg(l.first).arg(l.dx).arg(l.dy);
                for (const TextChar& c : b.chars) {
                    const QRectF r = c.rect();
                    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                               .arg(c.text())
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height())
                               .arg(c.origin().x())
                               .arg(c.origin().y())
                               .arg(c.fontName())
                               .arg(c.fontSize())
                               .arg(c.color().name());
                }
            }
            return out;
        };
        for (int p = 0; p < 5; ++p) {
            const QSizeF size = drawn.getPageSize(p);
            const float w = float(size.width()), h = float(size.height());
            QVERIFY(!drawn.renderPageToImage(p, 1, false, w, h, 0, 0, w, h).isNull());
            const PageTextSnapshot fromDrawing = drawn.pageText(p);
            const PageTextSnapshot fromPage = read.ensurePageText(p);
            QVERIFY(fromDrawing && fromPage);
            QCOMPARE(dump(fromDrawing), dump(fromPage));
            if (p < 4)
                QVERIFY(flatten(*fromDrawing).text.contains(QStringLiteral("你好，世界。再见")));
        }
    }

    // A drag between two characters takes the text between them in reading order, whichever
    // way the page is turned and whichever way the drag goes, and never the other column.
    void dragRanges_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("fromChar");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("toChar");
        QTest::addColumn<QString>("expected");
        for (int pageIndex = 0; pageIndex < 4; ++pageIndex) {
            const QByteArray r = QByteArray::number(pageIndex * 90);
            QTest::newRow(r + " within a line") << pageIndex << "beta" << 0 << "gamma" << 2 << "beta ga";
            QTest::newRow(r + " backwards") << pageIndex << "gamma" << 2 << "beta" << 0 << "beta ga";
            QTest::newRow(r + " middle to middle of the next line")
                << pageIndex << "gamma" << 1 << "epsilon" << 3 << "amma\ndelta eps";
            QTest::newRow(r + " three lines of the left column")
                << pageIndex << "Alpha" << 0 << "iota" << 3 << "Alpha beta gamma\ndelta epsilon zeta\neta theta iot";
            QTest::newRow(r + " right column") << pageIndex << "two" << 0 << "five" << 0 << "two three\nfour ";
        }
    }
    void dragRanges()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, from);
        QFETCH(int, fromChar);
        QFETCH(QString, to);
        QFETCH(int, toChar);
        QFETCH(QString, expected);
        const PageTextSnapshot text = page(pageIndex);
        QVERIFY(text);
        const Flat f = flatten(*text);
        const QPointF a = centreOf(f, from, fromChar);
        const QPointF b = centreOf(f, to, toChar);
        QVERIFY(TextSelection::hitsText(*text, a));
        // The turned pages really run their text sideways or upside down.
        const TextLine& line = text->first().lines.first();
        const QPointF dirs[] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
        QVERIFY(qAbs(line.dx - dirs[pageIndex].x()) < 1e-3 && qAbs(line.dy - dirs[pageIndex].y()) < 1e-3);
        const QList<SelectedChar> chars = TextSelection::between(*text, TextSelection::caretAt(*text, a),
                                                                 TextSelection::caretAt(*text, b));
        QCOMPARE(TextSelection::toText(chars), expected);
        // The boxes are the characters' own.
        for (const SelectedChar& c : chars)
            QCOMPARE(c.rect, c.ch.rect());
    }

    // Points off the text: beside the end of a line, below the last line of a column, in blank
    // space far from all text.
    void caretsOffText()
    {
        const PageTextSnapshot text = page(0);
        const Flat f = flatten(*text);
        const QRectF zeta = f.boxes.at(f.text.indexOf("zeta") + 3);
        // Right of "zeta", still left of the right column: the end of that line.
        const int endOfLine = TextSelection::caretAt(*text, QPointF(zeta.right() + 15, zeta.center().y()));
        QCOMPARE(endOfLine, int(f.text.indexOf("zeta")) + 4);
        // From "delta" to the right margin beside its own line takes the rest of the line only.
        const int delta = TextSelection::caretAt(*text, centreOf(f, "delta"));
        QCOMPARE(TextSelection::toText(TextSelection::between(*text, delta, endOfLine)), QString("delta epsilon zeta"));
        QVERIFY(!TextSelection::hitsText(*text, QPointF(zeta.right() + 15, zeta.center().y())));
        // Below the page's last line (the Chinese one) is the end of the text, above the first
        // line its start, wherever the pointer is along the line: a drag from the middle of the
        // last line down into the margin takes the rest of that line, on every turned page too.
        for (int pageIndex = 0; pageIndex < 4; ++pageIndex) {
            const PageTextSnapshot turned = page(pageIndex);
            const Flat t = flatten(*turned);
            const TextLine& line = turned->first().lines.first();
            const QPointF down(-line.dy, line.dx); // across the lines, in reading order
            const QPointF shi = centreOf(t, QStringLiteral("世"));
            const QPointF below = centreOf(t, QStringLiteral("你")) + down * 40;
            QVERIFY(!TextSelection::hitsText(*turned, below));
            QCOMPARE(TextSelection::toText(TextSelection::between(*turned, TextSelection::caretAt(*turned, shi),
                                                                  TextSelection::caretAt(*turned, below))),
                     QStringLiteral("世界。再见"));
            const QPointF above = centreOf(t, "gamma") - down * 40;
            QCOMPARE(TextSelection::toText(TextSelection::between(*turned, TextSelection::caretAt(*turned, above),
                                                                  TextSelection::caretAt(*turned, centreOf(t, "beta")))),
                     QStringLiteral("Alpha "));
        }
        // A page without text has no caret and nothing to select.
        const PageTextSnapshot empty = page(4);
        QVERIFY(empty);
        QCOMPARE(TextSelection::caretAt(*empty, QPointF(200, 200)), -1);
        QVERIFY(TextSelection::between(*empty, -1, -1).isEmpty());
        QVERIFY(TextSelection::wordAt(*empty, QPointF(200, 600)).isEmpty());
        QVERIFY(!TextSelection::hitsText(*empty, QPointF(200, 600)));
    }

    void words_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("at");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        for (int pageIndex = 0; pageIndex < 4; ++pageIndex) {
            const QByteArray r = QByteArray::number(pageIndex * 90);
            QTest::newRow(r + " latin") << pageIndex << "epsilon" << 3 << "epsilon";
            QTest::newRow(r + " first word of a line") << pageIndex << "Alpha" << 0 << "Alpha";
            QTest::newRow(r + " last word stops at the line's end") << pageIndex << "iota" << 1 << "iota";
            QTest::newRow(r + " a space joins both words") << pageIndex << "beta gamma" << 4 << "beta gamma";
            QTest::newRow(r + " chinese between punctuation") << pageIndex << QStringLiteral("世界") << 1 << QStringLiteral("世界");
            QTest::newRow(r + " chinese at the start") << pageIndex << QStringLiteral("你好") << 0 << QStringLiteral("你好");
            QTest::newRow(r + " punctuation is part of the word it was hit in")
                << pageIndex << QStringLiteral("，") << 0 << QStringLiteral("你好，世界");
        }
    }
    void words()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, at);
        QFETCH(int, n);
        QFETCH(QString, expected);
        const PageTextSnapshot text = page(pageIndex);
        const Flat f = flatten(*text);
        QVERIFY2(f.text.contains(at), qPrintable(f.text));
        QCOMPARE(joined(TextSelection::wordAt(*text, centreOf(f, at, n))), expected);
    }

    // The document keeps one page's selection and publishes its text; clearing it clears the
    // text, so a later copy takes nothing stale.
    void documentSelection()
    {
        const PageTextSnapshot text = page(0);
        const Flat f = flatten(*text);
        QSignalSpy changed(doc.get(), &WSDocument::selectedTextChanged);
        const int a = TextSelection::caretAt(*text, centreOf(f, "beta"));
        const int b = TextSelection::caretAt(*text, centreOf(f, "zeta"));
        doc->setTextSelection(0, TextSelection::between(*text, a, b));
        QCOMPARE(doc->selectedText(), QString("beta gamma\ndelta epsilon "));
        QCOMPARE(changed.count(), 1);
        // A selection on another page replaces it.
        const PageTextSnapshot other = page(1);
        doc->setTextSelection(1, TextSelection::wordAt(*other, centreOf(flatten(*other), "two")));
        QCOMPARE(doc->find().selectedChars().keys(), QList<int> { 1 });
        QCOMPARE(doc->selectedText(), QString("two"));
        QVERIFY(!doc->clearTextSelection(0));
        QCOMPARE(doc->selectedText(), QString("two"));
        QVERIFY(doc->clearTextSelection(1));
        QVERIFY(doc->find().selectedChars().isEmpty());
        QCOMPARE(doc->selectedText(), QString());
    }

    // A highlight made from a selection spanning two lines: one rectangle per line, each covering
    // exactly its line's selected characters, on every rotation.
    void highlightRectsPerLine()
    {
        for (int pageIndex = 0; pageIndex < 4; ++pageIndex) {
            const PageTextSnapshot text = page(pageIndex);
            const Flat f = flatten(*text);
            const QList<SelectedChar> chars = TextSelection::between(
                *text, TextSelection::caretAt(*text, centreOf(f, "gamma")),
                TextSelection::caretAt(*text, centreOf(f, "epsilon")));
            QCOMPARE(TextSelection::toText(chars), QString("gamma\ndelta "));
            doc->addHighlightData(pageIndex, chars);
            const auto items = doc->signDataSnapshot(pageIndex);
            QCOMPARE(items.size(), 1);
            const QVariantList rects = items.first()->getHighlightRects();
            QCOMPARE(rects.size(), 2);
            QRectF first, second;
            for (const SelectedChar& c : chars)
                (c.line == chars.first().line ? first : second) |= c.rect;
            QCOMPARE(rects.at(0).toRectF(), first);
            QCOMPARE(rects.at(1).toRectF(), second);
            // The two lines' rectangles do not overlap: they follow the text, not the screen rows.
            QVERIFY(!first.intersects(second));
        }
    }
};

FOLIDEX_TEST_MAIN(TestTextSelection)
#include "tst_text_selection.moc"
