// Which command-line arguments start-up opens.
#include "TestSupport.h"
#include "ScriptedPrompt.h"
#include "WSSceneGraphBackend.h"
#include "WSStartup.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

// Fixture for the start-up helpers. The temporary folder is shared by the slots that use it, so
// files made in one slot stay there for the later slots of the same run.
class TestStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // The expected list shows the rules. The first argument, the program's own path, is skipped.
    // Only names that end in .pdf, in any letter case, are kept, whether given as a plain path or
    // as a file URL. The custom-scheme link, the file named just "pdf", the .txt file, the folder
    // and the missing file are all dropped. Order is kept and duplicates are not merged: plain
    // comes back twice, once from its URL and once from the bare path at the end.
    void pdfArguments()
    {
        const QString upper = dir.filePath("Doc.PDF");
        // The space and '#' check that converting between URL and path keeps both characters; in a
        // URL a '#' would otherwise start a fragment.
        const QString plain = dir.filePath("x y#1.pdf");
        const QString noDot = dir.filePath("pdf");
        const QString text = dir.filePath("notes.txt");
        for (const QString& p : { upper, plain, noDot, text }) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Every file, notes.txt too, gets the same PDF header, so its rejection at the
            // comparison shows the choice rests on the name and not on the bytes.
            f.write("%PDF-1.4\n");
        }
        // A folder with a .pdf name must not be taken for a document.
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

    // Files on the command line that are not there are named to the user, each of them, instead
    // of being dropped without a word; what is there, and what is no file, is not.
    void missingFilesAreReported()
    {
        const QString here = dir.filePath("here.pdf");
        QFile f(here);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString gone = dir.filePath("gone #1.pdf");
        const QString goneText = dir.filePath("missing folder/notes.txt");
        // The file URL is turned back into a local path, since goneText is expected as a path. The
        // .txt entry shows that any missing file is reported, not only PDFs. The custom link, the
        // option and the existing folder are not reported. gone appears twice here but once in the
        // result, so duplicates are merged, unlike in pdfArguments.
        const QStringList args { here, gone, QUrl::fromLocalFile(goneText).toString(), "folidex://open?file=x.pdf",
                                 "--some-option", dir.path(), gone };
        const QStringList missing = WSStartup::missingFileArguments(args);
        QCOMPARE(missing, QStringList({ gone, goneText }));
        // This changes the working folder for the rest of the process, so later slots run with the
        // temporary folder as their current directory.
        QDir::setCurrent(dir.path());
        // A relative name is resolved against the working folder and reported as an absolute path.
        QCOMPARE(WSStartup::missingFileArguments({ "rel.missing.pdf" }), QStringList { dir.filePath("rel.missing.pdf") });

        folidex::test::ScriptedPrompt prompt;
        prompt.messageAnswer = 1;
        // The scripted prompt records each question instead of showing it; the guard clears the
        // instance again even when a later comparison ends the slot early.
        WSPrompt::setInstance(&prompt);
        auto restore = qScopeGuard([] { WSPrompt::setInstance(nullptr); });
        // An empty list must ask nothing at all.
        WSStartup::reportMissingFiles({});
        QCOMPARE(prompt.questions, QStringList());
        WSStartup::reportMissingFiles(missing);
        // Exactly one question is expected, holding a fixed text followed by each missing path on
        // its own line, in input order.
        QCOMPARE(prompt.questions,
                 QStringList { "|您尝试打开的文件已不再可用，无法打开：\n" + gone + "\n" + goneText });
    }

    void relativePathsBecomeAbsolute()
    {
        const QString name = "rel.pdf";
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QDir::setCurrent(dir.path());
        // The result is an absolute file URL built from the working folder set just above.
        QCOMPARE(WSStartup::pdfArguments({ name }), QList<QUrl>({ QUrl::fromLocalFile(dir.filePath(name)) }));
    }

    // Qt's own buttons and file dialogs are in Chinese once its translations are loaded.
    void qtSpeaksChinese()
    {
        // The call reports success for the Chinese (China) locale, and widgets made after it are
        // expected to carry translated texts.
        QVERIFY(WSStartup::installQtTranslations(qApp, QLocale(QLocale::Chinese, QLocale::China)));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QFileDialog dialog;
        // Qt's own dialog is needed, because the child label looked up by object name exists only
        // in the non-native widget tree.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        // The test does not compare against an exact translation; it only requires that the
        // English label is gone and prints the actual text on failure.
        QVERIFY2(!lookIn->text().contains(QLatin1String("Look in")), qPrintable(lookIn->text()));
        // The type column of the file dialog names folders and files in Chinese too.
        QFileIconProvider icons;
        QCOMPARE(icons.type(QFileInfo(dir.path())), QStringLiteral("文件夹"));
        // The Chinese file name also shows that such names still get a translated type.
        QFile pdf(dir.filePath("类型.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        // The file's type text must not contain the English word "File".
        QVERIFY2(!icons.type(QFileInfo(pdf.fileName())).contains(QLatin1String("File")),
                 qPrintable(icons.type(QFileInfo(pdf.fileName()))));
    }

    // The user's cache, data and settings folders, and the organisation folders above them,
    // end up 0700 whatever the umask, also when an earlier run left them open.
    void appFoldersArePrivate()
    {
        // With umask 022 new folders come out 0755, so any 0700 found later must come from the
        // code under test. The guard restores the earlier mask.
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        const QString root = dir.filePath("xdg");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME"), oldData = qgetenv("XDG_DATA_HOME"),
                         oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The environment is restored on every exit. The three variables point the standard
        // locations into the temporary folder, so nothing under the real home folder is touched.
        const auto restoreEnv = qScopeGuard([=] {
            qputenv("XDG_CACHE_HOME", oldCache);
            qputenv("XDG_DATA_HOME", oldData);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        // The organisation name becomes the folder under each XDG root, which is why the cache
        // location is expected to lie below root/cache/<organisation>/.
        QCoreApplication::setOrganizationName(QStringLiteral("com.orvelmark.Folidex"));
        const QString organisation = QCoreApplication::organizationName();
        // An earlier version left the organisation's cache folder open.
        QVERIFY(QDir().mkpath(root + "/cache/" + organisation));
        // This precondition makes the test prove that folders which already exist are narrowed,
        // not only new ones.
        QCOMPARE(modeOf(root + "/cache/" + organisation), 0755);
        // ... and Qt's own cache folders inside ours open, as Qt makes them.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // The version in this shader folder's name differs from the running Qt's, yet it must end
        // up 0700 as well.
        const QString oldShaders = cache + "/_qt_QGfxShaderBuilder_6.0.0";
        QVERIFY(QDir().mkpath(oldShaders));
        QCOMPARE(modeOf(oldShaders), 0755);

        // Returns true on success; every check below depends on the folders it handled.
        QVERIFY(WSStartup::makeAppFoldersPrivate());
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(cache.startsWith(root + "/cache/" + organisation + "/"));
        // Qt finds its compiled-QML and shader folders already made, closed, and uses them as
        // they are (it makes them with mkpath).
        const QString qmlCache = cache + "/qmlcache";
        // The name is built from qVersion() so that it matches the folder the running Qt uses for
        // its shaders.
        const QString shaders = cache + "/_qt_QGfxShaderBuilder_" + QString::fromLatin1(qVersion());
        QVERIFY(QDir().mkpath(qmlCache) && QDir().mkpath(shaders));
        // Each location and the folder above it, which is the organisation folder, must have
        // exactly mode 0700. On failure the message shows the octal mode, for example 755.
        for (const QString& folder : { cache, QFileInfo(cache).absolutePath(), data, QFileInfo(data).absolutePath(),
                                       root + "/config/" + organisation, qmlCache, shaders, oldShaders })
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder + " " + QString::number(modeOf(folder), 8)));
    }

    // Extra authorities for signatures: the certificates of the PEM files in the folder the
    // settings name (other files and sub-folders skipped), else of the data folder's own.
    void trustAnchorsComeFromAFolder()
    {
        const QString folder = dir.filePath("anchors");
        QVERIFY(QDir().mkpath(folder + "/nested"));
        // Runs the openssl tool to make a self-signed P-256 certificate with CN set to the given
        // name. It returns the PEM bytes, or an empty array if the file was not written.
        const auto cert = [&](const QString& name) {
            const QString pem = dir.filePath(name + ".cert");
            folidex::test::run("openssl", { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir.filePath(name + ".key"), "-out", pem, "-days", "2", "-subj", "/CN=" + name });
            QFile f(pem);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // True only when the file opens and every byte is written.
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QByteArray a = cert("a"), b = cert("b"), c = cert("c");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
        // The count of 3 comes from two.pem holding two certificates (a and b) plus one.CRT
        // holding one, with its upper-case extension accepted. notes.txt, the nested file and the
        // malformed broken.pem add nothing.
        QVERIFY(write(folder + "/two.pem", a + b));
        QVERIFY(write(folder + "/one.CRT", c));
        QVERIFY(write(folder + "/notes.txt", a));
        QVERIFY(write(folder + "/nested/deep.pem", b));
        QVERIFY(write(folder + "/broken.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n"));

        QSettings settings(dir.filePath("anchors.ini"), QSettings::IniFormat);
        settings.setValue("signature/trustAnchorFolder", folder + "/");
        // The trailing slash given in the settings is not part of the returned folder.
        QCOMPARE(WSStartup::trustAnchorFolder(settings), folder);
        QCOMPARE(WSStartup::loadTrustAnchors(settings), 3);

        settings.remove("signature/trustAnchorFolder");
        // Without the setting, the folder is trust-anchors inside the app data location.
        QCOMPARE(WSStartup::trustAnchorFolder(settings),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/trust-anchors");
        // 0 is expected, so that default folder must hold no certificates in the test environment.
        QCOMPARE(WSStartup::loadTrustAnchors(settings), 0);
    }

    // Qt Quick's software renderer where GL can only be software: an X server without direct
    // rendering (a virtual one) or reached over the network, a Wayland session without a GPU
    // render node, or software GL forced; a renderer the user named always stands.
    void rendererChoice_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<bool>("renderNode");
        QTest::addColumn<bool>("userChose");
        QTest::addColumn<bool>("softwareGl");
        QTest::addColumn<bool>("software");
        const QStringList none;
        // Each row gives the platform, the DISPLAY value, the X direct-rendering extensions,
        // whether a GPU render node exists, whether the user named a renderer, whether software GL
        // is forced, and the expected softwareOnly result.
        QTest::newRow("virtual X server") << "xcb"
                                          << ":99" << none << false << false << false << true;
        QTest::newRow("X with a GPU") << "xcb"
                                      << ":0" << QStringList { "DRI3", "DRI2" } << true << false << false << false;
        // On X, any listed direct-rendering extension is enough for hardware, even without a
        // render node; the same holds for NV-GLX in the next row.
        QTest::newRow("X with DRI2 only") << "xcb"
                                          << ":0.0" << QStringList { "DRI2" } << false << false << false << false;
        QTest::newRow("NVIDIA's driver") << "xcb"
                                         << ":1" << QStringList { "NV-GLX" } << false << false << false << false;
        // A host name before the colon counts as remote, so software is chosen even though DRI3 is
        // listed.
        QTest::newRow("X over ssh") << "xcb"
                                    << "localhost:10.0" << QStringList { "DRI3" } << false << false << false << true;
        QTest::newRow("X on another host") << "xcb"
                                           << "desk.example:0" << QStringList { "DRI2" } << false << false << false << true;
        // "unix:" and a display that looks like a socket path count as local, so they are not
        // treated as remote hosts.
        QTest::newRow("unix socket") << "xcb"
                                     << "unix:0" << QStringList { "DRI3" } << false << false << false << false;
        QTest::newRow("socket path") << "xcb"
                                     << "/private/tmp/launch-x/org.xquartz:0" << QStringList { "DRI2" } << false << false << false << false;
        QTest::newRow("user's renderer on a virtual X") << "xcb"
                                                        << ":99" << none << false << true << false << false;
        // Forcing software GL decides the result even with a render node and DRI3 present.
        QTest::newRow("software GL forced") << "xcb"
                                            << ":0" << QStringList { "DRI3" } << true << false << true << true;
        QTest::newRow("user's renderer beats forced GL") << "xcb"
                                                         << ":0" << QStringList { "DRI3" } << true << true << true << false;
        QTest::newRow("Wayland with a GPU") << "wayland"
                                            << "" << none << true << false << false << false;
        QTest::newRow("Wayland without") << "wayland"
                                         << "" << none << false << false << false << true;
        QTest::newRow("Wayland EGL without") << "wayland-egl"
                                             << "" << none << false << false << false << true;
        // Only X and Wayland platforms are expected to fall back to software; offscreen and eglfs
        // stay false with nothing detected.
        QTest::newRow("offscreen") << "offscreen"
                                   << "" << none << false << false << false << false;
        QTest::newRow("eglfs") << "eglfs"
                               << "" << none << false << false << false << false;
    }
    void rendererChoice()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QStringList, extensions);
        QFETCH(bool, renderNode);
        QFETCH(bool, userChose);
        QFETCH(bool, softwareGl);
        QFETCH(bool, software);
        // Building the Machine by hand tests the decision alone, without probing the real display.
        WSSceneGraphBackend::Machine machine;
        machine.platform = platform;
        machine.display = display;
        machine.directRenderingExtensions = extensions;
        machine.renderNode = renderNode;
        machine.rendererChosenByUser = userChose;
        machine.softwareGlForced = softwareGl;
        QCOMPARE(WSSceneGraphBackend::softwareOnly(machine), software);
    }

    // The user's choice is read from the environment (the tests name the software renderer).
    void rendererChoiceReadsTheEnvironment()
    {
        // The guard puts this variable back and unsets the two others on every exit.
        const QByteArray quick = qgetenv("QT_QUICK_BACKEND");
        const auto restore = qScopeGuard([&] {
            qputenv("QT_QUICK_BACKEND", quick);
            qunsetenv("QSG_RHI_BACKEND");
            qunsetenv("LIBGL_ALWAYS_SOFTWARE");
        });
        qputenv("QT_QUICK_BACKEND", "software");
        // Each probe() reads the environment afresh, so a change between calls is seen by the next
        // one.
        QVERIFY(WSSceneGraphBackend::probe().rendererChosenByUser);
        qunsetenv("QT_QUICK_BACKEND");
        QVERIFY(!WSSceneGraphBackend::probe().rendererChosenByUser);
        // QSG_RHI_BACKEND alone also counts as a renderer chosen by the user.
        qputenv("QSG_RHI_BACKEND", "opengl");
        QVERIFY(WSSceneGraphBackend::probe().rendererChosenByUser);
        qunsetenv("QSG_RHI_BACKEND");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        QVERIFY(WSSceneGraphBackend::probe().softwareGlForced);
        // The value counts, not only its presence: "0" does not force software GL.
        qputenv("LIBGL_ALWAYS_SOFTWARE", "0");
        QVERIFY(!WSSceneGraphBackend::probe().softwareGlForced);
    }

private:
    // Returns the permission bits, including setuid, setgid and sticky (mask 07777), or -1 when
    // stat fails, so a missing folder never compares equal to 0700.
    static int modeOf(const QString& path)
    {
        struct stat st
        { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }
};

FOLIDEX_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
