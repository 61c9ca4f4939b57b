#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "WSCreateFlow.h"
#include "WSFileHelper.h"
#include "WSMergeListModel.h"

#include <QJSEngine>
#include <QStandardItemModel>

using namespace folidex::test;

// The flows that make new documents, driven as the window drives them: the window's side is a
// tab list and the recorded requests; the files written are read back by qpdf and pdftotext.
class TestCreateFlow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pdf, m_locked;

    // A window's tab list, with the rows the merge flow reads.
    struct Window
    {
        QStandardItemModel tabs;
        QStringList opened; // "url|title"
        QStringList closed;
        QVariantList plain;
        QList<int> selected;
        explicit Window(WSCreateFlow& flow)
        {
            tabs.setItemRoleNames({ { Qt::UserRole, "type" }, { Qt::UserRole + 1, "wfilePath" } });
            flow.setTabModel(&tabs);
            QObject::connect(&flow, &WSCreateFlow::mergeTabRequested, &flow, [this](const QString&, const QString& path) {
                auto* item = new QStandardItem;
                item->setData(2, Qt::UserRole);
                item->setData(path, Qt::UserRole + 1);
                tabs.appendRow(item);
            });
            QObject::connect(&flow, &WSCreateFlow::openFileRequested, &flow,
                             [this](const QString& url, const QString&, bool isTemp, const QString& title) {
                                 QVERIFY(isTemp);
                                 opened << url + "|" + title;
                             });
            QObject::connect(&flow, &WSCreateFlow::closeFileRequested, &flow,
                             [this](int row, const QString& url) {
                                 closed << url;
                                 tabs.removeRow(row);
                             });
            QObject::connect(&flow, &WSCreateFlow::openSelectFilesRequested, &flow,
                             [this](const QVariantList& urls) { plain = urls; });
            QObject::connect(&flow, &WSCreateFlow::selectionRequested, &flow, [this](int index) { selected << index; });
        }
    };

    QUrl picture(const QString& name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? QUrl::fromLocalFile(path) : QUrl();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pdf = m_dir.filePath("plain.pdf");
        QVERIFY(writePdf(m_pdf, 2));
        m_locked = m_dir.filePath("locked.pdf");
        QVERIFY(qpdfEncrypt(m_pdf, m_locked, "pw", "owner", 256));
    }

    // The merge page's rows: a removed row moves the selection as the page shows it, a dragged
    // row lands where it is dropped.
    void mergeListRows_data()
    {
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("after");
        QTest::newRow("selected last of three") << 2 << 2 << 3 << 1;
        QTest::newRow("first, the only selection of two") << 0 << 0 << 2 << 0;
        QTest::newRow("after the selection") << 2 << 0 << 3 << 0;
        QTest::newRow("before the selection") << 0 << 2 << 3 << 1;
        QTest::newRow("nothing selected") << 1 << -1 << 3 << -1;
        QTest::newRow("the only row") << 0 << 0 << 1 << -1;
    }
    void mergeListRows()
    {
        QFETCH(int, removed);
        QFETCH(int, selected);
        QFETCH(int, count);
        QFETCH(int, after);
        QCOMPARE(WSMergeListModel::selectionAfterRemoving(removed, selected, count), after);
    }
    void mergeListMove()
    {
        WSMergeListModel model;
        for (const char* name : { "f1", "f2", "f3" })
            model.append({ { "fileName", name }, { "filePath", QString("file:///%1.pdf").arg(name) } });
        model.move(2, 0);
        QCOMPARE(model.filePaths(), QStringList({ "file:///f3.pdf", "file:///f1.pdf", "file:///f2.pdf" }));
        model.move(0, 2);
        QCOMPARE(model.get(2).value("fileName").toString(), QString("f3"));
        model.remove(0);
        QCOMPARE(model.count(), 2);
        QCOMPARE(model.get(0).value("fileName").toString(), QString("f2"));
    }

    void fileKindIgnoresCase()
    {
        QCOMPARE(WSCreateFlow::fileKind("/tmp/PHOTO.JPG"), int(WSFileHelper::Pic));
        QCOMPARE(WSCreateFlow::fileKind("/tmp/a.Pdf"), int(WSFileHelper::Pdf));
        QCOMPARE(WSCreateFlow::fileKind("/tmp/notes.xyz"), int(WSFileHelper::Unsupported));
    }

    // One PDF file opens as it is; one text becomes a temporary "未标题.pdf".
    void singleItems()
    {
        WSCreateFlow flow;
        Window window(flow);
        flow.createSelectFiles({ QUrl::fromLocalFile(m_pdf) });
        QCOMPARE(window.plain, QVariantList({ QUrl::fromLocalFile(m_pdf) }));
        QCOMPARE(window.tabs.rowCount(), 0);

        flow.createSelectFiles({ QString("第一行\nSecond line") });
        QVERIFY(flow.progressShown());
        QCOMPARE(flow.progressTitle(), QString("文件转换中..."));
        QTRY_COMPARE_WITH_TIMEOUT(window.opened.size(), 1, 5000);
        QVERIFY(!flow.progressShown());
        const QStringList parts = window.opened.first().split('|');
        QCOMPARE(parts.at(1), QString("未标题.pdf"));
        QVERIFY(pdfToText(QUrl(parts.at(0)).toLocalFile()).contains("Second line"));
    }

    // Several inputs make the merge tab and fill its list in order; the protected input asks for
    // its password until it is given (an empty one is refused, a wrong one said), once per merge
    // page; the merge closes the tab a second later and opens the result.
    void mergePageWithProtectedInput()
    {
        ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSCreateFlow flow;
        Window window(flow);
        QSignalSpy asked(&flow, &WSCreateFlow::passwordRequested);
        const QUrl pic = picture("a.png", 40, 30);
        flow.createSelectFiles({ pic, QUrl::fromLocalFile(m_pdf), QUrl::fromLocalFile(m_locked) });
        QCOMPARE(window.tabs.rowCount(), 1);
        QCOMPARE(window.selected, QList<int>({ 1 }));
        const QString out = window.tabs.item(0)->data(Qt::UserRole + 1).toString();
        QVERIFY2(QUrl(out).toLocalFile().contains("a的合并文件"), qPrintable(out));
        QTRY_COMPARE_WITH_TIMEOUT(flow.fileMergeModel()->count(), 3, 5000);
        QCOMPARE(flow.fileMergeModel()->get(0).value("fileName").toString(), QString("a"));
        QCOMPARE(flow.fileMergeModel()->get(2).value("fileName").toString(), QString("locked"));
        const QStringList paths = flow.fileMergeModel()->filePaths();
        QVERIFY(paths.at(0) != pic.toString()); // the converted picture

        flow.mergeFile(paths, out);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first().at(1).toString(), QString("locked"));
        const QString locked = asked.first().at(0).toString();
        flow.submitPassword(locked, QString());
        QTRY_COMPARE(asked.size(), 2);
        flow.submitPassword(locked, "wrong");
        QTRY_COMPARE(asked.size(), 3);
        QCOMPARE(prompt.questions, QStringList({ "提示|请输入密码", "提示|密码校验失败" }));
        flow.submitPassword(locked, "pw");
        QVERIFY(flow.progressShown());
        QCOMPARE(flow.progressTitle(), QString("文件合并中..."));
        QTRY_COMPARE_WITH_TIMEOUT(window.closed, QStringList({ out }), 5000);
        QCOMPARE(window.opened.size(), 1);
        QVERIFY(window.opened.first().startsWith(out + "|"));
        QVERIFY(!flow.progressShown());
        QVERIFY(qpdfCheck(QUrl(out).toLocalFile()));
        QVERIFY(pdfToText(QUrl(out).toLocalFile()).contains("Page 2"));
        // The converted picture is gone once merged; the user's files stay.
        QVERIFY(!QFile::exists(QUrl(paths.at(0)).toLocalFile()));
        QVERIFY(QFile::exists(m_locked));

        // The password given stays known for the next merge of the same page.
        const QString second = m_dir.filePath("second.pdf");
        flow.mergeFile({ QUrl::fromLocalFile(m_pdf).toString(), QUrl::fromLocalFile(m_locked).toString() },
                       QUrl::fromLocalFile(second).toString());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(second) && !flow.working(), 5000);
        QCOMPARE(asked.size(), 3);
        WSPrompt::setInstance(nullptr);
    }

    // Cancelling the password question says which flow failed and merges nothing.
    void cancelledPassword_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("message");
        QTest::newRow("merge page") << true << "提示|合并文件失败";
        QTest::newRow("creation") << false << "提示|创建文件失败";
    }
    void cancelledPassword()
    {
        QFETCH(bool, merge);
        QFETCH(QString, message);
        ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSCreateFlow flow;
        Window window(flow);
        QSignalSpy asked(&flow, &WSCreateFlow::passwordRequested);
        const QString out = QUrl::fromLocalFile(m_dir.filePath("never.pdf")).toString();
        if (merge)
            flow.mergeFile({ QUrl::fromLocalFile(m_pdf).toString(), QUrl::fromLocalFile(m_locked).toString() }, out);
        else
            flow.handleSelectFiles({ QUrl::fromLocalFile(m_locked), picture("b.png", 20, 20) }, WSCreateFlow::ConvertAndOpen);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 5000);
        flow.cancelPassword();
        QCOMPARE(prompt.questions, QStringList({ message }));
        QVERIFY(!flow.working());
        QVERIFY(window.opened.isEmpty());
        QVERIFY(!QFile::exists(QUrl(out).toLocalFile()));
        WSPrompt::setInstance(nullptr);
    }

    // An insertion gets one file: a lone PDF as it is, several merged into one temporary file
    // whose converted inputs are gone; a protected PDF is refused before anything runs.
    void insertion()
    {
        ScriptedPrompt prompt;
        WSPrompt::setInstance(&prompt);
        WSCreateFlow flow;
        QJSEngine engine;
        engine.globalObject().setProperty("got", QString());
        const QJSValue done = engine.evaluate("(function(path) { got = path })");
        flow.insertFromItems({ QUrl::fromLocalFile(m_pdf) }, done);
        QCOMPARE(engine.globalObject().property("got").toString(), m_pdf);

        flow.insertFromItems({ QString("一段文字"), QUrl::fromLocalFile(m_pdf) }, done);
        QTRY_VERIFY_WITH_TIMEOUT(engine.globalObject().property("got").toString() != m_pdf, 5000);
        const QString merged = engine.globalObject().property("got").toString();
        QVERIFY(qpdfCheck(merged));
        QVERIFY(pdfToText(merged).contains("一段文字"));
        QVERIFY(prompt.questions.isEmpty());

        flow.insertFromItems({ picture("c.png", 10, 10), QUrl::fromLocalFile(m_locked) }, done);
        QCOMPARE(prompt.questions, QStringList({ "提示|暂不支持插入加密文件" }));
        QVERIFY(!flow.working());
        WSPrompt::setInstance(nullptr);
    }
};

FOLIDEX_TEST_MAIN(TestCreateFlow)
#include "tst_create_flow.moc"
