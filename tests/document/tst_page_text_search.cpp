// Page text extraction and search.
#include "TestSupport.h"
#include "ContentPdf.h"
#include "text/DocumentFind.h"
#include "text/PageSearch.h"
#include "text/TextSelection.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSPrompt.h"

#include <mupdf/fitz.h>

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace folidex::test;

namespace {
struct RecordingPrompt : WSPrompt
{
    QStringList boxes;
    void warning(const QString& title, const QString& text) override { boxes << title + "|" + text; }
    void warn(const QString& text) override { boxes << "提示|" + text; }
};
} // namespace

class TestPageTextSearch : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    RecordingPrompt prompt;

    // Searches and waits until the worker has delivered everything.
    static void searchNow(WSDocument* doc, const QString& text)
    {
        doc->search(text);
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
    }

    std::unique_ptr<WSDocument> open(const QString& name)
    {
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(dir.filePath(name)), QString()) <= 0)
            return nullptr;
        return doc;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        WSPrompt::setInstance(&prompt);
        // Page 0: a phrase wrapping from one line to the next, a supplementary-plane character,
        // one character outside the page and a word in red.
        QByteArray p0 = textLine(72, 700, "The quick brown") + textLine(72, 686, "fox jumps over") + textLine(72, 600, "A", 12, "/F2")
            + textLine(-200, 500, "X") + "1 0 0 rg " + textLine(72, 400, "red") + "0 g ";
        // Page 1: 300 occurrences of "ab".
        QByteArray p1;
        for (int line = 0; line < 30; ++line)
            p1 += textLine(20, 760 - line * 20, QByteArray("ab ").repeated(10), 10);
        // Page 2: one more "fox", and the phrase with surrounding spaces.
        QByteArray p2 = textLine(72, 700, "a fox  spaced  here");
        QVERIFY(writeContentPdf(dir.filePath("text.pdf"), { { QSizeF(612, 792), p0 }, { QSizeF(612, 792), p1 }, { QSizeF(612, 792), p2 } }));
    }
    void cleanupTestCase() { WSPrompt::setInstance(nullptr); }
    void init() { prompt.boxes.clear(); }

    void extraction()
    {
        auto doc = open("text.pdf");
        QVERIFY(doc);
        doc->tryLoadTextInfo(nullptr, 0);
        PageTextSnapshot text = doc->pageText(0);
        QVERIFY(text);
        QString all;
        const TextChar* supplementary = nullptr;
        for (const TextBlock& b : *text)
            for (const TextChar& c : b.chars) {
                all += c.text();
                QVERIFY(c.rect().width() > 0 && c.rect().height() > 0);
                QVERIFY(QRectF(0, 0, 612, 792).intersects(c.rect()));
                if (c.codepoint() == 0x1D400)
                    supplementary = &c;
            }
        QVERIFY2(all.contains("The quick brown"), qPrintable(all));
        QVERIFY(all.contains("fox jumps over"));
        QVERIFY(!all.contains('X')); // outside the page box
        // The supplementary-plane character keeps its value; QChar cannot hold it.
        QVERIFY(supplementary);
        QCOMPARE(supplementary->ch(), QChar(QChar::ReplacementCharacter));
        QCOMPARE(supplementary->text(), QString::fromUcs4(U"\U0001D400", 1));
        // Geometry, font and colour of a character.
        const TextChar& t = text->first().chars.first();
        QCOMPARE(t.ch(), QLatin1Char('T'));
        QVERIFY(qAbs(t.origin().x() - 72) < 0.5);
        QVERIFY(qAbs(t.origin().y() - (792 - 700)) < 0.5);
        QVERIFY(t.rect().top() < t.origin().y() && t.rect().bottom() >= t.origin().y());
        QVERIFY(t.fontName().contains("Helvetica"));
        QCOMPARE(t.fontSize(), 12.0f);
        bool sawRed = false;
        for (const TextBlock& b : *text)
            for (const TextChar& c : b.chars)
                if (c.ch() == QLatin1Char('d') && c.color() == QColor(255, 0, 0))
                    sawRed = true;
        QVERIFY(sawRed);

        // Extracted once: the snapshot stays the same object.
        doc->tryLoadTextInfo(nullptr, 0);
        QCOMPARE(doc->pageText(0).get(), text.get());
        // loadTextInfo replaces it (and keeps what lies outside the page).
        doc->loadTextInfo(0);
        QVERIFY(doc->pageText(0).get() != text.get());
        QString unfiltered;
        for (const TextBlock& b : *doc->pageText(0))
            for (const TextChar& c : b.chars)
                unfiltered += c.text();
        QVERIFY(unfiltered.contains('X'));
        // An old snapshot stays valid for its holder after the store moves on.
        doc->clearImgCache();
        QVERIFY(!doc->pageText(0));
        QVERIFY(text->size() > 0);
    }

    // Only recently used pages are kept, within a page and a character limit; a forgotten page
    // comes back when asked for.
    void storeIsBounded()
    {
        PageTextStore store;
        store.resetEpoch(1);
        store.setLimits(4, 1000);
        auto pageOf = [](int chars) {
            TextBlock block;
            for (int i = 0; i < chars; ++i)
                block.chars.append(TextChar(U'a', QRectF(i, 0, 1, 1), QPointF(i, 1), QStringLiteral("Font"), 10));
            return PageText { block };
        };
        for (int page = 0; page < 100; ++page) {
            QVERIFY(store.insert(page, pageOf(100), 1));
            if (page == 50)
                QVERIFY(store.page(48)); // used again: outlives 49
            QVERIFY(store.size() <= 4);
        }
        QCOMPARE(store.pages(), (QList<int> { 96, 97, 98, 99 }));
        QCOMPARE(store.charCount(), qsizetype(400));
        store.page(96);
        QVERIFY(store.insert(100, pageOf(100), 1));
        QVERIFY(store.page(96) && !store.page(97));
        // The character limit holds too, yet the page just stored is always kept.
        QVERIFY(store.insert(200, pageOf(900), 1));
        QVERIFY(store.charCount() <= 1000);
        QVERIFY(store.page(200));
        QVERIFY(store.insert(300, pageOf(5000), 1));
        QCOMPARE(store.pages(), QList<int> { 300 });
        // Records are small and share their font name.
        const PageTextSnapshot kept = store.page(300);
        QCOMPARE(kept->first().chars.at(0).fontName(), QStringLiteral("Font"));
        QCOMPARE(TextChar::internFontName(QStringLiteral("Font")), TextChar::internFontName(QStringLiteral("Font")));
        QCOMPARE(TextChar().fontName(), QStringLiteral("Unknown"));

        auto doc = open("text.pdf");
        QVERIFY(doc);
        doc->pageTextStore().setLimits(1, 1000000);
        doc->tryLoadTextInfo(nullptr, 0);
        doc->tryLoadTextInfo(nullptr, 2);
        QVERIFY(!doc->pageText(0));
        const PageTextSnapshot again = doc->ensurePageText(0);
        QVERIFY(again && !again->isEmpty());
        QVERIFY(doc->pageText(0));
        QVERIFY(!doc->ensurePageText(3));
    }

    void searchTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("hitsPerPage"); // pages 0..2
        QTest::newRow("wrapping phrase is one hit") << "brown fox" << QList<int> { 1, 0, 0 };
        QTest::newRow("300 occurrences keep 256") << "ab" << QList<int> { 0, 256, 0 };
        QTest::newRow("supplementary-plane character") << QString::fromUcs4(U"\U0001D400", 1) << QList<int> { 1, 0, 0 };
        QTest::newRow("on two pages") << "fox" << QList<int> { 1, 0, 1 };
    }
    void searchTable()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, hitsPerPage);
        auto doc = open("text.pdf");
        QVERIFY(doc);
        QSignalSpy located(doc.get(), &WSDocument::searchResultLocated);
        searchNow(doc.get(), text);
        QList<int> counts { 0, 0, 0 };
        for (const SearchHit& h : doc->find().hits())
            counts[h.page]++;
        QCOMPARE(counts, hitsPerPage);
        QCOMPARE(doc->find().currentIndex(), 0);
        QCOMPARE(located.count(), 1);
        QCOMPARE(located.at(0).at(0).toInt(), doc->find().hits().first().page);
        QCOMPARE(located.at(0).at(1).toRectF(), doc->find().hits().first().rect);
        if (text == "brown fox") {
            const SearchHit& hit = doc->find().hits().first();
            QCOMPARE(hit.rects.size(), 2); // one box per line
            QVERIFY(hit.rects.at(1).top() > hit.rects.at(0).top());
        }
        QVERIFY(prompt.boxes.isEmpty());
    }

    void stepping()
    {
        auto doc = open("text.pdf");
        QVERIFY(doc);
        QSignalSpy located(doc.get(), &WSDocument::searchResultLocated);
        QSignalSpy cleared(doc.get(), &WSDocument::searchCleared);
        QSignalSpy errors(doc.get(), &WSDocument::errorOccurred);

        searchNow(doc.get(), "   ");
        QCOMPARE(located.count(), 0);
        QCOMPARE(cleared.count(), 0);

        searchNow(doc.get(), "fox");
        QCOMPARE(doc->find().hits().size(), 2);
        QCOMPARE(doc->find().currentIndex(), 0);
        searchNow(doc.get(), "fox"); // the same text again steps on
        QCOMPARE(doc->find().currentIndex(), 1);
        QVERIFY(prompt.boxes.isEmpty());
        searchNow(doc.get(), "fox"); // past the last hit: the box, then the first hit
        QCOMPARE(doc->find().currentIndex(), 0);
        QCOMPARE(prompt.boxes, QStringList { "|Folidex已完成搜索文档。未找到更多匹配项目。" });
        prompt.boxes.clear();
        doc->previousSearchResult(); // from the first to the last, silently
        QCOMPARE(doc->find().currentIndex(), 1);
        QVERIFY(prompt.boxes.isEmpty());
        QCOMPARE(located.last().at(0).toInt(), 2);

        // Leading and trailing spaces are part of the text searched.
        searchNow(doc.get(), "  spaced  ");
        QCOMPARE(doc->find().text(), QStringLiteral("  spaced  "));
        QCOMPARE(doc->find().hits().size(), 1);

        // Nothing found: no box (the find panel says so), the error, no current hit; the same
        // text searches again.
        const int errorCount = int(errors.size());
        searchNow(doc.get(), "zebra");
        QVERIFY(prompt.boxes.isEmpty());
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("未找到匹配内容"));
        QCOMPARE(doc->find().currentIndex(), -1);
        searchNow(doc.get(), "zebra");
        QCOMPARE(int(errors.size()), errorCount + 2);

        // A text longer than the limit is refused with a message the find panel shows, and the
        // previous hits go; the limit itself and the next search are fine.
        searchNow(doc.get(), "fox");
        QCOMPARE(doc->find().hits().size(), 2);
        const QString message = QStringLiteral("查找内容过长，最多 1000 个字符");
        QSignalSpy state(doc.get(), &WSDocument::searchStateChanged);
        searchNow(doc.get(), QString(PageSearch::kMaxNeedleLength + 1, QLatin1Char('f')));
        QCOMPARE(doc->searchMessage(), message);
        QCOMPARE(errors.last().at(0).toString(), message);
        QVERIFY(state.count() > 0);
        QVERIFY(doc->find().hits().isEmpty());
        QCOMPARE(doc->find().currentIndex(), -1);
        QVERIFY(prompt.boxes.isEmpty());
        searchNow(doc.get(), QString(PageSearch::kMaxNeedleLength, QLatin1Char('f')));
        QVERIFY(doc->searchMessage().isEmpty());
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("未找到匹配内容")); // searched: nothing found
        searchNow(doc.get(), QString(PageSearch::kMaxNeedleLength + 1, QLatin1Char('f')));
        searchNow(doc.get(), "fox");
        QVERIFY(doc->searchMessage().isEmpty());
        QCOMPARE(doc->find().hits().size(), 2);
        searchNow(doc.get(), QString(PageSearch::kMaxNeedleLength + 1, QLatin1Char('f')));
        doc->clearSearch();
        QVERIFY(doc->searchMessage().isEmpty());

        doc->clearSearch();
        QVERIFY(doc->find().hits().isEmpty());
        QVERIFY(doc->find().text().isEmpty());
        QCOMPARE(doc->find().currentIndex(), -1);
        doc->nextSearchResult();
        doc->previousSearchResult();
        QCOMPARE(doc->find().currentIndex(), -1);
    }

    // The find state over pages of made-up text, no document: hits in page order, stepping that
    // waits at the last hit while the search goes on, the refused long text, and a selection
    // that lives on one page at a time with its text following what stays selected.
    void findWithoutDocument()
    {
        auto pageOf = [](const QString& line) {
            PageText page;
            TextBlock block;
            block.lines.append(TextLine());
            for (int i = 0; i < line.size(); ++i)
                block.chars.append(TextChar(line.at(i).unicode(), QRectF(i * 6, 10, 6, 12)));
            page.append(block);
            return std::make_shared<const PageText>(page);
        };
        const QList<PageTextSnapshot> pages = { pageOf("a fox"), pageOf("none"), pageOf("fox fox") };
        QSemaphore pageOneReadable;
        fz_context* base = WSMupdfManager::instance()->baseContext();
        DocumentFind find({ [&](bool* settled) {
                               *settled = true;
                               return int(pages.size());
                           },
                            [base] { return fz_clone_context(base); },
                            [&](fz_context*, int page) {
                                if (page == 1)
                                    pageOneReadable.acquire();
                                return pages.at(page);
                            } });
        QSignalSpy located(&find, &DocumentFind::hitLocated);
        QSignalSpy errors(&find, &DocumentFind::errorOccurred);

        find.search("fox");
        QVERIFY(find.isSearching());
        QTRY_COMPARE(find.hits().size(), 1); // page 0's hit, while page 1 holds the worker
        QCOMPARE(find.currentIndex(), 0);
        QCOMPARE(located.count(), 1);
        QCOMPARE(located.last().at(1).toRectF(), QRectF(12, 10, 18, 12));
        find.next(); // more hits may follow: no step, no box
        QCOMPARE(find.currentIndex(), 0);
        pageOneReadable.release();
        find.wait();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!find.isSearching());
        QCOMPARE(find.hits().size(), 3);
        QCOMPARE(find.hits().at(2).page, 2);
        find.search("fox"); // the same text steps on
        find.next();
        QCOMPARE(find.currentIndex(), 2);
        QVERIFY(prompt.boxes.isEmpty());
        find.next(); // past the last: the box, then the first hit
        QCOMPARE(find.currentIndex(), 0);
        QCOMPARE(prompt.boxes.size(), 1);
        find.previous();
        QCOMPARE(find.currentIndex(), 2);
        QCOMPARE(prompt.boxes.size(), 1);
        find.gotoHit(1);
        QCOMPARE(located.last().at(0).toInt(), 2);
        QCOMPARE(find.currentIndex(), 2);

        find.search(QString(PageSearch::kMaxNeedleLength + 1, QLatin1Char('x')));
        QVERIFY(!find.isSearching());
        QVERIFY(find.hits().isEmpty());
        QVERIFY(find.text().isEmpty());
        QCOMPARE(find.message(), QStringLiteral("查找内容过长，最多 1000 个字符"));
        QCOMPARE(errors.last().at(0).toString(), find.message());
        find.clear();
        QVERIFY(find.message().isEmpty());

        QSignalSpy selected(&find, &DocumentFind::selectedTextChanged);
        const PageText& first = *pages.at(0);
        find.setSelection(0, TextSelection::between(first, 2, 5));
        QCOMPARE(find.selectedText(), QStringLiteral("fox"));
        find.setSelection(2, TextSelection::between(*pages.at(2), 0, 3));
        QCOMPARE(find.selectedChars().keys(), QList<int> { 2 });
        QVERIFY(find.selectedChars(0).isEmpty());
        QVERIFY(!find.clearSelection(0));
        QCOMPARE(find.selectedText(), QStringLiteral("fox"));
        QCOMPARE(selected.count(), 1); // the same text twice: one change
        QVERIFY(find.clearSelection(2));
        QVERIFY(find.selectedText().isEmpty());
        QCOMPARE(selected.count(), 2);
        prompt.boxes.clear();
    }

    // Matching on one page's text: letters A-Z in either case, any white space (line ends
    // included) for any white space, everything else literally, hits never overlapping.
    void matching_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("hits");
        QTest::newRow("case of latin letters") << "QUICK" << 1;
        QTest::newRow("spaces for a line end") << "brown   fox" << 1;
        QTest::newRow("regular-expression characters are literal") << "b.own" << 0;
        QTest::newRow("not overlapping") << "aa" << 2;
        QTest::newRow("nothing") << "zebra" << 0;
    }
    void matching()
    {
        QFETCH(QString, needle);
        QFETCH(int, hits);
        PageText page;
        TextBlock block;
        const QString lines[] = { "The quick brown", "fox aaaa." };
        for (const QString& line : lines) {
            block.lines.append(TextLine { int(block.chars.size()), 1, 0 });
            for (int i = 0; i < line.size(); ++i)
                block.chars.append(TextChar(line.at(i).unicode(), QRectF(i * 6, block.lines.size() * 14, 6, 12)));
        }
        page.append(block);
        const QList<SearchHit> found = PageSearch::searchText(page, needle, 3);
        QCOMPARE(found.size(), hits);
        for (const SearchHit& h : found)
            QCOMPARE(h.page, 3);
        if (needle == "brown   fox") {
            QCOMPARE(found.first().rects.size(), 2); // one box per line
            QCOMPARE(found.first().rects.at(0), QRectF(60, 14, 30, 12));
            QCOMPARE(found.first().rects.at(1), QRectF(0, 28, 18, 12));
        }
    }

    // A typeset paper's ligatures: MuPDF gives the letters after the first of a ligature empty
    // boxes. They are kept, so "identifies" is found and copied whole, as mutool reads it. Two
    // ways files name a ligature: its glyph name alone (decomposed by MuPDF), and a ToUnicode
    // entry with both letters, as TeX writes them.
    void ligaturesKeepTheirLetters()
    {
        auto stream = [](const QByteArray& dict, const QByteArray& data) {
            return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
        };
        const QByteArray content = "BT /F4 12 Tf 72 700 Td (identi\001es on the \002y) Tj ET\n"
                                   "BT /F5 12 Tf 72 660 Td (e\003cient identi\001es) Tj ET\n";
        const QByteArray diffs = "/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /fi /fl /ffi] >>";
        const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                "/CMapName /Lig-UCS def /CMapType 2 def\n"
                                "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                "2 beginbfchar <01> <00660069> <03> <006600660069> endbfchar\n"
                                "1 beginbfrange <20> <7E> <0020> endbfrange\n"
                                "endcmap CMapName currentdict /CMap defineresource pop end end";
        const QString path = dir.filePath("ligatures.pdf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdfFromObjects({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F4 5 0 R /F5 6 0 R >> >> >>",
            stream("", content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + diffs + " >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman " + diffs + " /ToUnicode 7 0 R >>",
            stream("", cmap),
        }));
        f.close();

        QString mutoolText;
        QCOMPARE(run("mutool", { "draw", "-F", "txt", "-o", "-", path }, &mutoolText), 0);
        QCOMPARE(mutoolText.count("identifies"), 2);

        auto doc = open("ligatures.pdf");
        QVERIFY(doc);
        const PageTextSnapshot text = doc->ensurePageText(0);
        QVERIFY(text);
        // The whole page selected and copied reads as the file's words.
        const QString copied = TextSelection::toText(TextSelection::between(*text, 0, 1000));
        QVERIFY2(copied.contains("identifies on the fly"), qPrintable(copied));
        QVERIFY2(copied.contains("efficient identifies"), qPrintable(copied));

        const struct
        {
            const char* needle;
            int hits;
        } cases[] = {
            { "identifies", 2 }, { "identifes", 0 }, { "efficient", 1 }, { "fly", 1 }
        };
        for (const auto& c : cases) {
            searchNow(doc.get(), QString::fromLatin1(c.needle));
            QVERIFY2(doc->find().hits().size() == c.hits, c.needle);
        }
        QVERIFY(prompt.boxes.isEmpty()); // the one search that found nothing says so in the find panel
    }

    // The search runs on a worker: a cleared search stops early and delivers nothing, a new
    // text replaces the search under way, and text already kept for a page is what is searched.
    void cancellable()
    {
        QVERIFY(writePdf(dir.filePath("long.pdf"), 2000));
        auto doc = open("long.pdf");
        QVERIFY(doc);
        QSignalSpy located(doc.get(), &WSDocument::searchResultLocated);
        doc->search("Page");
        QVERIFY(doc->isSearching());
        doc->clearSearch();
        QVERIFY(!doc->isSearching());
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        QVERIFY(doc->find().hits().isEmpty());
        QCOMPARE(located.count(), 0);
        QVERIFY2(doc->find().pagesSearched() < 2000, qPrintable(QString::number(doc->find().pagesSearched())));
        QVERIFY(prompt.boxes.isEmpty());

        doc->search("Page");
        doc->search("Page 1999");
        doc->waitForSearch();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(doc->find().hits().size(), 1);
        QCOMPARE(doc->find().hits().first().page, 1998);
        QCOMPARE(doc->find().pagesSearched(), 2000);
        QVERIFY(!doc->isSearching());

        // Kept text is reused, not extracted again.
        PageText kept;
        TextBlock block;
        block.lines.append(TextLine());
        block.chars.append(TextChar(U'Q', QRectF(10, 10, 6, 12)));
        block.chars.append(TextChar(U'z', QRectF(16, 10, 6, 12)));
        kept.append(block);
        QVERIFY(doc->pageTextStore().insert(5, kept, doc->contentEpoch(), true));
        searchNow(doc.get(), "qz");
        QCOMPARE(doc->find().hits().size(), 1);
        QCOMPARE(doc->find().hits().first().page, 5);
        QCOMPARE(doc->find().hits().first().rect, QRectF(10, 10, 12, 12));
    }
};

FOLIDEX_TEST_MAIN(TestPageTextSearch)
#include "tst_page_text_search.moc"
