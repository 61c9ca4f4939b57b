// The form-field record: defaults, change signals only on real changes, and the view rectangle.
#include "TestSupport.h"
#include "WSFormModel.h"

#include <QMetaProperty>

class TestFormModel : public QObject
{
    Q_OBJECT

private slots:
    // A fresh model has a page size and parent size of (-1, -1), not an empty size, and no focus,
    // alert, preview or edit flags set.
    void defaults()
    {
        WSFormModel m;
        QCOMPARE(m.type(), 0);
        QVERIFY(m.rectInPDF().isNull());
        QCOMPARE(m.textColor(), QColor(Qt::black));
        QCOMPARE(m.fillColor(), QColor(Qt::transparent));
        QCOMPARE(m.fontSizeInPDF(), 12.0);
        QCOMPARE(m.fontSize(), 12.0);
        QCOMPARE(m.borderWidth(), 1.0);
        QCOMPARE(m.pageSize(), QSizeF(-1, -1));
        QCOMPARE(m.fatherSize(), QSize(-1, -1));
        QVERIFY(m.img().isNull());
        QVERIFY(m.opts().isEmpty());
        QVERIFY(!m.isOnFocus() && !m.redAlert() && !m.preViewMode() && !m.hasEdit());
    }

    // Every property: a new value emits its signal once, the same value again emits nothing.
    void everyPropertyNotifiesOnlyOnChange_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("equal"); // compares equal to value, possibly another instance
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QList<QPair<const char*, QVariant>> rows = {
            { "type", 6 }, { "page", 3 }, { "objNum", 12 }, { "rectInPDF", QRectF(100, 200, 50, 20) }, { "fieldName", "name" }, { "isSelect", 1 }, { "value", "v" }, { "multiLine", 1 }, { "subType", 2 }, { "multiSelect", 1 }, { "selOpt", 2 }, { "isSign", 1 }, { "haveImg", 1 }, { "numOpts", 3 }, { "maxLen", 8 }, { "txFormat", "yyyy" }, { "opts", QStringList { "a", "b" } }, { "selOpts", QStringList { "b" } }, { "textColor", QColor(Qt::red) }, { "fillColor", QColor(Qt::blue) }, { "fontSizeInPDF", 9.5 }, { "borderWidth", 2.0 }, { "borderColor", QColor(Qt::green) }, { "borderType", 1 }, { "pageSize", QSizeF(500, 800) }, { "fatherSize", QSize(1000, 1600) }, { "isOnFocus", true }, { "redAlert", true }, { "preViewMode", true }, { "fontSize", 14.0 }, { "objId", "12 0 R" }, { "img", img }, { "hasEdit", true }, { "imgPath", "/tmp/sign.png" }
        };
        for (const auto& r : rows) {
            // Each row's second value compares equal to the first but may be a separate instance,
            // so the test checks that setters compare by value rather than by identity.
            QVariant equal = r.second;
            if (equal.typeId() == QMetaType::QStringList)
                equal = QStringList(r.second.toStringList()); // another list, equal element by element
            if (equal.typeId() == QMetaType::QImage)
                equal = img.copy();
            if (equal.typeId() == QMetaType::QRectF)
                equal = QRectF(100, 200, 50.000000000001, 20);
            QTest::newRow(r.first) << QString(r.first) << r.second << equal;
        }
    }
    void everyPropertyNotifiesOnlyOnChange()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QVariant, equal);
        WSFormModel m;
        const QMetaObject* mo = m.metaObject();
        // An unknown name makes indexOfProperty return -1 and gives an invalid property, which the
        // next check reports instead of crashing.
        const QMetaProperty p = mo->property(mo->indexOfProperty(name.toLatin1().constData()));
        QVERIFY(p.isValid() && p.hasNotifySignal());
        // Every property must notify through a signal named after it plus "Changed", so the spy
        // below listens to the right signal.
        QCOMPARE(QString(p.notifySignal().name()), name + "Changed");
        QSignalSpy spy(&m, p.notifySignal());
        QVERIFY(p.write(&m, value));
        QCOMPARE(spy.count(), 1);
        // Reading the value back shows it was stored, not only signalled.
        QCOMPARE(p.read(&m), value);
        QVERIFY(p.write(&m, equal));
        // The count stays at 1 because writing an equal value must emit nothing.
        QCOMPARE(spy.count(), 1);
    }

    void rectInView()
    {
        WSFormModel m;
        m.setRectInPDF(QRectF(100, 200, 50, 20));
        // Without a page size the view rectangle comes out with a negative width.
        QVERIFY(m.getRectInView(QSizeF(1000, 1600)).width() < 0); // no page size yet
        m.setPageSize(QSizeF(500, 800));
        // The view of 1000 x 1600 is twice the page of 500 x 800, so every coordinate doubles:
        // (100, 200, 50, 20) becomes (200, 400, 100, 40).
        QCOMPARE(m.getRectInView(QSizeF(1000, 1600)), QRectF(200, 400, 100, 40));
    }
};

FOLIDEX_TEST_MAIN(TestFormModel)
#include "tst_form_model.moc"
