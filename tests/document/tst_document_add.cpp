// The document's add operations: view pixels to page points on pages of different sizes and
// zooms, the fields filled from the tool state, the mode afterwards, the signals, pictures and
// highlights from selected characters.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSDocumentHost.h"
#include "items/WSGestureGeometry.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTransform>

#include <memory>

// Exercises WSDocument's add operations on fresh copies of a generated two-page PDF. Each test
// checks where the new WSSignData lands in page points, which tool settings it copies, the reader
// mode and signals afterwards, and how pictures and highlights are accepted or refused.
// initTestCase builds the shared PDF and HEIC bytes once. Each test then opens its own document
// through openDoc or through a copied file, so items made in one test never reach another. Saving
// tests render the written file and sample pixels to confirm the result.
class TestDocumentAdd : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set once by initTestCase to the two-page PDF inside dir; tests that save work on a copy, so
    // this file stays as generated for the others.
    QString pdfPath;
    // A 64 x 64 HEIC photo (no crop box: the coded size is the picture's): red left half, blue
    // right half.
    QByteArray heic;

    // Page 1: 595 x 842; page 2: 300 x 400 (narrower than the widest page).
    std::unique_ptr<WSDocument> openDoc()
    {
        // A new document for each call, on the manager's shared base context; it returns null when
        // openDocument reports zero or less, so every caller QVERIFYs it before use.
        auto doc = std::make_unique<WSDocument>(WSMupdfManager::instance()->baseContext(), nullptr);
        if (doc->openDocument(QUrl::fromLocalFile(pdfPath), QString()) <= 0)
            return nullptr;
        return doc;
    }

    static QList<WSSignData*> items(WSDocument* doc, int page)
    {
        QList<WSSignData*> out;
        // qobject_cast yields null for any object that is not a WSSignData; the list order is
        // kept, and callers take last() as the item just added.
        for (QObject* o : doc->getSignDataWithPage(page))
            out << qobject_cast<WSSignData*>(o);
        return out;
    }

    // A tolerance of a thousandth of a point absorbs floating error from scaling pixels to points.
    static bool near(const QRectF& a, const QRectF& b) { return WSGestureGeometry::rectAlmostEqual(a, b, 1e-3); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pdfPath = dir.filePath("two.pdf");
        // The second page is smaller than the first, so rows on page 1 show that the view size is
        // scaled against that page's own size.
        QVERIFY(folidex::test::writePdf(pdfPath, 2, { QSizeF(595, 842), QSizeF(300, 400) }));
        // Red on the left half and blue on the right, so the saved and merged renders can tell the
        // halves apart.
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::red);
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x)
                photo.setPixel(x, y, qRgb(0, 0, 255));
        QString error;
        const QString made = dir.filePath("made.heic");
        // The helper reports why it failed through error; the bytes kept in heic are written under
        // other names by later tests.
        QVERIFY2(folidex::test::writeHeic(made, photo, &error), qPrintable(error));
        QFile f(made);
        QVERIFY(f.open(QIODevice::ReadOnly));
        heic = f.readAll();
    }

    void gestures_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("mode"); // reader mode before the gesture
        QTest::addColumn<int>("page");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRectF>("rect"); // expected rectInPDF, page points
        QTest::addColumn<int>("modeAfter");
        QTest::addColumn<bool>("finished"); // addAnnotFinished emitted

        // z1 equals page 0 in points (zoom 1), z2 is twice it, and narrow2 is twice page 1's 300 x
        // 400; expected rects are view points divided by the zoom, e.g. (300, 400) at zoom 2
        // becomes (150, 200).
        const QSize z1(595, 842), z2(1190, 1684), narrow2(600, 800);
        // Operations that take a single point have no end; the default QPointF fills the column.
        const QPointF none;
        using T = WSSignType;
        // Text boxes keep a 50 x 25 point size at both zooms; only the origin scales.
        QTest::newRow("text, zoom 2") << "text" << int(T::EditText) << 0 << z2 << QPointF(300, 400) << none << false
                                      << int(T::TextData) << QRectF(150, 200, 50, 25) << int(T::Normal) << false;
        QTest::newRow("text, narrow page zoom 2")
            << "text" << int(T::EditText) << 1 << narrow2 << QPointF(100, 100) << none << false << int(T::TextData)
            << QRectF(50, 50, 50, 25) << int(T::Normal) << false;
        // Notes are 20 x 20 points, and their origin sits 11.5 view pixels above and left of the
        // tap before scaling: (100 - 11.5) / 1 = 88.5 here, (200 - 11.5) / 2 = 94.25 in the next
        // row.
        QTest::newRow("note, zoom 1") << "note" << int(T::Annoting) << 0 << z1 << QPointF(100, 100) << none << false
                                      << int(T::AnnotData) << QRectF(88.5, 88.5, 20, 20) << int(T::Normal) << true;
        QTest::newRow("note, zoom 2") << "note" << int(T::Annoting) << 0 << z2 << QPointF(200, 200) << none << false
                                      << int(T::AnnotData) << QRectF(94.25, 94.25, 20, 20) << int(T::Normal) << true;
        QTest::newRow("free text, zoom 2") << "freetext" << int(T::AnnotFreeText) << 0 << z2 << QPointF(20, 40) << none
                                           << false << int(T::AnnotFreeTextData) << QRectF(10, 20, 50, 25)
                                           << int(T::Normal) << true;
        // The drag runs right to left, so the rect is normalized: x from 40 to 100, y from 100 to
        // 130.
        QTest::newRow("rect, zoom 1") << "rect" << int(T::AnnotRect) << 0 << z1 << QPointF(100, 100)
                                      << QPointF(40, 130) << false << int(T::AnnotRectData) << QRectF(40, 100, 60, 30)
                                      << int(T::Normal) << true;
        // With shift the rect becomes a square of the shorter side, 30, kept at the start corner:
        // x runs from 100 back toward the end, to 70.
        QTest::newRow("square, zoom 1") << "rect" << int(T::AnnotRect) << 0 << z1 << QPointF(100, 100)
                                        << QPointF(40, 130) << true << int(T::AnnotRectData) << QRectF(70, 100, 30, 30)
                                        << int(T::Normal) << true;
        QTest::newRow("rect, zoom 2") << "rect" << int(T::AnnotRect) << 0 << z2 << QPointF(100, 100)
                                      << QPointF(300, 200) << false << int(T::AnnotRectData) << QRectF(50, 50, 100, 50)
                                      << int(T::Normal) << true;
        QTest::newRow("rect, narrow page") << "rect" << int(T::AnnotRect) << 1 << narrow2 << QPointF(100, 100)
                                           << QPointF(300, 200) << false << int(T::AnnotRectData)
                                           << QRectF(50, 50, 100, 50) << int(T::Normal) << true;
        // With shift the circle's side is the shorter one, 40, centred across the 100-wide drag: x
        // = (100 - 40) / 2 = 30, unlike the anchored square above.
        QTest::newRow("circle, zoom 1") << "circle" << int(T::AnnotCircle) << 0 << z1 << QPointF(0, 0)
                                        << QPointF(100, 40) << true << int(T::AnnotCircleData) << QRectF(30, 0, 40, 40)
                                        << int(T::Normal) << true;
        QTest::newRow("ellipse, zoom 2") << "circle" << int(T::AnnotCircle) << 0 << z2 << QPointF(0, 0)
                                         << QPointF(100, 40) << false << int(T::AnnotCircleData)
                                         << QRectF(0, 0, 50, 20) << int(T::Normal) << true;
        // The crop takes no shift argument; the drag (300, 200) to (100, 100) halves and
        // normalizes to (50, 50, 100, 50). The crop tool stays active afterwards, and
        // addAnnotFinished is not expected.
        QTest::newRow("crop, zoom 2") << "crop" << int(T::EditCrop) << 0 << z2 << QPointF(300, 200) << QPointF(100, 100)
                                      << true << int(T::CropData) << QRectF(50, 50, 100, 50) << int(T::EditCrop)
                                      << false;
    }

    void gestures()
    {
        QFETCH(QString, op);
        QFETCH(int, mode);
        QFETCH(int, page);
        QFETCH(QSize, view);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(bool, shift);
        QFETCH(int, kind);
        QFETCH(QRectF, rect);
        QFETCH(int, modeAfter);
        QFETCH(bool, finished);

        auto doc = openDoc();
        QVERIFY(doc);
        // The mode set here decides modeSpy's expectation: one change signal only when the add
        // leaves a different mode.
        doc->setReaderType(WSSignType::ReaderState(mode));
        QSignalSpy finishedSpy(doc.get(), &WSDocument::addAnnotFinished);
        QSignalSpy selectSpy(doc.get(), &WSDocument::selectSignDataChanged);
        QSignalSpy modeSpy(doc.get(), &WSDocument::readerTypeChanged);
        // Taken before the add, so the temporary annotation number can be bounded on both sides as
        // a millisecond timestamp.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();

        int rc = 0;
        // The text, note and freetext operations ignore end and shift.
        if (op == "text")
            rc = doc->addTextData(page, view, start);
        else if (op == "note")
            rc = doc->addAnnotData(page, view, start);
        else if (op == "freetext")
            rc = doc->addFreeTextAnnot(page, view, start);
        else if (op == "rect")
            rc = doc->addAnnotRectData(page, view, start, end, shift);
        else if (op == "circle")
            rc = doc->addAnnotCircleData(page, view, start, end, shift);
        else if (op == "crop")
            rc = doc->addCropData(page, view, start, end);
        // 1 reports success; the failing calls in later tests return -1.
        QCOMPARE(rc, 1);

        const QList<WSSignData*> list = items(doc.get(), page);
        QCOMPARE(list.size(), 1);
        WSSignData* item = list.first();
        QCOMPARE(int(item->getSignType()), kind);
        QVERIFY2(near(item->getRectInPDF(), rect), qPrintable(QString("%1,%2 %3x%4").arg(item->getRectInPDF().x()).arg(item->getRectInPDF().y()).arg(item->getRectInPDF().width()).arg(item->getRectInPDF().height())));
        QCOMPARE(item->getPageNumber(), page);
        QCOMPARE(item->getPageSize(), doc->getPageSize(page));
        QVERIFY(item->getIsNew());
        QVERIFY(item->getIsSelect());
        // The document is the item's QObject parent, so items go away with the unique_ptr at the
        // end of the test.
        QCOMPARE(item->parent(), doc.get());
        QCOMPARE(int(doc->getReaderType()), modeAfter);
        QCOMPARE(modeSpy.size(), mode == modeAfter ? 0 : 1);
        QCOMPARE(finishedSpy.size(), finished ? 1 : 0);
        QCOMPARE(selectSpy.size(), 1);
        // The single selection signal carries the new item itself.
        QCOMPARE(selectSpy.first().at(0).value<WSSignData*>(), item);

        // Annotations carry an author and a temporary number; stamps and the crop box do not.
        if (WSSignType::isAnnotation(kind)) {
            // Annotation numbers fall between the time taken before the add and now, with 1000 ms
            // of slack.
            QCOMPARE(item->getAuthor(), WSDocument::newAnnotationAuthor());
            QVERIFY(item->getTmpAnnotNum() >= before);
            QVERIFY(item->getTmpAnnotNum() <= QDateTime::currentMSecsSinceEpoch() + 1000);
        } else {
            // The text stamp and the crop box get neither an author nor a number.
            QVERIFY(item->getAuthor().isEmpty());
            QCOMPARE(item->getTmpAnnotNum(), 0);
        }
    }

    void styleFromToolState()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        // Two colour and alpha pairs are set so each item shows which pair it reads: shapes take
        // the shape fill colour and shape alpha, notes and free text take the plain fill colour
        // and alpha.
        doc->setFillColor("#112233");
        doc->setBorderColor("#445566");
        doc->setShapeFillColor("#778899");
        doc->setAlpha(0.25f);
        doc->setAnnotShapeAlpha(0.5f);
        doc->setThickness(3);
        doc->setTextFontSize(20);
        doc->setTextColor("#FF0000");
        doc->setTextFontName("Noto Sans");
        doc->setTextFontPath("/tmp/font.ttf");
        doc->setTextBold(true);
        doc->setTextAlign(2);
        doc->setTextDegree(30);

        // The view equals page 0 in points, so the zoom is 1 throughout this test.
        doc->addAnnotRectData(0, QSize(595, 842), QPointF(10, 10), QPointF(60, 60), false);
        WSSignData* rect = items(doc.get(), 0).last();
        QCOMPARE(rect->getFillColor(), QString("#778899"));
        QCOMPARE(rect->getBorderColor(), QString("#445566"));
        QCOMPARE(rect->getAlpha(), 0.5f);
        QCOMPARE(rect->getThickness(), 3);

        doc->addAnnotData(0, QSize(595, 842), QPointF(100, 100));
        WSSignData* note = items(doc.get(), 0).last();
        QCOMPARE(note->getFillColor(), QString("#112233"));
        QCOMPARE(note->getAlpha(), 0.25f);
        QVERIFY(!rect->getIsSelect()); // the newest item is the only selected one
        // A later item gets a larger temporary number than an earlier one.
        QVERIFY(note->getTmpAnnotNum() > rect->getTmpAnnotNum());

        doc->addFreeTextAnnot(0, QSize(595, 842), QPointF(200, 100));
        WSSignData* ft = items(doc.get(), 0).last();
        // Free text keeps the size, colour and custom font path, but it is expected to use
        // Helvetica rather than the picked font name.
        QCOMPARE(ft->getFontSizeInPDF(), 20.0f);
        QCOMPARE(ft->getTextColor(), QString("#FF0000"));
        QCOMPARE(ft->getFontName(), QString("Helvetica"));
        QCOMPARE(ft->getCustomFontPath(), QString("/tmp/font.ttf"));
        QCOMPARE(ft->getFillColor(), QString("#112233"));
        QVERIFY(ft->getContent().isEmpty());

        doc->addTextData(0, QSize(595, 842), QPointF(200, 300));
        WSSignData* text = items(doc.get(), 0).last();
        QCOMPARE(text->getFontSizeInPDF(), 20.0f); // points, whatever the zoom
        QCOMPARE(text->getFontName(), QString("Noto Sans"));
        // Italic was never set, so it stays off while bold is taken from the tool state.
        QVERIFY(text->getBold() && !text->getItalic());
        QCOMPARE(text->getAlign(), 2);
        QCOMPARE(text->getDegree(), 30);
        QVERIFY(text->getText().isEmpty());
    }

    void lines_data()
    {
        QTest::addColumn<int>("arrowType");
        QTest::addColumn<int>("thickness");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPointF>("s"); // expected start, page points
        QTest::addColumn<QPointF>("e"); // expected end, page points
        // Zoom 2 halves both ends: (20, 20) becomes (10, 10) and (100, 40) becomes (50, 20).
        QTest::newRow("line, zoom 2") << 0 << 3 << QSize(1190, 1684) << QPointF(20, 20) << QPointF(100, 40) << false
                                      << QPointF(10, 10) << QPointF(50, 20);
        // With shift, a drag of 40 across and 10 down snaps to horizontal and keeps the start's y;
        // the next row snaps to vertical, and an exact 45-degree drag is left as it is.
        QTest::newRow("line snaps horizontal") << 0 << 2 << QSize(595, 842) << QPointF(10, 10) << QPointF(50, 20)
                                               << true << QPointF(10, 10) << QPointF(50, 10);
        QTest::newRow("line snaps vertical") << 0 << 2 << QSize(595, 842) << QPointF(10, 10) << QPointF(20, 50) << true
                                             << QPointF(10, 10) << QPointF(10, 50);
        QTest::newRow("diagonal stays") << 0 << 2 << QSize(595, 842) << QPointF(10, 10) << QPointF(30, 30) << true
                                        << QPointF(10, 10) << QPointF(30, 30);
        // At thickness 0 the box still gets a 1-point margin from m below; the reversed drag keeps
        // its direction in s and e.
        QTest::newRow("line thickness 0") << 0 << 0 << QSize(595, 842) << QPointF(50, 20) << QPointF(10, 10) << false
                                          << QPointF(50, 20) << QPointF(10, 10);
        QTest::newRow("arrow, zoom 1") << 1 << 2 << QSize(595, 842) << QPointF(100, 100) << QPointF(200, 100) << false
                                       << QPointF(100, 100) << QPointF(200, 100);
    }

    void lines()
    {
        QFETCH(int, arrowType);
        QFETCH(int, thickness);
        QFETCH(QSize, view);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(bool, shift);
        QFETCH(QPointF, s);
        QFETCH(QPointF, e);
        auto doc = openDoc();
        QVERIFY(doc);
        doc->setThickness(thickness);
        doc->setFillColor("#0000FF");
        doc->setAnnotShapeAlpha(0.75f);
        // The line tool is selected first; the add then returns the mode to Normal, as the last
        // check requires.
        doc->setReaderType(arrowType ? WSSignType::AnnotArrowLine : WSSignType::AnnotLine);
        QCOMPARE(doc->addAnnotLineData(0, view, start, end, shift, arrowType), 1);
        WSSignData* item = items(doc.get(), 0).last();
        QCOMPARE(int(item->getSignType()), arrowType ? int(WSSignType::AnnotArrowLineData) : int(WSSignType::AnnotLineData));
        const QRectF box = item->getRectInPDF();
        // lineBox is compared with the stored box here and with a hand-built box below, which ties
        // the two together.
        const QRectF expected = WSGestureGeometry::lineBox(s, e, thickness, arrowType == 1);
        QVERIFY(near(box, expected));
        // The margin never drops below 1 point, so a zero-thickness line still has an area.
        const double m = std::max(thickness, 1);
        // For the arrow row, m is 2, giving (96, 89, 108, 22): 2 + m past each end along the line
        // and 9 + m on each side across it.
        if (arrowType == 0)
            QVERIFY(near(box, QRectF(s, e).normalized().adjusted(-m, -m, m, m)));
        else // the heads stick out 4.5 w across a horizontal arrow
            QVERIFY(near(box, QRectF(100 - 2 - m, 100 - 9 - m, 100 + 4 + 2 * m, 18 + 2 * m)));
        // Start and end are stored relative to the box's top-left corner, so adding it back must
        // give the page points s and e. Both are wrapped as 1 x 1 squares so that near can be
        // reused.
        QVERIFY(near(QRectF(item->getStartP() + box.topLeft(), QSizeF(1, 1)), QRectF(s, QSizeF(1, 1))));
        QVERIFY(near(QRectF(item->getEndP() + box.topLeft(), QSizeF(1, 1)), QRectF(e, QSizeF(1, 1))));
        QCOMPARE(item->getFillColor(), QString("#0000FF"));
        QCOMPARE(item->getAlpha(), 0.75f);
        QCOMPARE(item->getThickness(), thickness);
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
    }

    void pictures()
    {
        // The spaces and '#' in the name check that the stored picture URL round-trips such a
        // path.
        const QString png = dir.filePath("pic 400x200 #1.png");
        QImage img(400, 200, QImage::Format_RGB32);
        img.fill(Qt::red);
        QVERIFY(img.save(png));
        auto doc = openDoc();
        QVERIFY(doc);
        doc->setReaderType(WSSignType::EditImage);
        // A view 1191 pixels wide: width 1191 / 5 = 238 (integer division), height 119.
        const QSize view(1191, 1685);
        QCOMPARE(doc->addPicData(0, QUrl::fromLocalFile(png), QPointF(10, 20), view), 1);
        WSSignData* pic = items(doc.get(), 0).last();
        QCOMPARE(int(pic->getSignType()), int(WSSignType::ImageData));
        // whScale is width over height, 400 / 200 = 2; the 119 height follows from it, 238 / 2 =
        // 119.
        QCOMPARE(pic->getWhScale(), 2.0f);
        QCOMPARE(pic->getPicUrl(), QUrl::fromLocalFile(png));
        // The expected box is built in view pixels and converted with the page size, so the check
        // does not depend on the inexact zoom 1191 / 595.
        QVERIFY(near(pic->getRectInPDF(), WSGestureGeometry::convertRect(QRectF(10, 20, 238, 119), view, QSizeF(595, 842))));
        QVERIFY(pic->getAuthor().isEmpty());
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);

        // An unreadable picture changes nothing.
        doc->setReaderType(WSSignType::EditImage);
        QSignalSpy changed(doc.get(), &WSDocument::signDataChanged);
        QCOMPARE(doc->addPicData(0, QUrl::fromLocalFile(dir.filePath("missing.png")), QPointF(0, 0), view), -1);
        QCOMPARE(items(doc.get(), 0).size(), 1);
        QCOMPARE(changed.size(), 0);
        // A failed add leaves the picture tool active.
        QCOMPARE(doc->getReaderType(), WSSignType::EditImage);
    }

    // Files that cannot be placed are named for the user from their header alone, before
    // anything is decoded or follows the pointer.
    void pictureProblems_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // A text file with a picture extension is refused for its content, not its name.
        QTest::newRow("text renamed .png") << QByteArray("just some text, not a picture\n") << "notes.png"
                                           << "无法读取该图片，文件可能已损坏或不是图片";
        // The explicit length of 24 keeps the embedded zero bytes, where the single-argument
        // constructor would stop at the first one.
        QByteArray hollowHeic("\0\0\0\x18"
                              "ftypheic"
                              "\0\0\0\0"
                              "mif1heic",
                              24);
        // Zero padding follows the 24-byte header.
        hollowHeic += QByteArray(64, '\0');
        QTest::newRow("HEIC without pictures") << hollowHeic << "photo.jpg"
                                               << "无法读取该图片，文件可能已损坏或不是图片";
        // The helper is given the real photo's bytes and a claimed size; the expected message
        // quotes the claimed dimensions.
        QTest::newRow("HEIC claiming 20000 x 10000") << folidex::test::heicClaimingSize(heic, 20000, 10000)
                                                     << "huge.heic"
                                                     << "图片尺寸过大（20000 × 10000），最多 1 亿像素";
        // A PNG whose header says 20000 x 20000 (1.6 GB decoded) and holds 100 bytes of pixels.
        const QByteArray huge = QByteArray::fromHex(
            "89504e470d0a1a0a0000000d4948445200004e2000004e200806000000e37046390000000c49444154789c6360a03d"
            "00000064000186643c350000000049454e44ae426082");
        QTest::newRow("20000 x 20000") << huge << "huge.png"
                                       << "图片尺寸过大（20000 × 20000），最多 1 亿像素";
        // An empty name means no file is written, and the fixed missing-picture.png path is used.
        QTest::newRow("missing") << QByteArray() << QString() << "图片文件不存在";
        // A good header and the first rows: the rest would be made up as grey.
        QTest::newRow("JPEG cut short") << folidex::test::photoJpeg(400, 300).left(3000) << "cut.jpg"
                                        << "无法读取该图片，文件可能已损坏或不是图片";
    }

    void pictureProblems()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QString path = dir.filePath("missing-picture.png");
        if (!name.isEmpty()) {
            path = dir.filePath(name);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        auto doc = openDoc();
        QVERIFY(doc);
        // The text returned here must be the same string that errorOccurred carries after the add
        // below.
        QCOMPARE(doc->pictureProblem(QUrl::fromLocalFile(path)), problem);
        QSignalSpy errors(doc.get(), &WSDocument::errorOccurred);
        doc->setReaderType(WSSignType::EditImage);
        // The add is refused with -1, makes no item and emits exactly one error.
        QCOMPARE(doc->addPicData(0, QUrl::fromLocalFile(path), QPointF(0, 0), QSize(600, 800)), -1);
        QCOMPARE(items(doc.get(), 0).size(), 0);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), problem);

        // A real picture has no problem.
        const QString png = dir.filePath("fine.png");
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(png));
        QCOMPARE(doc->pictureProblem(QUrl::fromLocalFile(png)), QString());
        // The picture that follows the pointer: a fifth of the view's width.
        QCOMPARE(doc->getImageShowSize(QUrl::fromLocalFile(png), 1000), QSizeF(200, 100));
        // The show size is not asserted for the huge and cut files; the remaining refused files
        // report (-1, -1).
        if (!name.startsWith("huge") && !name.startsWith("cut"))
            QCOMPARE(doc->getImageShowSize(QUrl::fromLocalFile(path), 1000), QSizeF(-1, -1));
    }

    // A JPEG goes into the file as its own data: a whole one (plain, CMYK, turned by its tag) is
    // taken for stamping and for a signature upload alike, one cut short is refused by both.
    void jpegsDecodedWholeFirst_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        const QByteArray photo = folidex::test::photoJpeg(400, 300);
        // A 60 x 40 picture, written below with orientation tag 6.
        QImage stored(60, 40, QImage::Format_RGB32);
        stored.fill(Qt::darkCyan);
        QTest::newRow("whole") << photo << QString();
        QTest::newRow("CMYK") << folidex::test::adobeCmykJpeg() << QString();
        QTest::newRow("turned") << folidex::test::taggedJpeg(stored, 6) << QString();
        // Only the last two bytes are dropped, and this row is expected to pass with no problem.
        QTest::newRow("no end marker") << photo.left(photo.size() - 2) << QString();
        const QString refused = "无法读取该图片，文件可能已损坏或不是图片";
        QTest::newRow("cut to 3000 bytes") << photo.left(3000) << refused;
        // Cutting 400 bytes from the end is refused, like the cut to 3000 bytes.
        QTest::newRow("cut in its last rows") << photo.left(photo.size() - 400) << refused;
        QByteArray damaged = photo;
        // 64 bytes of 0xFF from the middle onward overwrite compressed data.
        for (int i = photo.size() / 2; i < photo.size() / 2 + 64; ++i)
            damaged[i] = char(0xFF);
        QTest::newRow("markers in its data") << damaged << refused;
    }
    void jpegsDecodedWholeFirst()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        // The counter gives each data row its own file, so no row reads a file written by another.
        static int made = 0;
        const QString path = dir.filePath(QString("photo%1.jpg").arg(++made));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        auto doc = openDoc();
        QVERIFY(doc);
        QCOMPARE(doc->pictureProblem(QUrl::fromLocalFile(path)), problem);
        // The manager's check must return the same text as the document's check for every row.
        QCOMPARE(WSMupdfManager::instance()->pictureProblem(QUrl::fromLocalFile(path)), problem);
        doc->setReaderType(WSSignType::EditImage);
        // A clean check means the add succeeds with 1; any problem means -1.
        QCOMPARE(doc->addPicData(0, QUrl::fromLocalFile(path), QPointF(0, 0), QSize(600, 800)), problem.isEmpty() ? 1 : -1);
    }

    // A HEIC photo from a phone goes the whole way: placed on a page, the page saved, the photo
    // made a PDF of its own, both merged; poppler shows the photo on both pages.
    void heicPhotoStampedConvertedAndMerged()
    {
        WSDocumentHost* appHost = WSDocumentHost::instance();
        WSDocumentHost::setInstance(nullptr); // the document layer's own host: no sign-in
        // The guard puts the app host back on every exit, including the early return of a failed
        // QVERIFY.
        const auto restore = qScopeGuard([appHost] { WSDocumentHost::setInstance(appHost); });
        const QString photo = dir.filePath("IMG_0001.HEIC");
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(heic);
        f.close();
        const QString stamped = dir.filePath("stamped.pdf");
        // QFile::copy does not overwrite, so a file left by an earlier run is removed first.
        QFile::remove(stamped);
        QVERIFY(QFile::copy(pdfPath, stamped));
        WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(stamped), QString()) > 0);
        QCOMPARE(doc.pictureProblem(QUrl::fromLocalFile(photo)), QString());
        // 640 / 5 = 128, and the square photo is 128 high as well.
        QCOMPARE(doc.getImageShowSize(QUrl::fromLocalFile(photo), 640), QSizeF(128, 128));
        doc.setReaderType(WSSignType::EditImage);
        // A view of the page's own size: the stamp is 595 / 5 = 119 points wide at (100, 100).
        QCOMPARE(doc.addPicData(0, QUrl::fromLocalFile(photo), QPointF(100, 100), QSize(595, 842)), 1);
        // 0 means saved; the helper then checks the written file.
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(stamped));

        WSMupdfManager* m = WSMupdfManager::instance();
        const QString converted = dir.filePath("photo.pdf"), merged = dir.filePath("merged-photo.pdf");
        // The photo alone becomes a PDF; merging it after the two-page stamped file puts it on
        // page 3.
        QCOMPARE(m->imgToPDF({ photo }, converted), 0);
        QCOMPARE(m->mergeDocuments({ stamped, converted }, { "", "" }, merged), 0);
        QVERIFY(folidex::test::qpdfCheck(merged));

        // The loose bounds allow for colour shifts from encoding and rendering.
        auto isRed = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
        auto isBlue = [](const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
        const QImage page1 = folidex::test::pdfPageImage(merged, 1);
        // The render is at page size, so one pixel is one point; the stamp spans 100 to 219 on
        // both axes, so x 125 falls in the red half and x 195 in the blue half.
        QCOMPARE(page1.size(), QSize(595, 842));
        QVERIFY2(isRed(page1.pixelColor(125, 135)), qPrintable(page1.pixelColor(125, 135).name()));
        QVERIFY2(isBlue(page1.pixelColor(195, 135)), qPrintable(page1.pixelColor(195, 135).name()));
        QCOMPARE(page1.pixelColor(300, 300), QColor(Qt::white));
        const QImage page3 = folidex::test::pdfPageImage(merged, 3);
        // Page 3 takes the photo's 64 x 64 size; x 12 and x 52 sample each half.
        QCOMPARE(page3.size(), QSize(64, 64));
        QVERIFY(isRed(page3.pixelColor(12, 32)));
        QVERIFY(isBlue(page3.pixelColor(52, 32)));
    }

    // A photo stored sideways with an orientation tag (a camera held upright) is placed as every
    // viewer shows it: the item takes the shown proportions and the saved page shows it upright
    // in that box, turned with the item's own rotation.
    void orientedPhotoPlacedUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("degree");
        // The first number is the tag given to taggedJpeg, the second the item's rotation; only
        // the last two rows turn the item.
        QTest::newRow("upright") << 1 << 0;
        QTest::newRow("turned right") << 6 << 0;
        QTest::newRow("turned left") << 8 << 0;
        QTest::newRow("turned 180") << 3 << 0;
        QTest::newRow("mirrored") << 2 << 0;
        QTest::newRow("mirrored and turned") << 7 << 0;
        QTest::newRow("turned right, item turned") << 6 << 90;
        QTest::newRow("mirrored and turned, item turned") << 5 << 30;
    }
    void orientedPhotoPlacedUpright()
    {
        QFETCH(int, orientation);
        QFETCH(int, degree);
        WSDocumentHost* appHost = WSDocumentHost::instance();
        WSDocumentHost::setInstance(nullptr); // the document layer's own host: no sign-in
        const auto restore = qScopeGuard([appHost] { WSDocumentHost::setInstance(appHost); });
        // Stored 120 x 80: a colour in each quarter, so every turn and mirror looks different.
        QImage stored(120, 80, QImage::Format_RGB32);
        // Red top-left, blue top-right, green bottom-left, yellow bottom-right, indexed as row
        // half * 2 + column half.
        const QRgb quarters[4] = { qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 0) };
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x)
                stored.setPixel(x, y, quarters[(y < 40 ? 0 : 2) + (x < 60 ? 0 : 1)]);
        }
        const QByteArray jpeg = folidex::test::taggedJpeg(stored, orientation);
        QVERIFY(!jpeg.isEmpty());
        const QString photo = dir.filePath(QString("tagged-%1.jpg").arg(orientation));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
        f.close();
        QImageReader reader(photo);
        // autoTransform applies the tag, giving the reference image for every size and colour
        // check below.
        reader.setAutoTransform(true);
        const QImage upright = reader.read();
        QVERIFY(!upright.isNull());

        const QString stamped = dir.filePath(QString("tagged-%1-%2.pdf").arg(orientation).arg(degree));
        QFile::remove(stamped);
        QVERIFY(QFile::copy(pdfPath, stamped));
        WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(stamped), QString()) > 0);
        // 500 / 5 = 100 wide; for tag 6 the upright photo is 80 x 120, so the height is 150.
        QCOMPARE(doc.getImageShowSize(QUrl::fromLocalFile(photo), 500),
                 QSizeF(100, 100.0 * upright.height() / upright.width()));
        doc.setReaderType(WSSignType::EditImage);
        // A view of the page's own size: the picture is 595 / 5 = 119 points wide at (200, 200).
        QCOMPARE(doc.addPicData(0, QUrl::fromLocalFile(photo), QPointF(200, 200), QSize(595, 842)), 1);
        WSSignData* pic = items(&doc, 0).last();
        QCOMPARE(pic->getWhScale(), float(upright.width()) / float(upright.height()));
        const QRectF box = pic->getRectInPDF();
        // 119 wide; for tag 6 the height is 119 * 120 / 80 = 178.5.
        QVERIFY(near(box, QRectF(200, 200, 119, 119.0 * upright.height() / upright.width())));
        // The rotation is set after placement and before the save, so the box checked above is the
        // unturned one.
        pic->setDegree(degree);
        QCOMPARE(doc.saveDocument(), 0);
        QVERIFY(folidex::test::qpdfCheck(stamped));

        // The middle of each quarter of the shown photo, turned clockwise on the page by the
        // item's rotation about the box centre.
        const QImage page = folidex::test::pdfPageImage(stamped, 1);
        QCOMPARE(page.size(), QSize(595, 842));
        // Maps offsets from the box centre: first rotate by degree (clockwise on a y-down page),
        // then move to the box centre; at degree 0 it is a plain shift.
        QTransform turn;
        turn.translate(box.center().x(), box.center().y());
        turn.rotate(degree);
        for (const QPointF at : { QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75) }) {
            // For a 120 x 80 upright photo the samples are (30, 20), (90, 20), (30, 60) and (90,
            // 60).
            const QColor want = upright.pixelColor(int(at.x() * upright.width()), int(at.y() * upright.height()));
            const QPointF p = turn.map(QPointF((at.x() - 0.5) * box.width(), (at.y() - 0.5) * box.height()));
            const QColor got = page.pixelColor(p.toPoint());
            // 60 per channel allows for JPEG loss and rendering.
            QVERIFY2(qAbs(want.red() - got.red()) < 60 && qAbs(want.green() - got.green()) < 60
                         && qAbs(want.blue() - got.blue()) < 60,
                     qPrintable(QString("(%1, %2): %3 instead of %4").arg(p.x()).arg(p.y()).arg(got.name(), want.name())));
        }
    }

    // A view without extent would turn every coordinate into inf or NaN: nothing is created.
    void unusableView()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        // Zero width and height; the next call has zero height only, and the one after names page
        // 7 of a two-page file.
        QCOMPARE(doc->addTextData(0, QSize(0, 0), QPointF(1, 1)), -1);
        QCOMPARE(doc->addAnnotRectData(0, QSize(100, 0), QPointF(1, 1), QPointF(5, 5), false), -1);
        QCOMPARE(doc->addAnnotData(7, QSize(100, 100), QPointF(1, 1)), -1); // no such page
        QVERIFY(items(doc.get(), 0).isEmpty());
    }

    // Leaving the crop tool through a one-shot placement removes the crop box.
    void leavingCropRemovesBox()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        doc->setReaderType(WSSignType::EditCrop);
        QCOMPARE(doc->addCropData(0, QSize(595, 842), QPointF(10, 10), QPointF(100, 100)), 1);
        QCOMPARE(items(doc.get(), 0).size(), 1);
        // A note on page 1 while the crop tool is active must clear the crop box from page 0.
        QCOMPARE(doc->addAnnotData(1, QSize(300, 400), QPointF(50, 50)), 1);
        QVERIFY(items(doc.get(), 0).isEmpty());
        QCOMPARE(doc->getReaderType(), WSSignType::Normal);
        QVERIFY(items(doc.get(), 1).first()->getIsSelect());
    }

    void highlights()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        doc->setReaderType(WSSignType::AnnotHighLight);
        doc->setFillColor("#FFFF00");
        doc->setAnnotHighlightAlpha(0.4f);
        // The character rect and the selection rect are the same.
        auto sel = [](QChar c, const QRectF& r) {
            SelectedChar s;
            s.ch = TextChar(c.unicode(), r);
            s.rect = r;
            return s;
        };
        // a and b touch on one line; c sits on the next line.
        const QList<SelectedChar> word { sel('a', QRectF(10, 100, 8, 12)), sel('b', QRectF(18, 100, 8, 12)),
                                         sel('c', QRectF(10, 120, 8, 12)) };

        QSignalSpy selectSpy(doc.get(), &WSDocument::selectSignDataChanged);
        // An empty selection adds nothing and emits no selection signal, as the count of 1 below
        // shows.
        doc->addHighlightData(0, {});
        QVERIFY(items(doc.get(), 0).isEmpty());

        doc->addHighlightData(0, word);
        QCOMPARE(items(doc.get(), 0).size(), 1);
        WSSignData* h = items(doc.get(), 0).first();
        QCOMPARE(int(h->getSignType()), int(WSSignType::AnnotHighlightData));
        // a and b merge into one rect 16 wide; c stays separate.
        QCOMPARE(h->getHighlightRects(), QVariantList({ QRectF(10, 100, 16, 12), QRectF(10, 120, 8, 12) }));
        // The geometry lives in the highlight rects, and rectInPDF stays empty.
        QCOMPARE(h->getRectInPDF(), QRectF());
        QCOMPARE(h->getFillColor(), QString("#FFFF00"));
        QCOMPARE(h->getAlpha(), 0.4f);
        QVERIFY(!WSDocument::newAnnotationAuthor().isEmpty());
        QCOMPARE(h->getAuthor(), WSDocument::newAnnotationAuthor());
        QVERIFY(h->getTmpAnnotNum() > 0);
        QCOMPARE(selectSpy.size(), 1);
        // The tool stays in highlight mode for further selections.
        QCOMPARE(doc->getReaderType(), WSSignType::AnnotHighLight);

        // One more character: a second highlight.
        QList<SelectedChar> longer = word;
        longer.append(sel('d', QRectF(18, 120, 8, 12)));
        // Four characters do not match the earlier three, so a second highlight is made.
        doc->addHighlightData(0, longer);
        QCOMPARE(items(doc.get(), 0).size(), 2);

        // The same words again (within 1.5 points): the first highlight goes, none is made.
        QList<SelectedChar> again = word;
        // A 1-point shift is within the tolerance, so this matches the first highlight and removes
        // it; the count of 2 comes from the previous add, since the removal emits no selection.
        again[0].rect.translate(1, -1);
        doc->addHighlightData(0, again);
        QCOMPARE(items(doc.get(), 0).size(), 1);
        QCOMPARE(items(doc.get(), 0).first()->getHighlightRects().size(), 2);
        QCOMPARE(selectSpy.size(), 2);

        // A highlight of the file is only marked, so the save can delete it there.
        WSSignData* fromFile = items(doc.get(), 0).first();
        // A nonzero annotation number makes this item count as one from the file.
        fromFile->setAnnotNum(42);
        doc->addHighlightData(0, longer);
        // It stays listed, only flagged for deletion.
        QCOMPARE(items(doc.get(), 0).size(), 1);
        QVERIFY(fromFile->getHasDelete());
        // A marked highlight no longer counts: the same words make a new one.
        doc->addHighlightData(0, longer);
        QCOMPARE(items(doc.get(), 0).size(), 2);
    }

    // A highlight made before any colour was picked is written in the highlighter's yellow.
    void highlightWithoutPickedColour()
    {
        WSDocumentHost* appHost = WSDocumentHost::instance();
        WSDocumentHost::setInstance(nullptr); // the document layer's own host: no sign-in
        const auto restore = qScopeGuard([appHost] { WSDocumentHost::setInstance(appHost); });
        const QString path = dir.filePath("highlight-default.pdf");
        QFile::remove(path);
        QVERIFY(QFile::copy(pdfPath, path));
        WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
        QVERIFY(doc.openDocument(QUrl::fromLocalFile(path), QString()) > 0);
        // A fresh document has no fill colour picked.
        QCOMPARE(doc.getFillColor(), QString());
        doc.setReaderType(WSSignType::AnnotHighLight);
        SelectedChar c;
        c.rect = QRectF(100, 100, 40, 12);
        c.ch = TextChar(QChar('x').unicode(), c.rect);
        doc.addHighlightData(0, { c });
        QCOMPARE(items(&doc, 0).size(), 1);
        QCOMPARE(items(&doc, 0).first()->getFillColor(), QString("#FFD100"));
        QCOMPARE(doc.saveDocument(), 0);

        QString out;
        // Each object is printed on one line; the loop keeps the /C match of the last highlight
        // line.
        QCOMPARE(folidex::test::run("mutool", { "show", path, "grep" }, &out), 0);
        const QRegularExpression colour(QStringLiteral("/C\\[([-0-9. ]+)\\]"));
        QRegularExpressionMatch m;
        for (const QString& line : out.split('\n')) {
            if (line.contains(QLatin1String("/Subtype/Highlight")))
                m = colour.match(line);
        }
        QVERIFY2(m.hasMatch(), qPrintable(out));
        const QStringList rgb = m.captured(1).split(' ', Qt::SkipEmptyParts);
        QCOMPARE(rgb.size(), 3);
        // The saved components 1, 209/255 and 0 are #FFD100 written as fractions of 255.
        QVERIFY(qAbs(rgb[0].toDouble() - 1.0) < 0.01);
        QVERIFY(qAbs(rgb[1].toDouble() - 209 / 255.0) < 0.01);
        QVERIFY(qAbs(rgb[2].toDouble()) < 0.01);
    }

    void arrowBoxInvokable()
    {
        auto doc = openDoc();
        QVERIFY(doc);
        // At thickness 2 the box reaches 2 past each end and 9 on each side: the arrow box before
        // lineBox adds its margin m.
        QVERIFY(near(doc->calculateArrowBoundingRect(QPointF(0, 0), QPointF(100, 0), 2), QRectF(-2, -9, 104, 18)));
    }
};

FOLIDEX_TEST_MAIN(TestDocumentAdd)
#include "tst_document_add.moc"
