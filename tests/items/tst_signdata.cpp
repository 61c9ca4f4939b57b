// The on-page item record: change notification, the edit mark, geometry comparison and the
// per-line layout of text items.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "WSSignData.h"

#include <QJSEngine>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <memory>

class TestSignData : public QObject
{
    Q_OBJECT

    static QSignalSpy* spyFor(QObject* o, const char* property)
    {
        const QMetaObject* mo = o->metaObject();
        const QMetaProperty p = mo->property(mo->indexOfProperty(property));
        return new QSignalSpy(o, p.notifySignal());
    }

private slots:
    void recordsMadeForScriptsAreCollected()
    {
        // Records a view declares and drops are collected; a record the store took is not, and
        // one asked of the document stays with the document.
        QQmlEngine engine;
        qmlRegisterType<WSSignData>("ZIDed", 1, 0, "WSSignData");
        WSDocument doc(WSMupdfManager::instance()->baseContext(), nullptr);
        // The document lives on the stack, so its script wrapper is marked C++-owned; otherwise a
        // collection pass could delete an object that the stack will destroy again.
        QQmlEngine::setObjectOwnership(&doc, QQmlEngine::CppOwnership);
        engine.globalObject().setProperty("doc", engine.newQObject(&doc));
        // This record is made by the document but never inserted anywhere; the checks at the end
        // expect it to survive collection because its parent is the document.
        QPointer<QObject> dropped = engine.evaluate("doc.createSignData()").toQObject();
        // The record is created and handed to page 0 within one script call, so the store already
        // holds it when the script returns.
        QPointer<QObject> kept = engine.evaluate("(function() { var r = doc.createSignData(); doc.insertSignData(0, r); return r; })()").toQObject();
        QQmlComponent c(&engine);
        // The component is exposed to script at the next call, so it is also marked C++-owned to
        // keep the collector away from a stack object.
        QQmlEngine::setObjectOwnership(&c, QQmlEngine::CppOwnership);
        c.setData("import ZIDed\nWSSignData { }", QUrl());
        QPointer<QObject> declared;
        {
            // The only script reference to the declared record lives in this block; once the block
            // ends nothing in script refers to it, so it can be collected, and the QPointer turns
            // null when it is deleted.
            QJSValue made = engine.evaluate("(function(c) { return c.createObject(null); })").call({ engine.newQObject(&c) });
            declared = made.toQObject();
        }
        QVERIFY(dropped && kept && declared);
        // Each retry runs a collection and then delivers deferred deletions, because collected
        // objects are deleted through deferred delete events; the comma expression yields
        // !declared, and retries go on for up to 2000 ms.
        QTRY_VERIFY_WITH_TIMEOUT((engine.collectGarbage(), QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete),
                                  !declared),
                                 2000);
        QVERIFY(kept);
        QVERIFY(dropped);
        // The store's record is out of the collector's reach for good, not only for this pass.
        QCOMPARE(QQmlEngine::objectOwnership(kept), QQmlEngine::CppOwnership);
        // The dropped record survives only through its parent, the document that created it.
        QCOMPARE(dropped->parent(), &doc);
        // Page 0 holds exactly one record, the one inserted by the script.
        QCOMPARE(doc.getSignDataWithPage(0).size(), 1);
    }

    void defaults()
    {
        WSSignData d;
        QCOMPARE(int(d.getSignType()), 0);
        QCOMPARE(d.getPageSize(), QSizeF(-1, -1));
        QCOMPARE(d.getPageNumber(), -1);
        QCOMPARE(d.getWhScale(), 1.0f);
        QCOMPARE(d.getAlpha(), 0.0f);
        QCOMPARE(d.getRectInPDF(), QRectF(0, 0, 0, 0));
        QVERIFY(!d.getHasEdit());
        // Only the properties WSSignData declares itself are counted, since the offset excludes
        // those inherited from QObject; adding or removing a property means updating this count.
        QCOMPARE(d.metaObject()->propertyCount() - d.metaObject()->propertyOffset(), 36);
    }

    // Every property: a new value is stored and announced once, the same value again is silent,
    // and only the properties that describe the annotation itself raise the edit mark.
    void propertyNotifies_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("raisesEdit");
        // The single element is itself a list of two points, so drawPaths is given a nested list.
        const QVariantList path { QVariant(QVariantList { QPointF(0.1, 0.2), QPointF(0.3, 0.4) }) };
        QTest::newRow("signType") << "signType" << QVariant::fromValue(WSSignType::AnnotRectData) << false;
        QTest::newRow("rectInPDF") << "rectInPDF" << QVariant(QRectF(1, 2, 3, 4)) << true;
        QTest::newRow("pageSize") << "pageSize" << QVariant(QSizeF(595, 842)) << false;
        QTest::newRow("pageNumber") << "pageNumber" << QVariant(3) << false;
        QTest::newRow("text") << "text" << QVariant(QStringLiteral("你好")) << false;
        QTest::newRow("fontSizeInPDF") << "fontSizeInPDF" << QVariant(12.5f) << false;
        QTest::newRow("isNew") << "isNew" << QVariant(true) << false;
        QTest::newRow("isSelect") << "isSelect" << QVariant(true) << false;
        QTest::newRow("textColor") << "textColor" << QVariant(QStringLiteral("#FF0000")) << true;
        QTest::newRow("customFontPath") << "customFontPath" << QVariant(QStringLiteral("/f.ttf")) << false;
        // The '#' sits in a local path, where fromLocalFile keeps it as part of the path rather
        // than a fragment, so the round trip must keep it.
        QTest::newRow("picUrl") << "picUrl" << QVariant(QUrl::fromLocalFile(QStringLiteral("/a#b.png"))) << false;
        QTest::newRow("whScale") << "whScale" << QVariant(1.5f) << false;
        QTest::newRow("fillColor") << "fillColor" << QVariant(QStringLiteral("#00FF00")) << true;
        QTest::newRow("borderColor") << "borderColor" << QVariant(QStringLiteral("#0000FF")) << true;
        QTest::newRow("alpha") << "alpha" << QVariant(0.5f) << true;
        QTest::newRow("thickness") << "thickness" << QVariant(3) << true;
        QTest::newRow("annotNum") << "annotNum" << QVariant(42) << false;
        // 1700000000123 is above 2147483647, so this row needs a 64-bit integer to round-trip.
        QTest::newRow("tmpAnnotNum") << "tmpAnnotNum" << QVariant(qlonglong(1700000000123LL)) << false;
        QTest::newRow("hasDelete") << "hasDelete" << QVariant(true) << true;
        QTest::newRow("author") << "author" << QVariant(QStringLiteral("张三")) << true;
        QTest::newRow("content") << "content" << QVariant(QStringLiteral("正文")) << true;
        QTest::newRow("fontName") << "fontName" << QVariant(QStringLiteral("STSong")) << true;
        QTest::newRow("align") << "align" << QVariant(2) << true;
        QTest::newRow("startP") << "startP" << QVariant(QPointF(1, 2)) << true;
        QTest::newRow("endP") << "endP" << QVariant(QPointF(3, 4)) << true;
        QTest::newRow("editTime") << "editTime" << QVariant(QStringLiteral("2024-01-02 03:04")) << false;
        QTest::newRow("drawPaths") << "drawPaths" << QVariant(path) << true;
        QTest::newRow("bold") << "bold" << QVariant(true) << true;
        QTest::newRow("italic") << "italic" << QVariant(true) << true;
        QTest::newRow("underline") << "underline" << QVariant(true) << true;
        QTest::newRow("degree") << "degree" << QVariant(30) << true;
        QTest::newRow("lineType") << "lineType" << QVariant(1) << true;
        QTest::newRow("highlightRects") << "highlightRects" << QVariant(QVariantList { QRectF(1, 1, 5, 5) }) << false;
        QTest::newRow("isMultiline") << "isMultiline" << QVariant(true) << false;
        QTest::newRow("styleName") << "styleName" << QVariant(QStringLiteral("Bold")) << false;
    }

    void propertyNotifies()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(bool, raisesEdit);
        WSSignData d;
        const QByteArray name = property.toLatin1();
        // The spy follows whichever notify signal the named property declares; an unknown name
        // would give an invalid spy, which the check below catches.
        std::unique_ptr<QSignalSpy> spy(spyFor(&d, name.constData()));
        QSignalSpy editSpy(&d, &WSSignData::hasEditChanged);
        QVERIFY(spy->isValid());

        // setProperty returns true only when the property exists, is writable and accepts the
        // value.
        QVERIFY(d.setProperty(name.constData(), value));
        QCOMPARE(spy->count(), 1);
        QCOMPARE(d.property(name.constData()), value);
        // Properties that are not marked in the data must leave the edit mark false after a real
        // change.
        QCOMPARE(d.getHasEdit(), raisesEdit);

        // The mark is cleared before the spies are reset, so any signal from clearing it is not
        // counted.
        d.setHasEdit(false);
        spy->clear();
        editSpy.clear();
        // Setting the same value again must emit neither the property's own signal nor
        // hasEditChanged.
        QVERIFY(d.setProperty(name.constData(), value));
        QCOMPARE(spy->count(), 0);
        QCOMPARE(editSpy.count(), 0);
        QVERIFY(!d.getHasEdit());
    }

    // Geometry differing only by rounding noise is no change; the scalar floats compare exactly.
    void comparisonRules()
    {
        WSSignData d;
        // The zero height matters: the next set moves it by 1e-13 from zero, so the tolerance must
        // also work in absolute terms near zero, not only relative to the value.
        d.setRectInPDF(QRectF(100.5, 200.25, 50, 0));
        d.setStartP(QPointF(0, 10));
        d.setHasEdit(false);
        QSignalSpy rectSpy(&d, &WSSignData::rectInPDFChanged);
        QSignalSpy pointSpy(&d, &WSSignData::startPChanged);
        d.setRectInPDF(QRectF(100.5 * (1 + 1e-14), 200.25 - 1e-13, 50 + 1e-13, 1e-13));
        d.setStartP(QPointF(1e-13, 10 * (1 + 1e-14)));
        QCOMPARE(rectSpy.count(), 0);
        QCOMPARE(pointSpy.count(), 0);
        QVERIFY(!d.getHasEdit());
        // A 1e-9 change in height is past the tolerance, so the tolerance near zero lies somewhere
        // between 1e-13 and 1e-9.
        d.setRectInPDF(QRectF(100.5, 200.25, 50, 1e-9));
        QCOMPARE(rectSpy.count(), 1);

        QSignalSpy sizeSpy(&d, &WSSignData::fontSizeInPDFChanged);
        QSignalSpy alphaSpy(&d, &WSSignData::alphaChanged);
        d.setFontSizeInPDF(12.0f);
        // nextafter gives the next float above 12, the smallest possible step; it still counts as
        // a change, so the count is 2, one for the move to 12 and one for this single step.
        d.setFontSizeInPDF(std::nextafter(12.0f, 13.0f));
        d.setAlpha(0.5f);
        // Alpha starts at 0, so 0.5 is a change, and the one-step move after it is a second
        // change.
        d.setAlpha(std::nextafter(0.5f, 1.0f));
        QCOMPARE(sizeSpy.count(), 2);
        QCOMPARE(alphaSpy.count(), 2);
    }

    // Values that are not numbers never reach an item's geometry.
    void nonFiniteGeometryIgnored()
    {
        WSSignData d;
        d.setRectInPDF(QRectF(1, 2, 3, 4));
        // Each later set carries a NaN or an infinity and must be rejected whole, so every value
        // keeps its earlier or default state.
        d.setRectInPDF(QRectF(qQNaN(), 2, 3, 4));
        d.setRectInPDF(QRectF(1, 2, qInf(), 4));
        d.setEndP(QPointF(qQNaN(), 0));
        d.setPageSize(QSizeF(qInf(), 1));
        d.setAlpha(qQNaN());
        QCOMPARE(d.getRectInPDF(), QRectF(1, 2, 3, 4));
        QCOMPARE(d.getEndP(), QPointF(0, 0));
        QCOMPARE(d.getPageSize(), QSizeF(-1, -1));
        QCOMPARE(d.getAlpha(), 0.0f);
    }

    // The style flags and the rotation raise the edit mark before their own signal; the other
    // marking setters after it.
    void editMarkOrder_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("editFirst");
        QTest::newRow("bold") << "bold" << QVariant(true) << true;
        QTest::newRow("italic") << "italic" << QVariant(true) << true;
        QTest::newRow("underline") << "underline" << QVariant(true) << true;
        QTest::newRow("degree") << "degree" << QVariant(90) << true;
        QTest::newRow("content") << "content" << QVariant(QStringLiteral("x")) << false;
        QTest::newRow("lineType") << "lineType" << QVariant(1) << false;
        QTest::newRow("rectInPDF") << "rectInPDF" << QVariant(QRectF(0, 0, 1, 1)) << false;
    }

    void editMarkOrder()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(bool, editFirst);
        WSSignData d;
        QStringList order;
        // Every hasEditChanged emission during the set must raise the mark to true; each one is
        // recorded in emission order.
        connect(&d, &WSSignData::hasEditChanged, this, [&](bool v) {
            QVERIFY(v);
            order << QStringLiteral("hasEdit");
        });
        const QMetaObject* mo = d.metaObject();
        const QMetaProperty p = mo->property(mo->indexOfProperty(property.toLatin1().constData()));
        QSignalSpy own(&d, p.notifySignal());
        // The notify signal is only known at run time as a QMetaMethod, so it is connected to
        // noteOwn by looking the slot up by name; both connections are direct, so the list follows
        // emission order.
        connect(&d, p.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("noteOwn()")));
        // m_order points at the local list only while the set runs, so noteOwn records nothing
        // outside this window.
        m_order = &order;
        QVERIFY(d.setProperty(property.toLatin1().constData(), value));
        m_order = nullptr;
        const QStringList expected = editFirst ? QStringList { "hasEdit", "own" } : QStringList { "own", "hasEdit" };
        QCOMPARE(order, expected);
    }

    void resetStyleName()
    {
        WSSignData d;
        QSignalSpy spy(&d, &WSSignData::styleNameChanged);
        // Resetting a name that is already empty must emit nothing.
        d.resetStyleName();
        QCOMPARE(spy.count(), 0);
        d.setStyleName(QStringLiteral("Italic"));
        d.resetStyleName();
        // Two signals: one for setting "Italic" and one for the reset back to empty.
        QCOMPARE(spy.count(), 2);
        QVERIFY(d.getStyleName().isEmpty());
        const QMetaProperty p = d.metaObject()->property(d.metaObject()->indexOfProperty("styleName"));
        QVERIFY(p.isResettable());
    }

    void convertRect()
    {
        WSSignData d;
        // x and width scale by the ratio of target width to source width, and y and height by the
        // ratio of the heights; from 600x800 to 300x400 both ratios are 0.5, so (100,50,200,100)
        // becomes (50,25,100,50).
        QCOMPARE(d.convertRect(QRectF(100, 50, 200, 100), QSizeF(600, 800), QSizeF(300, 400)), QRectF(50, 25, 100, 50));
        // And back again.
        QCOMPARE(d.convertRect(QRectF(50, 25, 100, 50), QSizeF(300, 400), QSizeF(600, 800)), QRectF(100, 50, 200, 100));
        // No proportion without a size: nothing that would turn into NaN.
        const QRectF r = d.convertRect(QRectF(1, 2, 3, 4), QSizeF(0, 0), QSizeF(300, 400));
        // A zero source size gives a null rect instead of dividing by zero.
        QVERIFY(r.isNull());
    }

    // The editor's layout, scaled from view pixels into page points.
    void lineCoordinates()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The editor is 200x100 pixels and the item rect is 100x50 page units, so every layout
        // value in page units is half its pixel value.
        component.setData("import QtQuick\nTextEdit { width: 200; height: 100; font.pixelSize: 20;"
                          " text: \"first\\nsecond\" }",
                          QUrl());
        std::unique_ptr<QObject> edit(component.create());
        QVERIFY2(edit, qPrintable(component.errorString()));
        auto* doc = edit->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(doc);

        WSSignData d;
        d.setRectInPDF(QRectF(10, 10, 100, 50));
        d.setHasEdit(false);
        QSignalSpy anySignal(&d, &WSSignData::hasEditChanged);
        // The editor size passed here must match the view, because the scale is the item rect
        // divided by this size.
        d.updateLineCoordinates(doc, QSizeF(200, 100));
        const QVariantList lines = d.getLineCoordinates();
        QCOMPARE(lines.size(), 2);

        QTextDocument* td = doc->textDocument();
        const QTextLine first = td->firstBlock().layout()->lineAt(0);
        const QTextLine second = td->firstBlock().next().layout()->lineAt(0);
        const QVariantMap m0 = lines[0].toMap();
        const QVariantMap m1 = lines[1].toMap();
        QCOMPARE(m0.value("text").toString(), QStringLiteral("first"));
        QCOMPARE(m1.value("text").toString(), QStringLiteral("second"));
        QCOMPARE(m0.value("y").toDouble(), first.naturalTextRect().y() / 2);
        // Lines are stacked: the second line's y is the first line's y plus its height plus the
        // second line's own offset, all halved, rather than the second block's own position.
        QCOMPARE(m1.value("y").toDouble(), (first.y() + first.height() + second.naturalTextRect().y()) / 2);
        QCOMPARE(m0.value("width").toDouble(), first.naturalTextRect().width() / 2);
        QCOMPARE(m0.value("height").toDouble(), first.naturalTextRect().height() / 2);
        // Descent scales by the item height over the editor height (50 / 100), applied to the
        // default font's descent.
        QCOMPARE(m0.value("descent").toDouble(), 50.0 * QFontMetrics(td->defaultFont()).descent() / 100.0);
        // Laying out the lines must neither emit hasEditChanged nor set the edit mark.
        QCOMPARE(anySignal.count(), 0);
        QVERIFY(!d.getHasEdit());

        // A QTextDocument itself does as well as the editor's handle.
        WSSignData direct;
        direct.setRectInPDF(QRectF(10, 10, 100, 50));
        direct.updateLineCoordinates(td, QSizeF(200, 100));
        QCOMPARE(direct.getLineCoordinates(), lines);

        // An empty editor still has one (empty) line.
        edit->setProperty("text", QString());
        d.updateLineCoordinates(doc, QSizeF(200, 100));
        // After the text is cleared, the layout still yields one line with empty text.
        QCOMPARE(d.getLineCoordinates().size(), 1);
        QCOMPARE(d.getLineCoordinates()[0].toMap().value("text").toString(), QString());

        // Without a usable document or size the layout the item has is kept.
        const QVariantList kept = d.getLineCoordinates();
        // A null document logs this warning and returns without touching the stored lines.
        QTest::ignoreMessage(QtWarningMsg, "Invalid QTextDocument pointer!");
        d.updateLineCoordinates(nullptr, QSizeF(200, 100));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("empty editor size"));
        // A zero editor height is rejected the same way, so the lines taken before both calls
        // remain.
        d.updateLineCoordinates(doc, QSizeF(200, 0));
        QCOMPARE(d.getLineCoordinates(), kept);
    }

public slots:
    void noteOwn()
    {
        // Records that the property's own signal fired, but only while editMarkOrder has pointed
        // m_order at its list.
        if (m_order)
            *m_order << QStringLiteral("own");
    }

private:
    // Null except during the single setProperty call in editMarkOrder.
    QStringList* m_order = nullptr;
};

FOLIDEX_TEST_MAIN(TestSignData)
#include "tst_signdata.moc"
