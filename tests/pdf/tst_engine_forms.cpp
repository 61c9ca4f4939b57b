// Form fields: every creator, filling through the engine, the field records of a page, the
// permission test and the appearance changes. Written files are read back with qpdf, drawn with
// pdftoppm and mutool, and signatures checked with pdfsig.
#include "LocalTsa.h"
#include "TestSupport.h"
#include "pkcs7-openssl/pkcs7_openssl.h"
#include "vesk-util/vesk_annot.h"
#include "vesk-util/vesk_form_appearance.h"
#include "vesk-util/vesk_form_fill.h"
#include "vesk-util/vesk_form_widgets.h"
#include "ws_signature_write.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Rectangles of the generated form (page space).
const fz_rect kButton = { 50, 40, 150, 100 };
// The same numbers serve as creator coordinates and, in the 72 dpi renders, as pixel coordinates.
const fz_rect kSignature = { 200, 40, 350, 100 };
const fz_rect kText = { 50, 130, 250, 160 };
const fz_rect kCheck = { 300, 130, 320, 150 };
const fz_rect kCombo = { 50, 190, 200, 215 };
const fz_rect kRadio1 = { 300, 190, 320, 210 };
const fz_rect kRadio2 = { 340, 190, 360, 210 };

// The objects of qpdf --json, keyed by object number.
QMap<int, QJsonObject> qpdfObjects(const QString& path)
{
    QString out;
    // qpdf's version-2 JSON, limited to the "qpdf" key, is an array whose second element maps
    // "obj:N G R" keys to objects. Empty or unparsable output leaves the map empty, so later
    // lookups simply find nothing.
    folidex::test::run(QStringLiteral("qpdf"), { "--json=2", "--json-key=qpdf", path }, &out);
    QMap<int, QJsonObject> objects;
    const QJsonArray top = QJsonDocument::fromJson(out.toUtf8()).object().value("qpdf").toArray();
    const QJsonObject all = top.size() > 1 ? top.at(1).toObject() : QJsonObject();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QString key = it.key(); // "obj:12 0 R"
        if (!key.startsWith("obj:"))
            continue;
        // "obj:12 0 R" loses its four-character prefix, and the first word, 12, is the key. The
        // generation number is ignored.
        const int num = key.mid(4).section(' ', 0, 0).toInt();
        QJsonObject v = it.value().toObject();
        // Plain objects keep their content under "value". For a stream only its dictionary under
        // "stream"/"dict" is kept, so stream data never enters the map.
        objects[num] = v.contains("value") ? v.value("value").toObject()
                                           : v.value("stream").toObject().value("dict").toObject();
    }
    return objects;
}

// The field dictionary whose /T is name (qpdf writes text strings as "u:...").
QJsonObject fieldNamed(const QMap<int, QJsonObject>& objects, const QString& name, int* num = nullptr)
{
    // QMap iterates in ascending object number, so if names repeat, the lowest-numbered field
    // wins. With no match, the result is an empty object whose lookups compare as empty strings,
    // and num is left untouched.
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it.value().value("/T").toString() == "u:" + name) {
            if (num)
                *num = it.key();
            return it.value();
        }
    return {};
}

QImage render(const QString& pdf, const QString& prefix)
{
    // At 72 dpi one pixel is one point, which lets differing() and ink() use page rectangles
    // directly. -singlefile draws only the first page and names the file prefix.png.
    folidex::test::run(QStringLiteral("pdftoppm"), { "-r", "72", "-png", "-singlefile", pdf, prefix });
    return QImage(prefix + ".png");
}

// Number of pixels in the rectangle (page points at 72 dpi) that differ between two images.
int differing(const QImage& a, const QImage& b, fz_rect r)
{
    int n = 0;
    // Two pixels inside each edge are skipped, so anti-aliased borders on the edge do not decide
    // the count. For kCheck (300,130)-(320,150), x runs 302..317 and y 132..147, 256 pixels.
    for (int y = int(r.y0) + 2; y < int(r.y1) - 2; ++y)
        for (int x = int(r.x0) + 2; x < int(r.x1) - 2; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++n;
    return n;
}

// Dark pixels inside the rectangle, a few points in from its edges (where borders are drawn).
int ink(const QImage& img, fz_rect r)
{
    int n = 0;
    // With the four-pixel inset, kCheck leaves a 12 by 12 area, at most 144 pixels with a gray
    // level below 100.
    for (int y = int(r.y0) + 4; y < int(r.y1) - 4; ++y)
        for (int x = int(r.x0) + 4; x < int(r.x1) - 4; ++x)
            if (qGray(img.pixel(x, y)) < 100)
                ++n;
    return n;
}

} // namespace

class TestEngineForms : public QObject
{
    Q_OBJECT

    fz_context* ctx = nullptr;
    // One temporary directory for the whole run. plain.pdf and form.pdf, made in initTestCase, are
    // reused by later tests.
    QTemporaryDir dir;
    QString plain;
    QString form; // every widget kind, unfilled
    // Set by makeForm only when every creator succeeded. Each radio widget's on state is expected
    // to be named after its object number, so these numbers double as state names.
    int radio1 = 0;
    int radio2 = 0;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Turns a MuPDF exception into false instead of letting it leave the Qt test. p holds the
    // UTF-8 bytes while only their pointer is passed.
    bool save(pdf_document* doc, const QString& out)
    {
        const QByteArray p = out.toUtf8();
        bool ok = true;
        fz_try(ctx)
            pdf_save_document(ctx, doc, p.constData(), nullptr);
        fz_catch(ctx)
            ok = false;
        return ok;
    }

    pdf_document* open(const QString& p)
    {
        pdf_document* doc = nullptr;
        // fz_try is built on setjmp, so a local changed inside it must be marked with fz_var to
        // keep its value when an error jumps to fz_catch.
        fz_var(doc);
        const QByteArray b = p.toUtf8();
        fz_try(ctx)
            doc = pdf_open_document(ctx, b.constData());
        fz_catch(ctx)
            doc = nullptr;
        return doc;
    }

    QList<FormFieldInfo> records(pdf_document* doc, int page, int* count = nullptr)
    {
        FormFieldInfo* info = nullptr;
        int n = 0;
        // n needs the same fz_var mark. -1 records a thrown error and 0 an empty page, so callers
        // can tell them apart.
        fz_var(n);
        fz_try(ctx)
            n = getFormFieldsInfo(ctx, doc, nullptr, page, &info);
        fz_catch(ctx)
            n = -1;
        if (count)
            *count = n;
        QList<FormFieldInfo> out;
        // Records are copied by value, but their string and array pointers still refer to memory
        // from getFormFieldsInfo. Each must be released exactly once, through freeAll.
        for (int i = 0; i < n; ++i)
            out << info[i];
        return out; // the texts are freed by the caller through freeAll
    }

