// The outline of a document as a tree model.
#include "TestSupport.h"
#include "WSDocument.h"
#include "WSMupdfManager.h"
#include "ZIDedOutlineModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

using folidex::test::OutlineEntry;

// QtTest case for the outline tree model: each slot writes a PDF with a chosen outline into a
// temporary folder, opens it through the shared manager, checks the model, then closes the
// document by the same file URL.
class TestOutlineModel : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Writes a PDF with the given page count and outline, then opens it; returns null if writing
    // fails, the manager gives no document, or openDocument returns zero or less, so callers check
    // with QVERIFY before use.
    WSDocument* open(const QString& name, int pages, const QList<OutlineEntry>& outline)
    {
        const QString path = dir.filePath(name);
        if (!folidex::test::writePdf(path, pages, {}, outline))
            return nullptr;
        const QUrl url = QUrl::fromLocalFile(path);
        WSDocument* doc = WSMupdfManager::instance()->addDocument(url);
        // An empty string is passed as the second argument to openDocument.
        if (!doc || doc->openDocument(url, QString()) <= 0)
            return nullptr;
        return doc;
    }

private slots:
    void rolesAndTree()
    {
        // Two top-level entries; the first has three children, the second of which has one child
        // of its own, and its last child has page -1, which the model must report as having no
        // page.
        WSDocument* doc = open("nested.pdf", 4,
                               { OutlineEntry { "<b>一</b>", 0, { OutlineEntry { "1.1", 1, {} }, OutlineEntry { "1.2", 2, { OutlineEntry { "1.2.1", 3, {} } } }, OutlineEntry { "无页", -1, {} } } },
                                 OutlineEntry { "二", 3, {} } });
        QVERIFY(doc);
        ZIDedOutlineModel* model = doc->outlineModel();
        QVERIFY(model);
        QCOMPARE(doc->outlineModel(), model); // built once, then kept
        QCOMPARE(static_cast<QObject*>(model)->parent(), static_cast<QObject*>(doc));
        // The tester checks the model's structural consistency for as long as it lives and reports
        // failures through QtTest.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        const QHash<int, QByteArray> roles = model->roleNames();
        // Role numbers are fixed, because the checks below read data by number rather than by
        // name.
        const QList<QPair<int, QByteArray>> expected = { { 257, "title" }, { 258, "uri" }, { 259, "page" }, { 260, "x" }, { 261, "y" }, { 262, "isOpen" }, { 263, "hasChildren" }, { 264, "depth" } };
        for (const auto& [number, name] : expected)
            QCOMPARE(roles.value(number), name);

        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->columnCount(), 1);
        const QModelIndex first = model->index(0, 0);
        QCOMPARE(first.data(257).toString(), QStringLiteral("<b>一</b>"));
        QCOMPARE(first.data(259).toInt(), 0);
        QCOMPARE(first.data(263).toBool(), true);
        QCOMPARE(first.data(264).toInt(), 0);
        QCOMPARE(int(model->flags(first)), 33);
        QCOMPARE(int(model->flags(QModelIndex())), 0);
        QCOMPARE(model->rowCount(first), 3);

        // Row 1 under the first entry is "1.2", whose only child "1.2.1" sits at depth 2 with no
        // children.
        const QModelIndex nested = model->index(1, 0, first);
        const QModelIndex leaf = model->index(0, 0, nested);
        QCOMPARE(leaf.data(257).toString(), QStringLiteral("1.2.1"));
        QCOMPARE(leaf.data(259).toInt(), 3);
        QCOMPARE(leaf.data(264).toInt(), 2);
        QCOMPARE(leaf.data(263).toBool(), false);
        QCOMPARE(leaf.parent(), nested);
        QCOMPARE(nested.parent(), first);
        QCOMPARE(nested.row(), 1);
        QVERIFY(!first.parent().isValid());

        // An entry without a destination has no page.
        QCOMPARE(model->index(2, 0, first).data(259).toInt(), -1);

        // Out-of-range and unknown roles.
        QVERIFY(!model->index(3, 0, first).isValid());
        QVERIFY(!model->index(0, 1).isValid());
        QVERIFY(!leaf.data(Qt::UserRole + 100).isValid());
        QVERIFY(!model->data(QModelIndex(), 257).isValid());
        QVERIFY(!model->hasChildren(leaf));
        QVERIFY(model->hasChildren(first));

        // Replacing the data resets the model.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        // Replacing the data with an empty list must emit exactly one modelReset and leave no
        // rows.
        model->setOutlineData({});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model->rowCount(), 0);
        // Closes the document through the manager by the same file URL it was opened with.
        WSMupdfManager::instance()->closeDocument(QUrl::fromLocalFile(dir.filePath("nested.pdf")));
    }

    void noOutline()
    {
        WSDocument* doc = open("plain.pdf", 2, {});
        QVERIFY(doc);
        ZIDedOutlineModel* model = doc->outlineModel();
        // The tester is attached before any checks, so an empty model is validated too.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(!model->hasChildren(QModelIndex()));
        WSMupdfManager::instance()->closeDocument(QUrl::fromLocalFile(dir.filePath("plain.pdf")));
    }

    void deepOutline()
    {
        // A deep chain of nested entries is built without recursion and walks back up intact.
        const int depth = 300;
        // Builds the chain from the innermost entry outward by copying the previous root into a
        // new parent 299 times, giving 300 levels.
        OutlineEntry root { "0", 0, {} };
        for (int i = depth - 1; i >= 1; --i)
            root = OutlineEntry { QString::number(i), 0, { root } };
        // root now is "1" -> ... -> "299" -> "0"; the exact titles do not matter, the depth does.
        WSDocument* doc = open("deep.pdf", 1, { root });
        QVERIFY(doc);
        ZIDedOutlineModel* model = doc->outlineModel();
        QModelIndex index = model->index(0, 0);
        int levels = 1;
        // Descends through the first child at each level; levels already counts the top entry, so
        // a full chain gives 300.
        while (model->rowCount(index) > 0) {
            index = model->index(0, 0, index);
            ++levels;
        }
        QCOMPARE(levels, depth);
        // The depth role (264) counts from zero at the top level, so the deepest entry reports
        // 299.
        QCOMPARE(index.data(264).toInt(), depth - 1);
        int up = 0;
        // Walking back up must take 299 steps to reach the top level, which proves every parent
        // link.
        while (index.parent().isValid()) {
            index = index.parent();
            ++up;
        }
        QCOMPARE(up, depth - 1);
        // The tester is attached only after the walk, so it validates the fully built deep tree.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        WSMupdfManager::instance()->closeDocument(QUrl::fromLocalFile(dir.filePath("deep.pdf")));
    }

    // Every destination form gives its page and a point on it (page points from the top-left
    // corner); what a form leaves out is the page's edge, never NaN, which would leave the view
    // where it was while the current page moved.
    void everyTargetForm()
    {
        // Each row pairs a destination form with the page and point the model must report; y is
        // measured down from the top, so /XYZ 30 500 on the 792-high page these numbers imply
        // gives 792 - 500 = 292, /FitR's top edge 400 gives 392, and "beyond" is held to x 612 and
        // y 0.
        const struct
        {
            const char* title;
            int page;
            QByteArray view;
            QByteArray name;
            float x, y;
        } forms[] = {
            { "xyz", 1, "/XYZ 30 500 0", {}, 30, 292 },
            { "xyz-null", 2, "/XYZ null null 0", {}, 0, 0 },
            { "fit", 3, "/Fit", {}, 0, 0 },
            { "fitb", 1, "/FitB", {}, 0, 0 },
            { "fith", 2, "/FitH 500", {}, 0, 292 },
            { "fith-null", 3, "/FitH null", {}, 0, 0 },
            { "fitr", 1, "/FitR 10 20 300 400", {}, 10, 392 },
            { "beyond", 2, "/XYZ 9000 9000 0", {}, 612, 0 },
            { "named", 3, "/Fit", "chapter3", 0, 0 },
        };
        QList<OutlineEntry> entries;
        for (const auto& f : forms) {
            OutlineEntry e { QString::fromLatin1(f.title), f.page, {} };
            // The raw destination view and the name are set on each entry after construction and
            // handed to the PDF writer as given.
            e.view = f.view;
            e.name = f.name;
            entries.append(e);
        }
        WSDocument* doc = open("targets.pdf", 4, entries);
        QVERIFY(doc);
        ZIDedOutlineModel* model = doc->outlineModel();
        // Rows keep the order of the table, so row i is checked against forms[i].
        QCOMPARE(model->rowCount(), int(std::size(forms)));
        for (int row = 0; row < model->rowCount(); ++row) {
            const auto& f = forms[row];
            const QModelIndex index = model->index(row, 0);
            QCOMPARE(index.data(257).toString(), QString::fromLatin1(f.title));
            QVERIFY2(index.data(259).toInt() == f.page, f.title);
            const float x = index.data(260).toFloat(), y = index.data(261).toFloat();
            // Coordinates come back as floats, so they are compared within 0.01.
            QVERIFY2(qAbs(x - f.x) < 0.01f, qPrintable(QStringLiteral("%1: x %2").arg(f.title).arg(x)));
            QVERIFY2(qAbs(y - f.y) < 0.01f, qPrintable(QStringLiteral("%1: y %2").arg(f.title).arg(y)));
        }
        WSMupdfManager::instance()->closeDocument(QUrl::fromLocalFile(dir.filePath("targets.pdf")));
    }
};

FOLIDEX_TEST_MAIN(TestOutlineModel)
#include "tst_outline_model.moc"
