// The home page's rows: order, the starred filter, selection and stars, with thousands of records.
#include "TestSupport.h"
#include "WSDatabaseManager.h"
#include "WSFileStorageManager.h"
#include "WSRecentFilesModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

class TestRecentFilesModel : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    static QString url(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

    // Records written straight into the store: file i opened i minutes after a fixed time, every
    // seventh one starred; only the first `existing` files are on disk.
    void fill(int count, int existing)
    {
        WSDatabaseManager* db = WSDatabaseManager::instance();
        QVERIFY(db->executeQuery(QStringLiteral("DELETE FROM files")));
        QVERIFY(db->executeQuery(QStringLiteral("BEGIN")));
        const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1.pdf").arg(i));
            if (i < existing && !QFile::exists(path))
                QVERIFY(folidex::test::writePdf(path, 1));
            QVERIFY(db->executeQuery(
                QStringLiteral("INSERT INTO files (filePath, openPwd, editPwd, starred, openTime) VALUES (?, '', '', ?, ?)"),
                { url(path), i % 7 == 0, base.addSecs(60 * i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) }));
        }
        QVERIFY(db->executeQuery(QStringLiteral("COMMIT")));
    }

private slots:
    void initTestCase() { WSFileStorageManager::instance(); }

    void manyRecords()
    {
        fill(5000, 20);
        WSRecentFilesModel model;
        QSignalSpy countSpy(&model, &WSRecentFilesModel::countChanged);
        model.reload();
        QCOMPARE(model.count(), 5000);
        QCOMPARE(countSpy.count(), 1);
        // Most recent first.
        QCOMPARE(model.get(0).value("fileName").toString(), QStringLiteral("f4999.pdf"));
        QCOMPARE(model.get(4999).value("fileName").toString(), QStringLiteral("f0.pdf"));
        QCOMPARE(model.get(4999).value("exists").toBool(), true);
        QVERIFY(model.get(4999).value("size").toLongLong() > 0);
        QCOMPARE(model.get(0).value("exists").toBool(), false);
        QCOMPARE(model.get(0).value("size").toLongLong(), 0);
        QVERIFY(!model.allSelected());

        model.selectAll(true);
        QVERIFY(model.allSelected());
        QCOMPARE(model.selectedIndices().size(), 5000);
        QCOMPARE(model.selectedFilePaths().size(), 5000);
        model.toggleSelected(10);
        QVERIFY(!model.allSelected());
        QCOMPARE(model.selectedCount(), 4999);
        model.selectOnly(10);
        QCOMPARE(model.selectedIndices(), QVariantList { 10 });
        QCOMPARE(model.selectedFilePaths(), QStringList { url(dir.filePath(QStringLiteral("f4989.pdf"))) });

        // The selection does not survive a reload.
        model.reload();
        QCOMPARE(model.selectedCount(), 0);

        model.setStarredOnly(true);
        model.reload();
        QCOMPARE(model.count(), 715); // 0, 7, ..., 4998
        QCOMPARE(model.get(0).value("fileName").toString(), QStringLiteral("f4998.pdf"));
    }

    // A star flipped on the starred-only list takes its row away at once; on the full list the
    // row stays with its new flag. Both reach the store.
    void starring()
    {
        fill(30, 30);
        WSRecentFilesModel all;
        all.reload();
        WSRecentFilesModel starred;
        starred.setStarredOnly(true);
        starred.reload();
        QCOMPARE(starred.count(), 5); // 28, 21, 14, 7, 0

        QVERIFY(all.setStarred(0, true)); // f29
        QCOMPARE(all.get(0).value("starred").toBool(), true);
        QCOMPARE(all.count(), 30);
        QVERIFY(WSFileStorageManager::instance()->fileIsStarred(url(dir.filePath(QStringLiteral("f29.pdf")))));

        starred.selectOnly(1);
        QSignalSpy selection(&starred, &WSRecentFilesModel::selectionChanged);
        QVERIFY(starred.setStarred(1, false)); // f21
        QCOMPARE(starred.count(), 4);
        QCOMPARE(starred.selectedCount(), 0);
        QVERIFY(selection.count() >= 1);
        QVERIFY(!WSFileStorageManager::instance()->fileIsStarred(url(dir.filePath(QStringLiteral("f21.pdf")))));

        // Out of range: nothing.
        QVERIFY(!all.setStarred(30, true));
        QVERIFY(!all.setStarred(-1, true));
        QCOMPARE(all.get(99).size(), 0);
    }

    void emptyList()
    {
        QVERIFY(WSDatabaseManager::instance()->executeQuery(QStringLiteral("DELETE FROM files")));
        WSRecentFilesModel model;
        model.reload();
        QCOMPARE(model.count(), 0);
        QVERIFY(model.allSelected());
        QVERIFY(model.selectedIndices().isEmpty());
    }

    // Removing the selected records leaves the files; a gone file's folder is not opened.
    void removingAndFolders()
    {
        fill(5, 3);
        // Newest first: f4 and f3 are gone.
        QFile::remove(dir.filePath(QStringLiteral("f4.pdf")));
        QFile::remove(dir.filePath(QStringLiteral("f3.pdf")));
        WSRecentFilesModel model;
        model.reload();
        QVERIFY(!model.removeSelectedRecords());
        QVERIFY(!model.showFolder(0));
        QVERIFY(!model.showFolder(99));
        model.selectOnly(0);
        model.setSelected(2, true);
        QVERIFY(model.removeSelectedRecords());
        model.reload();
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.get(0).value("fileName").toString(), QStringLiteral("f3.pdf"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("f2.pdf"))));
        QCOMPARE(WSRecentFilesModel::thumbnailSource(QStringLiteral("abc"), 52, 1702000000123.0),
                 QStringLiteral("image://pdfthumb/abc?width=52&height=52&v=1702000000123"));
    }
};

FOLIDEX_TEST_MAIN(TestRecentFilesModel)
#include "tst_recent_files_model.moc"