    void freeAll(QList<FormFieldInfo>& list)
    {
        // Each record's contents are released one at a time, then the list is cleared so the
        // copies cannot be released again.
        for (FormFieldInfo& r : list)
            freeFormFieldsInfo(ctx, &r, 1);
        list.clear();
    }

    // Makes the form with every widget kind from a plain page.
    bool makeForm(const QString& out)
    {
        // Field names follow creation order: the picture button becomes b1, the signature
        // Signature1 and the text field t3. Later tests look them up by these names.
        pdf_document* doc = open(plain);
        if (!doc)
            return false;
        bool ok = true;
        pdf_annot* button = vesk_create_imageButton_widget(ctx, doc, 0, nullptr, 0x0000ff, kButton.x0, kButton.y0,
                                                           kButton.x1, kButton.y1, 1);
        // The signature, text and save calls sit inside an &&, so they are skipped after an
        // earlier failure. The other creators still run, but ok stays false.
        ok = ok && button;
        vesk_release_annot(ctx, button);
        ok = ok
            && vesk_create_signature_widget(ctx, doc, 0, 0xff0000, kSignature.x0, kSignature.y0, kSignature.x1,
                                            kSignature.y1, 1)
                >= 0;
        ok = ok && vesk_create_text_widget(ctx, doc, 0, 0, 20, 0x000000, kText.x0, kText.y0, kText.x1, kText.y1, 1) >= 0;
        pdf_annot* check = vesk_create_checkbox_widget(ctx, doc, 0, 0x000000, "ok", "确认", kCheck.x0, kCheck.y0, kCheck.x1, kCheck.y1, 1);
        ok = ok && check;
        vesk_release_annot(ctx, check);
        const char* opts[] = { "a", "b", "c" };
        pdf_annot* combo = vesk_create_choice_widget(ctx, doc, 0, "combo", "选择", opts, 3, "b", kCombo.x0, kCombo.y0, kCombo.x1, kCombo.y1);
        ok = ok && combo;
        vesk_release_annot(ctx, combo);
        // Both radio buttons name the group grp, so the second call joins the field the first one
        // made. The test expects one field with two kids.
        pdf_annot* r1 = vesk_create_or_get_radioBox(ctx, doc, "grp", "one", 0, 0x000000, kRadio1.x0, kRadio1.y0,
                                                    kRadio1.x1, kRadio1.y1, 1);
        pdf_annot* r2 = vesk_create_or_get_radioBox(ctx, doc, "grp", "two", 0, 0x000000, kRadio2.x0, kRadio2.y0,
                                                    kRadio2.x1, kRadio2.y1, 1);
        ok = ok && r1 && r2;
        if (ok) {
            radio1 = pdf_to_num(ctx, pdf_annot_obj(ctx, r1));
            radio2 = pdf_to_num(ctx, pdf_annot_obj(ctx, r2));
        }
        vesk_release_annot(ctx, r1);
        vesk_release_annot(ctx, r2);
        ok = ok && save(doc, out);
        pdf_drop_document(ctx, doc);
        return ok;
    }

private slots:
    void initTestCase()
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        plain = path("plain.pdf");
        QVERIFY(folidex::test::writePdf(plain, 2));
        form = path("form.pdf");
        // form.pdf is built once. Later tests open it and save only to other paths, so it stays
        // unfilled.
        QVERIFY(makeForm(form));
    }
    void cleanupTestCase() { fz_drop_context(ctx); }

    void creatorsMakeListedFieldsOtherReadersAccept()
    {
        QString out;
        // On failure, qpdf's report is printed with the assertion.
        QVERIFY2(folidex::test::qpdfCheck(form, &out), qPrintable(out));
        const auto objects = qpdfObjects(form);

        int rootNum = 0;
        for (auto it = objects.begin(); it != objects.end(); ++it)
            if (it.value().value("/Type").toString() == "/Catalog")
                rootNum = it.key();
        QVERIFY(rootNum);
        QJsonValue acro = objects[rootNum].value("/AcroForm");
        // /AcroForm may sit inline in the catalog or be a reference such as "7 0 R". For a
        // reference, the first word gives the object number to look up.
        QJsonObject form0 = acro.isObject() ? acro.toObject() : objects[acro.toString().section(' ', 0, 0).toInt()];
        QCOMPARE(form0.value("/SigFlags").toInt(), 3);
        QCOMPARE(form0.value("/Fields").toArray().size(), 6); // button, signature, text, check, combo, radio group

        // Names and kinds: "b1" first widget, "Signature1" first signature, text after two widgets.
        const QJsonObject button = fieldNamed(objects, "b1");
        QCOMPARE(button.value("/FT").toString(), "/Btn");
        // Only the flag bits checked here must be set. Other bits of /Ff may be present.
        QVERIFY(button.value("/Ff").toInt() & 0x10000);
        QCOMPARE(button.value("/MK").toObject().value("/TP").toInt(), 1);
        QCOMPARE(fieldNamed(objects, "Signature1").value("/FT").toString(), "/Sig");
        const QJsonObject text = fieldNamed(objects, "t3");
        QCOMPARE(text.value("/FT").toString(), "/Tx");
        QCOMPARE(text.value("/MaxLen").toInt(), 20);
        const QJsonObject check = fieldNamed(objects, "ok");
        QCOMPARE(check.value("/TU").toString(), "u:确认");
        QCOMPARE(check.value("/BS").toObject().value("/S").toString(), "/B");
        const QJsonObject combo = fieldNamed(objects, "combo");
        QCOMPARE(combo.value("/V").toString(), "u:b");
        QVERIFY(combo.value("/Ff").toInt() & 0x20000);

        // One radio container with both buttons, each on state named after its object number.
        const QJsonObject group = fieldNamed(objects, "grp");
        QCOMPARE(group.value("/Kids").toArray().size(), 2);
        QCOMPARE(group.value("/Opt").toArray().size(), 2);
        // Each radio widget's normal appearance must hold exactly an on state named "/" plus its
        // object number, and "/Off". Each widget must start off.
        for (int num : { radio1, radio2 }) {
            const QJsonObject states = objects[num].value("/AP").toObject().value("/N").toObject();
            // QJsonObject returns its keys sorted, and a digit sorts before 'O', so the number
            // state always comes first.
            QCOMPARE(QStringList(states.keys()), (QStringList { "/" + QString::number(num), "/Off" }));
            QCOMPARE(objects[num].value("/AS").toString(), "/Off");
        }

        // Other readers draw the widgets: the page differs from the plain one in every rectangle.
        const QImage before = render(plain, path("plain-r"));
        const QImage after = render(form, path("form-r"));
        QVERIFY(!before.isNull() && !after.isNull());
        // The rectangle grows by three points and differing() shrinks it by two, so one pixel
        // outside each edge is compared and border strokes count. kSignature and kRadio2 are not
        // checked here.
        for (const fz_rect& r : { kButton, kText, kCheck, kCombo, kRadio1 })
            QVERIFY2(differing(before, after, fz_make_rect(r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3)) > 0,
                     qPrintable(QString("%1,%2").arg(r.x0).arg(r.y0)));
        // Only MuPDF's exit status is checked. Its image is not compared.
        QCOMPARE(folidex::test::run("mutool", { "draw", "-q", "-o", path("form-m.png"), form, "1" }), 0);
    }

    void fillThenReopen()
    {
        const QString picture = path("pic.png");
        // A solid red picture lets the button-centre check below test a colour instead of matching
        // pixels.
        QImage pic(40, 30, QImage::Format_RGB32);
        pic.fill(Qt::red);
        QVERIFY(pic.save(picture));

        pdf_document* doc = open(form);
        QVERIFY(doc);
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 0, "t3", "Hello 表单"), 1);
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "ok", nullptr, 1), 1);
        const QByteArray on2 = QByteArray::number(radio2);
        // The radio on state is the widget's object number as text. The first toggle only needs to
        // succeed. The second, on a button already selected, must still return 1.
        QVERIFY(vesk_toggleForm(ctx, doc, 0, "grp", on2.constData(), 1) >= 0);
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "grp", on2.constData(), 1), 1); // already on: nothing changes
        QCOMPARE(vesk_choiceFormSetValue(ctx, doc, 0, "combo", "c"), 1);
        // Setting a picture returns 0 on success and -1 for a field that is not a picture button,
        // unlike the value setters, which return 1 on success.
        QCOMPARE(vesk_imageFormSetImage(ctx, doc, 0, "b1", picture.toUtf8().constData()), 0);
        QCOMPARE(vesk_imageFormSetImage(ctx, doc, 0, "t3", picture.toUtf8().constData()), -1); // not a picture button
        const QString filled = path("filled.pdf");
        QVERIFY(save(doc, filled));
        pdf_drop_document(ctx, doc);

        QVERIFY(folidex::test::qpdfCheck(filled));
        const auto objects = qpdfObjects(filled);
        QCOMPARE(fieldNamed(objects, "t3").value("/V").toString(), "u:Hello 表单");
        // The check box was toggled with no state name and is expected to take /Yes.
        QCOMPARE(fieldNamed(objects, "ok").value("/V").toString(), "/Yes");
        // Exactly one kid of the group is on: radio2's /AS matches the group's /V, and radio1
        // stays /Off.
        QCOMPARE(fieldNamed(objects, "grp").value("/V").toString(), "/" + QString(on2));
        QCOMPARE(objects[radio2].value("/AS").toString(), "/" + QString(on2));
        QCOMPARE(objects[radio1].value("/AS").toString(), "/Off");
        QCOMPARE(fieldNamed(objects, "combo").value("/V").toString(), "u:c");

        // Another reader draws the filled values.
        const QImage before = render(form, path("form-r2"));
        const QImage after = render(filled, path("filled-r"));
        for (const fz_rect& r : { kButton, kText, kCheck, kCombo, kRadio2 })
            QVERIFY2(differing(before, after, r) > 0, qPrintable(QString("%1,%2").arg(r.x0).arg(r.y0)));
        // radio1 was not selected, so its pixels must be identical in both renders.
        QCOMPARE(differing(before, after, kRadio1), 0);
        // The check mark and the radio dot look alike in poppler (with the URW fonts) and MuPDF.
        QCOMPARE(folidex::test::run("mutool", { "draw", "-q", "-r", "72", "-o", path("filled-m.png"), filled, "1" }), 0);
        const QImage drawn(path("filled-m.png"));
        // The two readers' dark-pixel counts must both exceed 10 and differ by less than a third
        // of the larger. 60 and 45 pass (15 × 3 = 45 < 60); 60 and 40 fail (20 × 3 = 60).
        for (const fz_rect& r : { kCheck, kRadio2 }) {
            const int poppler = ink(after, r);
            const int mupdf = ink(drawn, r);
            QVERIFY2(poppler > 10 && mupdf > 10 && qAbs(poppler - mupdf) * 3 < qMax(poppler, mupdf),
                     qPrintable(QString("%1,%2: poppler %3, mupdf %4").arg(r.x0).arg(r.y0).arg(poppler).arg(mupdf)));
        }
        // The button centre (100, 70) must show the red picture: red above 200, green below 60.
        const QColor centre = after.pixelColor(int((kButton.x0 + kButton.x1) / 2), int((kButton.y0 + kButton.y1) / 2));
        QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));

        // Our own records after reopening.
        doc = open(filled);
        QVERIFY(doc);
        QList<FormFieldInfo> recs = records(doc, 0);
        // Seven records for six fields, because the radio group yields one record per widget.
        QCOMPARE(recs.size(), 7);
        QMap<QString, int> types;
        for (const FormFieldInfo& r : recs)
            types[QString::fromUtf8(r.fieldName) + (r.type == 1 ? QString::number(r.objNum) : QString())] = r.type;
        QCOMPARE(types.value("b1"), 7);
        QCOMPARE(types.value("Signature1"), 6);
        QCOMPARE(types.value("t3"), 2);
        QCOMPARE(types.value("ok"), 5);
        QCOMPARE(types.value("combo"), 3);
        QCOMPARE(types.value("grp" + QString::number(radio2)), 1);
        for (const FormFieldInfo& r : recs) {
            if (r.type == 1) {
                // A radio record's value is its own on state, its object number, whether or not it
                // is checked.
                QCOMPARE(QString(r.value), QString::number(r.objNum));
                QCOMPARE(r.checked, r.objNum == radio2 ? 1 : 0);
            } else if (r.type == 2) {
                QCOMPARE(QString::fromUtf8(r.value), "Hello 表单");
                QCOMPARE(r.maxLen, 20);
                // The rect text is x, y, width, height with two decimals. kText (50,130)-(250,160)
                // becomes 50.00,130.00,200.00,30.00.
                QCOMPARE(QString(r.rect), "50.00,130.00,200.00,30.00");
            } else if (r.type == 3) {
                QCOMPARE(r.optionCount, 3);
                QCOMPARE(QString(r.options[2]), "c");
                QCOMPARE(QString(r.value), "c");
            } else if (r.type == 5) {
                QCOMPARE(r.checked, 1);
            } else if (r.type == 7) {
                QCOMPARE(r.textFormat, 1);
                QCOMPARE(r.haveImages, 1);
            } else if (r.type == 6) {
                QCOMPARE(r.isSigned, 0);
            }
        }
        freeAll(recs);
        pdf_drop_document(ctx, doc);
    }

    void badInputChangesNothing()
    {
        pdf_document* doc = open(form);
        QVERIFY(doc);
        // -1 covers an unknown name, an unknown object number, a field of the wrong kind and a
        // page outside the document's two (7 and -1). An option not in the list gives -2.
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 0, "nosuch", "x"), -1);
        QCOMPARE(vesk_textFormSetValueWithNum(ctx, doc, 0, 99999, "x"), -1);
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "t3", nullptr, 1), -1); // not a check box or radio button
        QCOMPARE(vesk_choiceFormSetValue(ctx, doc, 0, "combo", "zzz"), -2);
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 7, "t3", "x"), -1);
        QCOMPARE(vesk_textFormSetValue(ctx, doc, -1, "t3", "x"), -1);
        int n = 0;
        // A page past the end yields 0 records rather than -1, so records() reports no error.
        QList<FormFieldInfo> recs = records(doc, 9, &n);
        QCOMPARE(n, 0);
        // Nothing changed: the combo keeps b, the text field stays empty.
        recs = records(doc, 0);
        for (const FormFieldInfo& r : recs) {
            if (r.type == 3)
                QCOMPARE(QString(r.value), "b");
            if (r.type == 2)
                QVERIFY(!r.value || !*r.value);
        }
        freeAll(recs);
        pdf_drop_document(ctx, doc);

        // A /Fields that is not an array: creators refuse and leave the page without a new widget.
        doc = open(plain);
        // Root/AcroForm/Fields becomes the integer 5, so every creator that adds to the field list
        // meets a non-array.
        pdf_dict_putp_drop(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields", pdf_new_int(ctx, 5));
        QCOMPARE(vesk_create_text_widget(ctx, doc, 0, 0, 0, 0, 10, 10, 100, 30, 1), -1);
        QVERIFY(!vesk_create_checkbox_widget(ctx, doc, 0, 0, "c", "t", 10, 10, 30, 30, 1));
        QVERIFY(!vesk_create_or_get_radioBox(ctx, doc, "g", "v", 0, 0, 10, 10, 30, 30, 1));
        // A check box with no name and a choice field with zero options are also refused.
        QVERIFY(!vesk_create_checkbox_widget(ctx, doc, 0, 0, nullptr, "t", 10, 10, 30, 30, 1));
        const char* none[] = { nullptr };
        QVERIFY(!vesk_create_choice_widget(ctx, doc, 0, "c", "t", none, 0, nullptr, 10, 10, 30, 30));
        pdf_page* page = pdf_load_page(ctx, doc, 0);
        // The page must have no widget at all: no refused creator may leave a half-made annotation
        // behind.
        QVERIFY(!pdf_first_widget(ctx, page));
        fz_drop_page(ctx, &page->super);
        pdf_drop_document(ctx, doc);
    }

    void foreignWidgetRecords()
    {
        // A hand-written form: a radio group with three kids using export names, a combo with
        // export values, a read-only text field with a format script, a widget without /Rect,
        // a list box with a selection and a gray background.
        const QByteArray pdf = "%PDF-1.7\n"
                               "1 0 obj <</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 8 0 R 9 0 R 10 0 R 11 0 R]/DA(/Helv 0 Tf 0 g)>>>> endobj\n"
                               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Annots[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R]>> endobj\n"
                               "4 0 obj <</FT/Btn/Ff 49152/T(color)/V/green/Kids[5 0 R 6 0 R 7 0 R]>> endobj\n"
                               "5 0 obj <</Type/Annot/Subtype/Widget/Parent 4 0 R/Rect[10 10 30 30]/AS/Off/AP<</N<</red 12 0 R/Off 12 0 R>>>>>> endobj\n"
                               "6 0 obj <</Type/Annot/Subtype/Widget/Parent 4 0 R/Rect[40 10 60 30]/AS/green/AP<</N<</green 12 0 R/Off 12 0 R>>>>>> endobj\n"
                               "7 0 obj <</Type/Annot/Subtype/Widget/Parent 4 0 R/Rect[70 10 90 30]/AP<</N<</blue 12 0 R/Off 12 0 R>>>>>> endobj\n"
                               "8 0 obj <</Type/Annot/Subtype/Widget/FT/Ch/Ff 131072/T(city)/Opt[[(sh)(Shanghai)][(bj)(Beijing)]]/V(bj)/Rect[10 50 150 70]/DA(/Helv 10 Tf 1 0 0 rg)>> endobj\n"
                               "9 0 obj <</Type/Annot/Subtype/Widget/FT/Tx/Ff 1/T(id)/V(42)/Rect[10 80 150 100]/DA(/Helv 9 Tf 0 g)"
                               "/AA<</K<</S/JavaScript/JS(AFNumber_Keystroke\\(2, 0, 0, 0, \"\", true\\);)>>"
                               "/F<</S/JavaScript/JS(AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);)>>>>>> endobj\n"
                               "10 0 obj <</Type/Annot/Subtype/Widget/FT/Tx/T(norect)>> endobj\n"
                               "11 0 obj <</Type/Annot/Subtype/Widget/FT/Ch/Ff 2097152/T(list)/Opt[(x)(y)(z)]/V[(x)(z)]/Rect[200 50 300 120]/MK<</BG[0.5]>>>> endobj\n"
                               "12 0 obj <</Type/XObject/Subtype/Form/BBox[0 0 20 20]/Length 0>>stream\n\nendstream endobj\n"
                               "trailer <</Root 1 0 R/Size 13>>\n";
        const QString foreign = path("foreign.pdf");
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
        f.close();

        pdf_document* doc = open(foreign);
        QVERIFY(doc);
        int n = 0;
        QList<FormFieldInfo> recs = records(doc, 0, &n);
        // Records follow the page's /Annots order: radio kids 5, 6 and 7, combo 8, text field 9,
        // field 10 without /Rect, then list box 11.
        QCOMPARE(n, 7);
        QCOMPARE(recs[0].type, 1);
        // A radio kid reports its own on state from its /AP (red for object 5), not the parent's
        // /V. Only object 6, whose /AS is green, is checked.
        QCOMPARE(QString(recs[0].value), "red");
        QCOMPARE(recs[0].checked, 0);
        QCOMPARE(recs[1].checked, 1);
        // The kid has no /T, so its name comes from the parent, color.
        QCOMPARE(QString(recs[1].fieldName), "color");
        QCOMPARE(recs[2].checked, 0); // a missing /AS counts as off
        QCOMPARE(recs[3].type, 3);
        QCOMPARE(recs[3].optionCount, 2);
        // For /Opt entries given as [export display] pairs, options hold the display text.
        QCOMPARE(QString(recs[3].options[1]), "Beijing");
        // Colour and size come from the field's own /DA, "/Helv 10 Tf 1 0 0 rg", not from the
        // form's default. 1 0 0 rg becomes 255,0,0.
        QCOMPARE(QString(recs[3].textColor), "255,0,0");
        QCOMPARE(recs[3].fontSize, 10.f);
        QCOMPARE(recs[4].type, 2);
        QCOMPARE(QString(recs[4].value), "42");
        // formatString is the argument text inside AFNumber_Format's parentheses, quotes kept.
        // textFormat 1 is expected for this number format.
        QCOMPARE(QString(recs[4].formatString), "2, 0, 0, 0, \"\", true");
        QCOMPARE(recs[4].textFormat, 1);
        QCOMPARE(recs[5].type, 2);
        // A field without /Rect still gets a record, with all-zero rect text.
        QCOMPARE(QString(recs[5].rect), "0.00,0.00,0.00,0.00");
        QCOMPARE(recs[6].type, 4);
        QCOMPARE(recs[6].valueCount, 2);
        QCOMPARE(QString(recs[6].selectedValues[1]), "z");
        // The /MK /BG gray 0.5 becomes 127 per channel: 0.5 × 255 = 127.5, cut to 127.
        QCOMPARE(QString(recs[6].fillColor), "127,127,127");
        QCOMPARE(recs[6].multiSelect, 1);
        freeAll(recs);

        // Filling the foreign form: the export value of a combo, a radio kid by its own on state.
        QCOMPARE(vesk_choiceFormSetValue(ctx, doc, 0, "city", "sh"), 1);
        // A kid is chosen by its own on-state name: red turns object 5 on, object 6 off and the
        // parent's /V to /red. An unknown state gives -1.
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "color", "red", 1), 1);
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "color", "nosuch", 1), -1);
        const QString out = path("foreign-filled.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);
        const auto objects = qpdfObjects(out);
        QCOMPARE(objects[4].value("/V").toString(), "/red");
        QCOMPARE(objects[5].value("/AS").toString(), "/red");
        QCOMPARE(objects[6].value("/AS").toString(), "/Off");
        QCOMPARE(objects[8].value("/V").toString(), "u:sh");
    }

    // What the file allows: no more than /MaxLen characters (comb fields too), nothing into a
    // read-only field. Read back with qpdf.
    void fillingKeepsTheFieldsLimits()
    {
        pdf_document* doc = open(plain);
        QVERIFY(doc);
        // plain.pdf has no fields, so these get the names t1, t2 and t3. The fifth argument is the
        // /MaxLen: 10, 6 and 0.
        QVERIFY(vesk_create_text_widget(ctx, doc, 0, 0, 10, 0, 50, 300, 250, 330, 1) >= 0); // t1
        QVERIFY(vesk_create_text_widget(ctx, doc, 0, 0, 6, 0, 50, 350, 250, 380, 1) >= 0); // t2, comb
        QVERIFY(vesk_create_text_widget(ctx, doc, 0, 0, 0, 0, 50, 400, 250, 430, 1) >= 0); // t3, read-only
        pdf_annot* check = vesk_create_checkbox_widget(ctx, doc, 0, 0, "locked", "只读", 300, 300, 320, 320, 1);
        const char* opts[] = { "a", "b" };
        pdf_annot* combo = vesk_create_choice_widget(ctx, doc, 0, "fixed", "只读", opts, 2, "a", 300, 350, 400, 370);
        QVERIFY(check && combo);
        // The read-only flag is ORed in, so the flags the creators set stay.
        for (pdf_obj* o : { pdf_annot_obj(ctx, check), pdf_annot_obj(ctx, combo) })
            pdf_dict_put_int(ctx, o, PDF_NAME(Ff), pdf_dict_get_int(ctx, o, PDF_NAME(Ff)) | PDF_FIELD_IS_READ_ONLY);
        vesk_release_annot(ctx, check);
        vesk_release_annot(ctx, combo);
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        pdf_obj* comb = pdf_lookup_field(ctx, fields, "t2");
        // t2's /Ff is replaced by the comb flag alone, and t3's (below) by read-only alone.
        pdf_dict_put_int(ctx, comb, PDF_NAME(Ff), PDF_TX_FIELD_IS_COMB);
        pdf_obj* locked = pdf_lookup_field(ctx, fields, "t3");
        pdf_dict_put_int(ctx, locked, PDF_NAME(Ff), PDF_FIELD_IS_READ_ONLY);

        // Cut to /MaxLen: thirteen letters become the ten of ABCDEFGHIJ.
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 0, "t1", "ABCDEFGHIJKLM"), 1);
        // The limit counts characters, not UTF-8 bytes. 表单 is two characters (six bytes), so six
        // characters leave 表单ABCD.
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 0, "t2", "表单ABCDEFGHIJK"), 1);
        // The read-only field refuses with -1, and nothing is written: the saved t3 has no /V.
        QCOMPARE(vesk_textFormSetValue(ctx, doc, 0, "t3", "changed"), -1);
        QCOMPARE(vesk_toggleForm(ctx, doc, 0, "locked", nullptr, 1), -1);
        QCOMPARE(vesk_choiceFormSetValue(ctx, doc, 0, "fixed", "b"), -1);
        const QString out = path("limits.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_document(ctx, doc);

        const auto objects = qpdfObjects(out);
        QCOMPARE(fieldNamed(objects, "t1").value("/V").toString(), "u:ABCDEFGHIJ");
        QCOMPARE(fieldNamed(objects, "t2").value("/V").toString(), "u:表单ABCD");
        QVERIFY(!fieldNamed(objects, "t3").contains("/V"));
        // Only that the box is not /Yes is checked, since the read-only box refused the toggle.
        QVERIFY(fieldNamed(objects, "locked").value("/V").toString() != "/Yes");
        QCOMPARE(fieldNamed(objects, "fixed").value("/V").toString(), "u:a");
    }

    // A new field never takes a name the file already uses: two fields of one name would be
    // one field (one value, one signature) to every reader.
    void newFieldNamesAreUnique()
    {
        const QByteArray pdf = "%PDF-1.7\n"
                               "1 0 obj <</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 5 0 R 6 0 R]>>>> endobj\n"
                               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Annots[4 0 R 6 0 R]>> endobj\n"
                               "4 0 obj <</Type/Annot/Subtype/Widget/FT/Sig/T(Signature1)/Rect[10 10 100 50]>> endobj\n"
                               "5 0 obj <</FT/Sig/T(Signature3)>> endobj\n"
                               "6 0 obj <</Type/Annot/Subtype/Widget/FT/Tx/T(t4)/Rect[10 60 100 80]>> endobj\n"
                               "trailer <</Root 1 0 R/Size 7>>\n";
        const QString foreign = path("names.pdf");
        QFile f(foreign);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(pdf);
        f.close();
        pdf_document* doc = open(foreign);
        QVERIFY(doc);
        // The signature widget is made first, so the page holds three widgets when the text field
        // is named. t4 is tried, found taken, and t5 follows. Signature2 is free even though
        // Signature3 exists.
        QVERIFY(vesk_create_signature_widget(ctx, doc, 0, 0, 200, 10, 300, 50, 1) >= 0);
        QVERIFY(vesk_create_text_widget(ctx, doc, 0, 0, 0, 0, 200, 60, 300, 80, 1) >= 0);
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        QStringList names;
        // Names are read from /Fields in order, so the expected list also checks that new fields
        // are appended after the existing three.
        for (int i = 0; i < pdf_array_len(ctx, fields); ++i)
            names << QString::fromUtf8(pdf_dict_get_text_string(ctx, pdf_array_get(ctx, fields, i), PDF_NAME(T)));
        // Tried first: "Signature" + (signatures signed + 1) and "t" + (widgets + 1), both taken.
        QCOMPARE(names, (QStringList { "Signature1", "Signature3", "t4", "Signature2", "t5" }));
        pdf_drop_document(ctx, doc);
    }

    void permissionTest()
    {
        QCOMPARE(checkDocCanEditForm(ctx, form.toUtf8().constData(), nullptr), 1);

        // Owner-locked files: form filling forbidden, or allowed while other changes are not.
        const QString locked = path("locked.pdf");
        QString out;
        // Empty user password, owner password "owner", 256-bit AES, with form filling and other
        // changes both forbidden.
        QCOMPARE(folidex::test::run("qpdf", { "--encrypt", "", "owner", "256", "--form=n", "--modify-other=n", "--", form, locked }, &out), 0);
        QCOMPARE(checkDocCanEditForm(ctx, locked.toUtf8().constData(), nullptr), 0);
        const QString fillable = path("fillable.pdf");
        // This copy needs the user password "user" and allows only form changes. A wrong password
        // must yield 0.
        QCOMPARE(folidex::test::run("qpdf", { "--encrypt", "user", "owner", "256", "--modify=form", "--", form, fillable },
                                    &out),
                 0);
        QCOMPARE(checkDocCanEditForm(ctx, fillable.toUtf8().constData(), "user"), 1);
        QCOMPARE(checkDocCanEditForm(ctx, fillable.toUtf8().constData(), "wrong"), 0);

        // A certifying signature with DocMDP /P 1, and a field lock of every field.
        for (const QByteArray& params : { QByteArray("/P 1"), QByteArray("/Action/All") }) {
            // The signature's /Contents is a single byte, so the expected 0 depends only on the
            // transform parameters under /Reference, once with DocMDP /P 1 and once with
            // /Action/All.
            const QByteArray pdf = "%PDF-1.7\n"
                                   "1 0 obj <</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/SigFlags 3>>>> endobj\n"
                                   "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
                                   "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R]>> endobj\n"
                                   "4 0 obj <</Type/Annot/Subtype/Widget/FT/Sig/T(Signature1)/Rect[10 10 100 50]/V 5 0 R>> endobj\n"
                                   "5 0 obj <</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 10 20 10]"
                                   "/Contents<00>/Reference[<</Type/SigRef/TransformMethod/DocMDP/TransformParams 6 0 R>>]>> endobj\n"
                                   "6 0 obj <</Type/TransformParams/V/1.2 "
                + params + ">> endobj\n"
                           "trailer <</Root 1 0 R/Size 7>>\n";
            const QString certified = path("certified.pdf");
            QFile f(certified);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(pdf);
            f.close();
            QCOMPARE(checkDocCanEditForm(ctx, certified.toUtf8().constData(), nullptr), 0);
        }
    }

    void signExistingSignatureField()
    {
        // ca.pem and signer.p12, read below, are taken from the directory makeKeys was given. The
        // local server answers timestamp requests on 127.0.0.1.
        QVERIFY(tsafix::makeKeys(dir.path()));
        tsafix::Server server(dir.path());
        QVERIFY(server.start());
        // Trust anchors belong to the OpenSSL signer as a whole, so they are cleared before and
        // after this test.
        pkcs7_openssl_clear_trust_anchors();
        QCOMPARE(pkcs7_openssl_add_trust_anchors(path("ca.pem").toUtf8().constData()), 1);

        const QString signedPath = path("form-signed.pdf");
        QFile::remove(signedPath);
        // Signing works on a copy so form.pdf stays unsigned for other tests. The old copy is
        // removed first because QFile::copy does not overwrite.
        QVERIFY(QFile::copy(form, signedPath));
        const QByteArray p = signedPath.toUtf8();
        const QByteArray pfx = path("signer.p12").toUtf8();
        int rc = 0;
        fz_var(rc);
        QString error;
        pdf_document* doc = open(signedPath);
        QVERIFY(doc);
        fz_try(ctx) {
            // Signing the text field t3 must not return 1.
            QCOMPARE_NE(vesk_signatureFormSign(ctx, doc, 0, "t3", nullptr, pfx.constData(), "secret", nullptr,
                                               "127.0.0.1", server.port(), "/tsa", nullptr),
                        1); // not a signature field
            rc = vesk_signatureFormSign(ctx, doc, 0, "Signature1", nullptr, pfx.constData(), "secret", nullptr,
                                        "127.0.0.1", server.port(), "/tsa", nullptr);
            // The save follows the signing call in the same fz_try, and fz_always drops the
            // document whether or not either call throws.
            ws_pdf_save_incremental(ctx, doc, p.constData());
        }
        fz_always(ctx)
            pdf_drop_document(ctx, doc);
        fz_catch(ctx)
            error = QString::fromUtf8(fz_caught_message(ctx));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(rc, 1);

        QString out;
        folidex::test::run("pdfsig", { signedPath }, &out);
        QVERIFY2(out.contains("Signature Validation: Signature is Valid."), qPrintable(out));
        QVERIFY2(out.contains("Signature1"), qPrintable(out));
        // pdfsig lists one signature: the existing Signature1 was filled rather than a new field
        // added.
        QCOMPARE(out.count("Signature #"), 1); // the existing field, no new one

        doc = open(signedPath);
        QList<FormFieldInfo> recs = records(doc, 0);
        // After reopening, the signature record must report isSigned 1, where fillThenReopen saw
        // 0.
        for (const FormFieldInfo& r : recs)
            if (r.type == 6)
                QCOMPARE(r.isSigned, 1);
        freeAll(recs);
        pdf_drop_document(ctx, doc);
        pkcs7_openssl_clear_trust_anchors();
    }

    // Filling a list box draws a band behind each selected row, where MuPDF writes that row's
    // text, and scrolls a selection below the rows shown into view; other readers show it.
    void listBoxBands_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("top");
        QTest::newRow("b selected") << QStringList { "b" } << 1 << 0;
        QTest::newRow("a and c selected") << QStringList { "a", "c" } << 2 << 0;
        QTest::newRow("nothing selected") << QStringList {} << 0 << 0;
        QTest::newRow("g below the rows shown") << QStringList { "g" } << 1 << 4;
        QTest::newRow("d, the last row shown") << QStringList { "d" } << 1 << 0;
    }
    void listBoxBands()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, bands);
        QFETCH(int, top);
        // Eight options in a box of 60 points: four rows of 12-point text show.
        const fz_rect box = { 50, 50, 150, 110 };
        pdf_document* doc = open(plain);
        pdf_page* page = pdf_load_page(ctx, doc, 0);
        pdf_annot* list = Lyx_create_widget(ctx, doc, page, VESK_FIELD_LISTBOX, "list");
        pdf_obj* obj = pdf_annot_obj(ctx, list);
        // The flag is ORed into what Lyx_create_widget set.
        pdf_dict_put_int(ctx, obj, PDF_NAME(Ff), pdf_dict_get_int(ctx, obj, PDF_NAME(Ff)) | 0x200000);
        pdf_set_annot_rect(ctx, list, box);
        pdf_obj* opt = pdf_dict_put_array(ctx, obj, PDF_NAME(Opt), 8);
        for (const char* o : { "a", "b", "c", "d", "e", "f", "g", "h" })
            pdf_array_push_text_string(ctx, opt, o);
        // pdf_update_annot draws the first appearance before any value is set.
        pdf_update_annot(ctx, list);
        QList<QByteArray> values;
        for (const QString& v : selected)
            values << v.toUtf8();
        // Room for three pointers; the rows select at most two values. values keeps the UTF-8
        // bytes alive while v points into them.
        const char* v[3] = {};
        for (int i = 0; i < values.size(); ++i)
            v[i] = values[i].constData();
        QCOMPARE(vesk_choiceFormSetValues(ctx, doc, 0, "list", v, int(values.size())), 1);

        fz_buffer* buf = pdf_load_stream(ctx, pdf_dict_getp(ctx, obj, "AP/N"));
        unsigned char* data = nullptr;
        const size_t len = fz_buffer_storage(ctx, buf, &data);
        const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(len));
        fz_drop_buffer(ctx, buf);
        // Each band is one filled rectangle, so the count of "re\nf\n" equals the selected rows.
        // The band colour must appear exactly when there is a band.
        QCOMPARE(int(text.count("re\nf\n")), bands);
        QCOMPARE(text.contains("0.600006 0.756866 0.854904 rg\n"), bands > 0);
        // /TI is the top index. g is option 6 of 0..7 and falls below row 3, so the list scrolls
        // to 4 and shows e to h. d is option 3, the last row shown, so there is no scroll.
        QCOMPARE(pdf_dict_get_int(ctx, obj, PDF_NAME(TI)), top);

        // MuPDF's baselines: the first Td of the text, then one Td down per row.
        QList<double> baselines;
        double y = 0;
        // Starting at BT, the second number of each Td is its y move. Summed, they give the first
        // positioning and then each of the eight rows' baselines, nine in all.
        for (const QByteArray& l : text.mid(text.indexOf("BT\n")).split('\n'))
            if (l.endsWith(" Td")) {
                y += l.split(' ').value(1).toDouble();
                baselines << y;
            }
        QCOMPARE(baselines.size(), 9);
        // When scrolled, the appearance carries a cm, and the y move after "1 0 0 1 0 " is the
        // shift added to every baseline. Without a cm the shift is 0.
        const double shift = text.contains(" cm\n") ? text.mid(text.indexOf("1 0 0 1 0 ") + 10).split(' ').first().toDouble() : 0;
        int k = 0;
        for (const QByteArray& l : text.split('\n')) {
            // Rectangles starting "1 1 " are skipped as not bands. Every other re is matched, in
            // order, to the selected values.
            if (!l.endsWith(" re") || l.startsWith("1 1 "))
                continue;
            const QList<QByteArray> p = l.split(' ');
            const double y0 = p[1].toDouble(), height = p[3].toDouble();
            // Rows count from 1 because baselines[0] is the first positioning, not a row:
            // selecting c gives row 3.
            const int row = int(values.isEmpty() ? 0 : QByteArray("abcdefgh").indexOf(values[k++].at(0))) + 1;
            QVERIFY2(y0 < baselines[row] && baselines[row] < y0 + height, l.constData());
            // The row is inside the box once scrolled.
            QVERIFY(baselines[row] + shift > 1 && baselines[row] + shift + 9 < box.y1 - box.y0 - 1);
        }

        const QString out = path("list.pdf");
        QVERIFY(save(doc, out));
        pdf_drop_annot(ctx, list);
        fz_drop_page(ctx, &page->super);
        pdf_drop_document(ctx, doc);
        const QImage poppler = render(out, path("list-r"));
        QCOMPARE(folidex::test::run("mutool", { "draw", "-q", "-r", "72", "-o", path("list-m.png"), out, "1" }), 0);
        const QImage mupdf(path("list-m.png"));
        for (const QImage& img : { poppler, mupdf }) {
            int blue = 0;
            for (int yy = int(box.y0); yy < int(box.y1); ++yy)
                for (int xx = int(box.x0); xx < int(box.x1); ++xx) {
                    const QColor c = img.pixelColor(xx, yy);
                    // The band colour 0.600006 0.756866 0.854904 is about (153, 193, 218) in 8
                    // bits (0.6 × 255 = 153). The tolerance of 12 allows for each renderer's
                    // colour handling.
                    blue += qAbs(c.red() - 153) < 12 && qAbs(c.green() - 193) < 12 && qAbs(c.blue() - 218) < 12;
                }
            // A 100 by 12 point row is about 1200 pixels, so more than 300 per band shows a band
            // really drawn. With no selection, not one pixel may match.
            QVERIFY2(bands > 0 ? blue > 300 * bands : blue == 0, qPrintable(QString::number(blue)));
        }
    }

    void smallHelpers()
    {
        struct Split
        {
            const char* text;
            int pieces;
        };
        // A trailing separator adds no empty piece ("a\nb\n" is 2), an empty text gives 0, and
        // leading separators do give empty pieces ("\n\nx" is 3).
        for (const Split& s : { Split { "a\nb\n", 2 }, Split { "a\nb", 2 }, Split { "", 0 }, Split { "\n\nx", 3 } }) {
            char** out = nullptr;
            int n = -1;
            vesk::split_string(ctx, s.text, "\n", &out, &n);
            QCOMPARE(n, s.pieces);
            if (n == 2)
                QCOMPARE(QString(out[1]), "b");
            vesk::free_split_string(ctx, out, n);
        }

        pdf_obj* gray = pdf_new_array(ctx, nullptr, 1);
        pdf_array_push_real(ctx, gray, 0.5);
        pdf_obj* red = pdf_new_array(ctx, nullptr, 3);
        for (float c : { 1.f, 0.f, 0.f })
            pdf_array_push_real(ctx, red, c);
        pdf_obj* cmyk = pdf_new_array(ctx, nullptr, 4);
        for (int i = 0; i < 4; ++i)
            pdf_array_push_real(ctx, cmyk, 0);
        // One component is read as gray and three as RGB, each scaled to 0..255 (0.5 becomes 127).
        // Four components or a null object give a null string, and two null QStrings compare
        // equal.
        for (auto [obj, want] : { std::pair<pdf_obj*, const char*> { gray, "127,127,127" }, { red, "255,0,0" }, { cmyk, nullptr }, { nullptr, nullptr } }) {
            char* s = get_color_string(ctx, obj);
            QCOMPARE(QString(s), QString(want));
            fz_free(ctx, s);
        }
        pdf_drop_obj(ctx, gray);
        pdf_drop_obj(ctx, red);
        pdf_drop_obj(ctx, cmyk);

        // The text between the parentheses is returned with its quotes. Text without parentheses
        // gives null.
        char* e = extractString(ctx, "AFDate_FormatEx(\"yyyy-mm-dd\");");
        QCOMPARE(QString(e), "\"yyyy-mm-dd\"");
        fz_free(ctx, e);
        QVERIFY(!extractString(ctx, "no parenthesis"));

        // Lowercase "dashed" and capitalised "Beveled" both map to one-letter names, and a null
        // style gives S.
        QCOMPARE(QString(pdf_to_name(ctx, Lyx_get_border_style(ctx, "dashed"))), "D");
        QCOMPARE(QString(pdf_to_name(ctx, Lyx_get_border_style(ctx, "Beveled"))), "B");
        QCOMPARE(QString(pdf_to_name(ctx, Lyx_get_border_style(ctx, nullptr))), "S");

        // Two picture buttons in a document without fields: b1 then b2.
        pdf_document* doc = open(plain);
        for (const char* want : { "b1", "b2" }) {
            // Both buttons go on the second page (index 1), with 0 as the last argument. In a
            // document without fields the names count from b1.
            pdf_annot* b = vesk_create_imageButton_widget(ctx, doc, 1, "图", 0, 10, 10, 60, 60, 0);
            QVERIFY(b);
            char* name = pdf_field_name(ctx, pdf_annot_obj(ctx, b));
            QCOMPARE(QString(name), QString(want));
            fz_free(ctx, name);
            QVERIFY(!pdf_dict_getp(ctx, pdf_annot_obj(ctx, b), "MK/BC")); // no border colour without a border
            char* script = Lyx_get_script(ctx, pdf_dict_get(ctx, pdf_annot_obj(ctx, b), PDF_NAME(A)));
            QCOMPARE(QString(script), VESK_IMPORT_ICON_SCRIPT);
            fz_free(ctx, script);
            vesk_release_annot(ctx, b);
        }
        // The count covers the two new buttons, which are the document's only widgets.
        QCOMPARE(vesk_count_widgets(ctx, doc), 2);
        pdf_drop_document(ctx, doc);
    }

    // On a turned page the check box and the combo box carry the page's turn.
    void rotatedPageWidgets()
    {
        const QString turned = path("turned.pdf");
        QVERIFY(folidex::test::writePdf(turned, 1, {}, {}, { 90 }));
        pdf_document* doc = open(turned);
        QVERIFY(doc);
        pdf_annot* check = vesk_create_checkbox_widget(ctx, doc, 0, 0, "c", "t", 10, 10, 30, 30, 1);
        const char* opts[] = { "a", "b", "c" };
        pdf_annot* combo = vesk_create_choice_widget(ctx, doc, 0, "k", "t", opts, 3, "b", 10, 50, 120, 70);
        QVERIFY(check && combo);
        for (pdf_annot* w : { check, combo }) {
            pdf_obj* obj = pdf_annot_obj(ctx, w);
            // Each widget takes the page's 90 both as /Rotate and as /MK /R, and its /F must be
            // exactly 4.
            QCOMPARE(pdf_dict_get_int(ctx, obj, PDF_NAME(Rotate)), 90);
            QCOMPARE(pdf_to_int(ctx, pdf_dict_getp(ctx, obj, "MK/R")), 90);
            QCOMPARE(pdf_dict_get_int(ctx, obj, PDF_NAME(F)), 4);
        }
        // The combo's starting value is the default b passed to the creator.
        QCOMPARE(QString(pdf_field_value(ctx, pdf_annot_obj(ctx, combo))), "b");
        // The check box keeps MuPDF's own on-state name.
        QCOMPARE(QString(pdf_to_name(ctx, pdf_button_field_on_state(ctx, pdf_annot_obj(ctx, check)))), "Yes");
        vesk_release_annot(ctx, check);
        vesk_release_annot(ctx, combo);
        pdf_drop_document(ctx, doc);
    }
};

FOLIDEX_TEST_MAIN(TestEngineForms)
#include "tst_engine_forms.moc"
