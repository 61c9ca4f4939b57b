// Which command-line arguments start-up opens.
#include "TestSupport.h"
#include "WSStartup.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

class TestStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void pdfArguments()
    {
        const QString upper = dir.filePath("Doc.PDF");
        const QString plain = dir.filePath("x y#1.pdf");
        const QString noDot = dir.filePath("pdf");
        const QString text = dir.filePath("notes.txt");
        for (const QString& p : { upper, plain, noDot, text }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        }
        QVERIFY(QDir().mkpath(dir.filePath("folder.pdf")));

        const QStringList args {
            QCoreApplication::applicationFilePath(),
            upper,
            QUrl::fromLocalFile(plain).toString(),
            "folidex://open?file=" + plain,
            noDot,
            text,
            dir.filePath("folder.pdf"),
            dir.filePath("missing.pdf"),
            plain,
        };
        const QList<QUrl> urls = WSStartup::pdfArguments(args);
        QCOMPARE(urls, QList<QUrl>({ QUrl::fromLocalFile(upper), QUrl::fromLocalFile(plain), QUrl::fromLocalFile(plain) }));
    }

    void relativePathsBecomeAbsolute()
    {
        const QString name = "rel.pdf";
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QDir::setCurrent(dir.path());
        QCOMPARE(WSStartup::pdfArguments({ name }), QList<QUrl>({ QUrl::fromLocalFile(dir.filePath(name)) }));
    }

    // Qt's own buttons and file dialogs are in Chinese once its translations are loaded.
    void qtSpeaksChinese()
    {
        QVERIFY(WSStartup::installQtTranslations(qApp, QLocale(QLocale::Chinese, QLocale::China)));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QVERIFY2(!lookIn->text().contains(QLatin1String("Look in")), qPrintable(lookIn->text()));
    }
};

FOLIDEX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
