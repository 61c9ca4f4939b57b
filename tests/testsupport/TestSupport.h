#pragma once

#include <QApplication>
#include <QImage>
#include <QList>
#include <QSignalSpy>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTest>

namespace folidex::test {

// The first argument of every recorded emission, as ints (page numbers of signDataChanged and
// the like).
QList<int> firstIntArgs(const QSignalSpy& spy);

// Creates the private home folders the test run points XDG_* and TMPDIR at.
void prepareTestHome();

// Installs what the application installs at start-up for the layers below it (the document
// host); the prompt stays the silent one unless a test installs a scripted prompt. In the
// application's test support only.
void installApplicationServices();

// Installs documentHost() (FakeDocumentHost.h) as the document layer's host. In the document
// layer's test support only.
void installFakeDocumentHost();

struct OutlineEntry
{
    QString title;
    int page = 0;
    QList<OutlineEntry> children;
    // The destination's view on the page ("/Fit", "/FitH 500", "/XYZ null null 0", ...).
    QByteArray view = "/XYZ 0 792 0";
    // When set, the entry points at this named destination (listed in the catalog's /Dests).
    QByteArray name = {};
};

// Writes a small, valid PDF by hand (no MuPDF involved): one text line "Page N" per page,
// optional per-page sizes and /Rotate values, and an optional outline.
bool writePdf(const QString& path, int pageCount, const QList<QSizeF>& sizes = {},
              const QList<OutlineEntry>& outline = {}, const QList<int>& rotations = {});

// The bytes of a PDF file made of these objects, numbered 1, 2, ... in order, with a
// cross-reference table and a trailer naming object 1 as the catalog. Nothing is checked: the
// objects are written as given, so a test can make any file it needs to read.
QByteArray pdfFromObjects(const QList<QByteArray>& objects);

// Runs a program to completion; returns its exit code (-1 when it could not start) and fills
// output with stdout and stderr together.
int run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = 60000);

// Encrypts with qpdf. bits: 40 (R2), 128 (R3 RC4 or R4 AES), 256 (R6).
bool qpdfEncrypt(const QString& in, const QString& out, const QString& user, const QString& owner,
                 int bits, bool aes = true);

// qpdf --check passes.
bool qpdfCheck(const QString& path, QString* output = nullptr);

// A HEIC photo of image at path, made with heif-enc (libheif-examples, installed by
// scripts/setup); false with heif-enc's words in error when it could not be made.
bool writeHeic(const QString& path, const QImage& image, QString* error = nullptr);

// The bytes of a HEIC file changed so that its header claims width x height pixels (the
// pixels stay those of the small picture; a picture with a crop box keeps its cropped size).
QByteArray heicClaimingSize(QByteArray heic, quint32 width, quint32 height);

// A JPEG of stored as a camera writes it, with an Exif orientation tag (1 to 8) that viewers
// follow when they show it; empty on failure.
QByteArray taggedJpeg(const QImage& stored, int orientation);

// A JPEG photo of width x height pixels with fine detail everywhere, so that its data runs
// through the whole file (cut short, it loses rows); progressive ones are saved in several scans.
// Empty on failure.
QByteArray photoJpeg(int width, int height, bool progressive = false);

// A 16 x 16 red CMYK JPEG as Photoshop and ImageMagick write them (an Adobe segment, inks stored
// inverted).
QByteArray adobeCmykJpeg();

// Page page (1-based) of a PDF as poppler draws it at dpi; a null image on failure.
QImage pdfPageImage(const QString& path, int page, int dpi = 72);

// The text pdftotext extracts (empty on failure).
QString pdfToText(const QString& path, const QString& password = QString());

} // namespace folidex::test

// A test program runs with the host its layer's test support provides: the application's own
// for tests of the application, a fake one for tests of the document and reader layers, none
// below them.
#if defined(FOLIDEX_TEST_APP_LAYER)
#define FOLIDEX_TEST_INSTALL_SERVICES() folidex::test::installApplicationServices()
#elif defined(FOLIDEX_TEST_DOCUMENT_LAYER)
#define FOLIDEX_TEST_INSTALL_SERVICES() folidex::test::installFakeDocumentHost()
#else
#define FOLIDEX_TEST_INSTALL_SERVICES() ((void)0)
#endif

#define FOLIDEX_TEST_MAIN(TestObject)            \
    int main(int argc, char* argv[])             \
    {                                            \
        folidex::test::prepareTestHome();        \
        FOLIDEX_TEST_INSTALL_SERVICES();         \
        QApplication app(argc, argv);            \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                           \
        QTEST_SET_MAIN_SOURCE_PATH               \
        return QTest::qExec(&tc, argc, argv);    \
    }
