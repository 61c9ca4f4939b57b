// One section per annotation kind: how a record becomes its PDF annotation (create), how an
// edited annotation of the file is rewritten (update), and how the import reads it back (read).
#include "items/AnnotationKinds.h"
#include "items/FreeTextLayout.h"
#include "items/ItemColors.h"
#include "save/SaveFonts.h"

#include "WSDocument.h"
#include "WSSignData.h"
#include "pdf_annot_group.h"
#include "pdf_page_space.h"
#include "vesk-util/vesk_annot.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using Input = AnnotationKinds::Input;
using Found = AnnotationKinds::Found;

namespace {

// ---- Shared fields ----

// The fields every kind has; each kind names the ones the save writes after the engine's
// creator, and the ones it rewrites on an edited annotation of the file.
enum Field : unsigned {
    Color = 1,
    Interior = 2,
    Date = 4,
    Border = 8,
    Opacity = 16,
    Author = 32,
    Contents = 64,
};
constexpr unsigned kEdited = Date | Opacity | Author | Contents;

void applyShared(fz_context* ctx, pdf_annot* annot, const Input& in, unsigned fields, int64_t now)
{
    if (fields & Color)
        pdf_set_annot_color(ctx, annot, 3, in.color);
    if ((fields & Interior) && in.hasInterior)
        pdf_set_annot_interior_color(ctx, annot, 3, in.interior);
    if (fields & Date)
        pdf_set_annot_modification_date(ctx, annot, now);
    if (fields & Border)
        pdf_set_annot_border(ctx, annot, in.border);
    if (fields & Opacity)
        pdf_set_annot_opacity(ctx, annot, in.opacity);
    if (fields & Author)
        pdf_set_annot_author(ctx, annot, in.author.constData());
    if (fields & Contents)
        pdf_set_annot_contents(ctx, annot, in.content.constData());
}

// The record's side of the shared fields.
void prepareShared(const WSSignData& r, Input* in)
{
    in->kind = r.getSignType();
    in->author = r.getAuthor().toUtf8();
    in->content = r.getContent().toUtf8();
    const QRectF box = r.getRectInPDF();
    in->rect = fz_make_rect(float(box.x()), float(box.y()), float(box.x() + box.width()), float(box.y() + box.height()));
    in->createRect = in->rect;
    in->opacity = r.getAlpha();
    in->border = float(r.getThickness());
}

// A colour text as three floats; black when it does not parse.
void rgbOf(const QString& hex, float out[3])
{
    out[0] = out[1] = out[2] = 0;
    ItemColors::hexToRgb(hex, out);
}

void fillColorAsInterior(const WSSignData& r, Input* in)
{
    in->hasInterior = !r.getFillColor().isEmpty();
    if (in->hasInterior)
        rgbOf(r.getFillColor(), in->interior);
}

void readShared(fz_context* ctx, pdf_annot* annot, pdf_obj* obj, Found* f)
{
    pdf_annot_color(ctx, annot, &f->n, f->c);
    f->num = pdf_to_num(ctx, obj);
    // Some types have no author; MuPDF refuses to give one for them.
    fz_try(ctx) {
        const char* author = pdf_annot_author(ctx, annot);
        f->author = author ? fz_strdup(ctx, author) : nullptr;
    }
    fz_catch(ctx)
        f->author = nullptr;
    const char* contents = pdf_annot_contents(ctx, annot);
    f->contents = contents ? fz_strdup(ctx, contents) : nullptr;
    f->modified = pdf_annot_modification_date(ctx, annot);
    // MuPDF answers -1 when /M is missing or cannot be read; such an annotation has no date,
    // which the list shows as second 0 of the epoch rather than a minute before it.
    if (f->modified == -1)
        f->modified = 0;
    f->opacity = pdf_annot_opacity(ctx, annot);
}

void sharedToRecord(const Found& f, WSSignData* r)
{
    r->setAnnotNum(f.num);
    r->setAuthor(f.author ? QString::fromUtf8(f.author) : QString());
    r->setContent(f.contents ? QString::fromUtf8(f.contents) : QString());
    r->setEditTime(QDateTime::fromSecsSinceEpoch(f.modified).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

QRectF boundsOf(const Found& f)
{
    return QRectF(f.bounds.x0, f.bounds.y0, f.bounds.x1 - f.bounds.x0, f.bounds.y1 - f.bounds.y0);
}

QString colorOf(const float* c, int n)
{
    return ItemColors::colorToQtString(c, n);
}

QString hexFromUnitColor(const float c[3])
{
    auto byte = [](float v) {
        double x = std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0);
        return int(x * 255);
    };
    return QString::asprintf("#%02X%02X%02X", byte(c[0]), byte(c[1]), byte(c[2]));
}

void readInterior(fz_context* ctx, pdf_annot* annot, Found* f)
{
    if (pdf_annot_has_interior_color(ctx, annot))
        pdf_annot_interior_color(ctx, annot, &f->icn, f->ic);
}

// ---- Note (Text) ----

void prepareNote(const WSSignData& r, Input* in)
{
    rgbOf(r.getFillColor(), in->color);
}

pdf_annot* createNote(fz_context* ctx, pdf_document* doc, int page, const Input& in, int*)
{
    return vesk_add_text_annot(ctx, doc, page, in.content.constData(), in.author.constData(), in.rect.x0, in.rect.y0);
}

void updateNote(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    ws_set_annot_bounds(ctx, annot, in.rect);
}

void readNote(fz_context* ctx, pdf_annot* annot, Found* f)
{
    pdf_obj* irt = pdf_dict_get(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(IRT));
    f->hasIrt = irt != nullptr;
    f->irt = irt ? pdf_to_num(ctx, irt) : 0;
}

void noteToRecord(const Found& f, WSSignData* r)
{
    r->setFillColor(colorOf(f.c, f.n));
    r->setAlpha(f.opacity);
    r->setRectInPDF(boundsOf(f));
}

// ---- Rectangle (Square) and ellipse (Circle) ----

void prepareShape(const WSSignData& r, Input* in)
{
    rgbOf(r.getBorderColor(), in->color);
    fillColorAsInterior(r, in);
    in->packedColor = PackedRgb(ItemColors::hexToIntColor(r.getTextColor()));
    const float thickness = float(r.getThickness());
    if (r.getSignType() == WSSignType::AnnotCircleData) {
        // The ellipse creator takes the width as it is, and its box grows by half of it below.
        const QRectF box = r.getRectInPDF();
        in->createRect.y1 = float(box.y() + box.height() + r.getThickness() * 0.5f);
        in->createWidth = thickness;
    } else {
        // The rectangle creator doubles the width it is given.
        in->createWidth = r.getThickness() * 0.5f;
    }
}

pdf_annot* createShape(fz_context* ctx, pdf_document* doc, int page, const Input& in, int* num)
{
    const fz_rect& b = in.createRect;
    if (in.kind == WSSignType::AnnotCircleData)
        return vesk_add_circle_annot(ctx, doc, page, in.content.constData(), in.packedColor, in.author.constData(), num,
                                     b.x0, b.y0, b.x1, b.y1, in.createWidth, false);
    return vesk_add_rect_annot(ctx, doc, page, in.content.constData(), in.packedColor, in.author.constData(), num, b.x0,
                               b.y0, b.x1, b.y1, in.createWidth, false);
}

void updateShape(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    ws_set_annot_bounds(ctx, annot, in.rect);
}

void readShape(fz_context* ctx, pdf_annot* annot, Found* f)
{
    f->border = pdf_annot_border(ctx, annot);
    readInterior(ctx, annot, f);
}

void shapeToRecord(const Found& f, WSSignData* r)
{
    r->setBorderColor(colorOf(f.c, f.n));
    r->setAlpha(f.opacity);
    r->setRectInPDF(boundsOf(f));
    r->setThickness(int(f.border));
    if (f.icn > 0)
        r->setFillColor(colorOf(f.ic, f.icn));
}

// ---- Free text ----

void prepareFreeText(const WSSignData& r, Input* in)
{
    in->packedColor = PackedRgb(ItemColors::hexToIntColor(r.getTextColor()));
    in->fontSize = r.getFontSizeInPDF();
    rgbOf(r.getTextColor(), in->textColor);
    // MuPDF draws a box's text with Helvetica and the standard Chinese font and writes every
    // character as one 16-bit code: a character outside the Basic Multilingual Plane (emoji,
    // rare CJK) would come out as several wrong characters. It is drawn as U+FFFD instead; the
    // contents keep it (the save tells the user which characters cannot be shown).
    const QList<uint> ucs4 = r.getContent().toUcs4();
    if (std::any_of(ucs4.cbegin(), ucs4.cend(), [](uint cp) { return cp > 0xFFFF; })) {
        QString drawn;
        for (uint cp : ucs4)
            drawn += cp > 0xFFFF ? QString(QChar(0xFFFD)) : QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        in->drawnContent = drawn.toUtf8();
    }
    const QRectF box = r.getRectInPDF();
    // A box turned a quarter reads across its height.
    in->turn = ws_quarter_turn(r.getDegree());
    const double lineWidth = in->turn % 180 ? box.height() : box.width();
    for (const FreeTextLayout::Char& c :
         FreeTextLayout::layout(r.getContent(), r.getFontName(), r.getFontSizeInPDF(), float(lineWidth), r.getIsMultiline()))
        in->placed.push_back({ int(c.c), float(c.pen.x()), float(c.pen.y()), c.latin ? 1 : 0 });
    in->placedFont = SaveFonts::getFontFileCachePath(FreeTextLayout::bundledFontPath()).toUtf8();
}

// Draws the box's appearance from drawnContent, then puts the full contents back without
// asking for a new appearance.
void drawFreeTextWithoutUnaddressable(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    if (in.kind != WSSignType::AnnotFreeTextData || in.drawnContent.isEmpty())
        return;
    pdf_set_annot_contents(ctx, annot, in.drawnContent.constData());
    pdf_update_annot(ctx, annot);
    pdf_dict_put_text_string(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Contents), in.content.constData());
}

// Replaces the appearance MuPDF drew for a free-text box (its own line height, a Chinese font
// it does not embed) with the text where the page view showed it. Should that fail, MuPDF's
// appearance stays: the box is still drawn, only less faithfully.
void drawFreeTextAsShown(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    if (in.kind != WSSignType::AnnotFreeTextData)
        return;
    fz_try(ctx)
        vesk_set_freeText_appearance(ctx, annot, in.rect, in.placed.data(), int(in.placed.size()), in.fontSize,
                                     in.textColor, in.placedFont.isEmpty() ? nullptr : in.placedFont.constData(), 0);
    fz_catch(ctx)
        fprintf(stderr, "free text appearance: %s\n", fz_caught_message(ctx));
}

// The kinds whose drawing lays a border over a fill (shapes, a closed arrow's head, the note's
// icon) draw their opacity once over the whole drawing, so every reader shows them alike.
void drawOpacityAsGroup(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    switch (in.kind) {
    case WSSignType::AnnotData:
    case WSSignType::AnnotRectData:
    case WSSignType::AnnotCircleData:
    case WSSignType::AnnotLineData:
    case WSSignType::AnnotArrowLineData:
        if (!in.reply)
            ws_group_annot_opacity(ctx, annot);
        break;
    default:
        break;
    }
}

// The /Rotate that turns a box's text by turn on its page (the page's own turn taken out).
void setFreeTextTurn(fz_context* ctx, pdf_annot* annot, int turn)
{
    pdf_obj* obj = pdf_annot_obj(ctx, annot);
    pdf_obj* pageObj = pdf_annot_page(ctx, annot)->obj;
    const int rotate = ws_quarter_turn(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate))) - turn);
    if (rotate != 0)
        pdf_dict_put_int(ctx, obj, PDF_NAME(Rotate), rotate);
    else
        pdf_dict_del(ctx, obj, PDF_NAME(Rotate));
}

pdf_annot* createFreeText(fz_context* ctx, pdf_document* doc, int page, const Input& in, int*)
{
    const fz_rect& b = in.rect;
    // No border colour, no border, left aligned, the default Helvetica.
    pdf_annot* annot = vesk_add_freeText_annot(ctx, doc, page, in.content.constData(), in.packedColor,
                                               in.author.constData(), 0, 0, b.x0, b.y0, b.x1, b.y1, in.fontSize, 0, 0,
                                               nullptr);
    // The creator turns the box with its page; a box turned on the page (a copy of a turned box of
    // the file) keeps its own turn.
    if (annot && in.turn != 0)
        setFreeTextTurn(ctx, annot, in.turn);
    return annot;
}

void updateFreeText(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    pdf_set_annot_default_appearance(ctx, annot, "Helv", in.fontSize, 3, in.textColor);
    ws_set_annot_bounds(ctx, annot, in.rect);
}

void readFreeText(fz_context* ctx, pdf_annot* annot, Found* f)
{
    const char* font = nullptr;
    pdf_annot_default_appearance(ctx, annot, &font, &f->daSize, &f->dn, f->dc);
    f->daFont = font ? fz_strdup(ctx, font) : nullptr;
    f->quadding = pdf_annot_quadding(ctx, annot);
    f->border = pdf_annot_border(ctx, annot);
    // A box's /Rotate turns its text counter-clockwise on the unrotated page, the page's /Rotate
    // turns everything clockwise: the text stands turned by their difference as displayed.
    pdf_obj* pageObj = pdf_annot_page(ctx, annot)->obj;
    f->turn = ws_quarter_turn(pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, pageObj, PDF_NAME(Rotate)))
                              - pdf_dict_get_int(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Rotate)));
    f->rcFound = extract_color_from_rc(ctx, pdf_annot_obj(ctx, annot), &f->rc[0], &f->rc[1], &f->rc[2]);
}

void freeTextToRecord(const Found& f, WSSignData* r)
{
    fprintf(stderr, "PDF_ANNOT_FREE_TEXT \n");
    qDebug() << "contentQString:" << r->getContent();
    float rgb[3] = { 0, 0, 0 };
    if (f.dn == 1) {
        rgb[0] = rgb[1] = rgb[2] = f.dc[0];
    } else if (f.dn >= 3) {
        // CMYK is turned into RGB by the same rule as annotation colours.
        const QColor q(colorOf(f.dc, f.dn));
        rgb[0] = float(q.redF());
        rgb[1] = float(q.greenF());
        rgb[2] = float(q.blueF());
    }
    fprintf(stderr, "color1: %f, color2: %f, color3: %f\n", rgb[0], rgb[1], rgb[2]);
    const QString daColor = hexFromUnitColor(rgb);
    r->setBorderColor(daColor);
    r->setAlpha(f.opacity);
    if (f.rcFound) {
        fprintf(stderr, "颜色：RGB(%d, %d, %d)\n", f.rc[0], f.rc[1], f.rc[2]);
        r->setTextColor(QString::asprintf("#%02X%02X%02X", f.rc[0], f.rc[1], f.rc[2]));
    } else {
        fprintf(stderr, "未找到颜色信息,使用DA\n");
        r->setTextColor(daColor);
    }
    qDebug() << "text_size_f:" << f.daSize;
    r->setFontSizeInPDF(f.daSize);
    r->setAlign(f.quadding);
    r->setFontName(f.daFont ? QString::fromUtf8(f.daFont) : QString());
    r->setIsMultiline(true);
    r->setDegree(f.turn);
    r->setRectInPDF(boundsOf(f));
    r->setThickness(int(f.border));
    r->setFillColor(colorOf(f.c, f.n));
}

// ---- Line and arrow (Line) ----

void prepareLine(const WSSignData& r, Input* in)
{
    rgbOf(r.getFillColor(), in->color);
    fillColorAsInterior(r, in);
    in->packedColor = PackedRgb(ItemColors::hexToIntColor(r.getFillColor()));
    // The ends are kept relative to the box origin, narrowed to single precision first.
    const QRectF box = r.getRectInPDF();
    const QPointF s = r.getStartP();
    const QPointF e = r.getEndP();
    in->a = fz_make_point(float(float(box.x()) + s.x()), float(float(box.y()) + s.y()));
    in->b = fz_make_point(float(float(box.x()) + e.x()), float(float(box.y()) + e.y()));
}

pdf_annot* createLine(fz_context* ctx, pdf_document* doc, int page, const Input& in, int* num)
{
    if (in.kind == WSSignType::AnnotLineData)
        return vesk_add_Line_annot(ctx, doc, page, in.content.constData(), in.packedColor, in.author.constData(), num,
                                   in.a.x, in.a.y, in.b.x, in.b.y, in.border, false);
    // Arrow code 0: a closed arrowhead at the end.
    return vesk_add_arrowLine_annot(ctx, doc, page, in.content.constData(), in.packedColor, in.author.constData(), num,
                                    0, in.a.x, in.a.y, in.b.x, in.b.y, in.border, false);
}

void updateLine(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    pdf_set_annot_line(ctx, annot, in.a, in.b);
}

void readLine(fz_context* ctx, pdf_annot* annot, Found* f)
{
    pdf_annot_line_ending_styles(ctx, annot, &f->startStyle, &f->endStyle);
    pdf_annot_line(ctx, annot, &f->la, &f->lb);
    f->border = pdf_annot_border(ctx, annot);
    readInterior(ctx, annot, f);
}

bool isArrowEnd(enum pdf_line_ending e)
{
    return e == PDF_ANNOT_LE_OPEN_ARROW || e == PDF_ANNOT_LE_CLOSED_ARROW;
}

void lineToRecord(const Found& f, WSSignData* r)
{
    r->setStartP(QPointF(f.la.x - f.bounds.x0, f.la.y - f.bounds.y0));
    r->setEndP(QPointF(f.lb.x - f.bounds.x0, f.lb.y - f.bounds.y0));
    r->setAlpha(f.opacity);
    r->setRectInPDF(boundsOf(f));
    r->setThickness(int(f.border));
    // The save writes /C (and /IC for arrows) from the line's colour: read /IC when there is
    // one, else /C, so plain lines keep theirs.
    QString color = colorOf(f.ic, f.icn);
    if (color.isEmpty())
        color = colorOf(f.c, f.n);
    r->setFillColor(color);
}

// ---- Ink ----

void prepareInk(const WSSignData& r, Input* in)
{
    rgbOf(r.getFillColor(), in->color);
    in->packedColor = PackedRgb(ItemColors::hexToIntColor(r.getFillColor()));
    // Strokes are kept normalised to the box; the PDF takes page points.
    const QRectF box = r.getRectInPDF();
    for (const QVariant& stroke : r.getDrawPaths()) {
        int n = 0;
        for (const QVariant& v : stroke.toList()) {
            const QPointF p = v.toPointF();
            in->points.push_back(
                fz_make_point(float(box.x() + p.x() * box.width()), float(box.y() + p.y() * box.height())));
            ++n;
        }
        if (n > 0)
            in->counts.push_back(n);
    }
}

pdf_annot* createInk(fz_context* ctx, pdf_document* doc, int page, const Input& in, int* num)
{
    if (in.counts.empty())
        return nullptr;
    return vesk_add_ink_annot(ctx, doc, page, in.content.constData(), in.points.data(), in.counts.data(),
                              int(in.counts.size()), in.packedColor, in.border, in.author.constData(), num, false);
}

void updateInk(fz_context* ctx, pdf_annot* annot, const Input& in)
{
    if (!in.counts.empty())
        pdf_set_annot_ink_list(ctx, annot, int(in.counts.size()), in.counts.data(), in.points.data());
}

void readInk(fz_context* ctx, pdf_annot* annot, Found* f)
{
    f->border = pdf_annot_border(ctx, annot);
    // Sizes come from what the ink list holds, never from a count stored elsewhere.
    const int strokes = pdf_annot_ink_list_count(ctx, annot);
    int total = 0;
    if (strokes > 0) {
        f->strokeLengths = static_cast<int*>(fz_malloc(ctx, sizeof(int) * size_t(strokes)));
        f->strokeCount = strokes;
        for (int i = 0; i < strokes; ++i) {
            f->strokeLengths[i] = std::max(0, pdf_annot_ink_list_stroke_count(ctx, annot, i));
            total += f->strokeLengths[i];
        }
    }
    if (total > 0) {
        f->points = static_cast<fz_point*>(fz_malloc(ctx, sizeof(fz_point) * size_t(total)));
        int k = 0;
        for (int i = 0; i < strokes; ++i)
            for (int j = 0; j < f->strokeLengths[i]; ++j)
                f->points[k++] = pdf_annot_ink_list_stroke_vertex(ctx, annot, i, j);
    }
}

void inkToRecord(const Found& f, WSSignData* r)
{
    // Box and strokes come from the ink drawing the import builds (inkStrokes).
    r->setFillColor(colorOf(f.c, f.n));
    r->setAlpha(f.opacity);
    r->setThickness(int(f.border));
}

// ---- Highlight ----

void prepareHighlight(const WSSignData& r, Input* in)
{
    rgbOf(r.getFillColor(), in->color);
    in->packedColor = PackedRgb(ItemColors::hexToIntColor(r.getFillColor()));
    for (const QVariant& v : r.getHighlightRects()) {
        const QRectF q = v.toRectF();
        const float x0 = float(q.x()), y0 = float(q.y());
        const float x1 = float(q.x() + q.width()), y1 = float(q.y() + q.height());
        // Corners: upper-left, upper-right, lower-left, lower-right of the marked text, so the
        // top edge runs along the text. Readers round a highlight's ends at the quad's sides: a
        // quad turned across the text (a line running down the page as shown, on a page turned
        // by /Rotate or in vertical writing) is drawn as a blob much wider than the line.
        if (q.height() > q.width())
            in->quads.push_back(fz_make_quad(x1, y0, x1, y1, x0, y0, x0, y1));
        else
            in->quads.push_back(fz_make_quad(x0, y0, x1, y0, x0, y1, x1, y1));
    }
}

pdf_annot* createHighlight(fz_context* ctx, pdf_document* doc, int page, const Input& in, int* num)
{
    // The rectangles are in page space; the creator takes the page as it is without its /Rotate.
    const fz_matrix toUnrotated = ws_page_to_unrotated_matrix(ctx, doc, page);
    for (fz_quad& q : in.quads)
        q = fz_transform_quad(q, toUnrotated);
    // The creator completes the annotation itself and answers its object number.
    if (!in.quads.empty())
        *num = vesk_add_highlight(ctx, doc, page, in.quads.data(), int(in.quads.size()), in.author.constData(),
                                  in.content.constData(), in.packedColor, in.opacity);
    return nullptr;
}

void readHighlight(fz_context* ctx, pdf_annot* annot, Found* f)
{
    if (!pdf_annot_has_quad_points(ctx, annot))
        return;
    const int count = pdf_annot_quad_point_count(ctx, annot);
    if (count <= 0)
        return;
    f->quads = static_cast<fz_quad*>(fz_malloc(ctx, sizeof(fz_quad) * size_t(count)));
    f->quadCount = count;
    for (int i = 0; i < count; ++i)
        f->quads[i] = pdf_annot_quad_point(ctx, annot, i);
}

void highlightToRecord(const Found& f, WSSignData* r)
{
    fprintf(stderr, "PDF_ANNOT_HIGHLIGHT \n");
    QVariantList rects;
    for (int i = 0; i < f.quadCount; ++i) {
        // The bounds of all four corners: quads come in every orientation (turned with the
        // text, or written in another corner order by other programs).
        const fz_rect b = fz_rect_from_quad(f.quads[i]);
        const QRectF rect(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        qDebug() << "highlight rect:" << rect;
        rects.append(rect);
    }
    r->setHighlightRects(rects);
    r->setAlpha(f.opacity);
    r->setFillColor(colorOf(f.c, f.n));
}

// ---- The table of kinds ----

struct Kind
{
    WSSignType::Type kind;
    int pdfType;
    unsigned createFields; // written after the engine's creator
    unsigned updateFields; // rewritten on an edited annotation of the file
    void (*prepare)(const WSSignData&, Input*);
    pdf_annot* (*create)(fz_context*, pdf_document*, int, const Input&, int*);
    void (*update)(fz_context*, pdf_annot*, const Input&); // after the shared fields; may be null
    void (*read)(fz_context*, pdf_annot*, Found*);
    void (*toRecord)(const Found&, WSSignData*);
};

const Kind kKinds[] = {
    { WSSignType::AnnotData, PDF_ANNOT_TEXT, Color | Date | Opacity, Color | kEdited, prepareNote, createNote,
      updateNote, readNote, noteToRecord },
    { WSSignType::AnnotRectData, PDF_ANNOT_SQUARE, Color | Interior | Date | Opacity,
      Color | Interior | Border | kEdited, prepareShape, createShape, updateShape, readShape, shapeToRecord },
    { WSSignType::AnnotCircleData, PDF_ANNOT_CIRCLE, Color | Interior | Date | Opacity,
      Color | Interior | Border | kEdited, prepareShape, createShape, updateShape, readShape, shapeToRecord },
    { WSSignType::AnnotFreeTextData, PDF_ANNOT_FREE_TEXT, Date, Date | Author | Contents, prepareFreeText,
      createFreeText, updateFreeText, readFreeText, freeTextToRecord },
    { WSSignType::AnnotLineData, PDF_ANNOT_LINE, Date | Opacity, Color | Interior | Border | kEdited, prepareLine,
      createLine, updateLine, readLine, lineToRecord },
    { WSSignType::AnnotArrowLineData, PDF_ANNOT_LINE, Date | Opacity, Color | Interior | Border | kEdited,
      prepareLine, createLine, updateLine, readLine, lineToRecord },
    { WSSignType::AnnotDrawData, PDF_ANNOT_INK, Date | Opacity, Color | Border | kEdited, prepareInk, createInk,
      updateInk, readInk, inkToRecord },
    // The quads of a highlight are not rewritten when it is edited.
    { WSSignType::AnnotHighlightData, PDF_ANNOT_HIGHLIGHT, 0, Color | kEdited, prepareHighlight, createHighlight,
      nullptr, readHighlight, highlightToRecord },
};

// Not inlined: its loop would otherwise sit in the callers' fz_try frames.
Q_NEVER_INLINE const Kind* kindOf(WSSignType::Type kind)
{
    for (const Kind& k : kKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

const Kind* kindOfPdfType(int type)
{
    for (const Kind& k : kKinds)
        if (k.pdfType == type)
            return &k;
    return nullptr;
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexPair(const char* p)
{
    auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return v(p[0]) * 16 + v(p[1]);
}

} // namespace

bool extract_color_from_rc(fz_context* ctx, pdf_obj* annotObj, int* r, int* g, int* b)
{
    pdf_obj* rc = pdf_dict_get(ctx, annotObj, PDF_NAME(RC));
    if (!pdf_is_string(ctx, rc))
        return false;
    const char* s = pdf_to_str_buf(ctx, rc);
    const size_t len = pdf_to_str_len(ctx, rc);
    size_t start = 0;
    while (start + 6 <= len) {
        size_t at = len;
        for (size_t i = start; i + 6 <= len; ++i) {
            if (memcmp(s + i, "color:", 6) == 0) {
                at = i;
                break;
            }
        }
        if (at == len)
            return false;
        // Only the first "#" after the style name counts.
        for (size_t h = at + 6; h < len; ++h) {
            if (s[h] != '#')
                continue;
            bool ok = h + 6 < len;
            for (int k = 1; ok && k <= 6; ++k)
                ok = isHex(s[h + k]);
            if (ok) {
                *r = hexPair(s + h + 1);
                *g = hexPair(s + h + 3);
                *b = hexPair(s + h + 5);
                return true;
            }
            break;
        }
        start = at + 6;
    }
    return false;
}

bool AnnotationKinds::isWritten(WSSignType::Type kind)
{
    return kindOf(kind) != nullptr;
}

AnnotationKinds::Input AnnotationKinds::prepare(const WSSignData& record)
{
    Input in;
    prepareShared(record, &in);
    if (const Kind* k = kindOf(in.kind))
        k->prepare(record, &in);
    return in;
}

AnnotationKinds::Input AnnotationKinds::prepareReply(const WSSignData& reply)
{
    Input in;
    prepareShared(reply, &in);
    in.kind = WSSignType::AnnotData;
    in.reply = true;
    return in;
}

int AnnotationKinds::create(fz_context* ctx, pdf_document* doc, int page, const Input& in, int64_t now,
                            const char** error)
{
    const Kind* k = kindOf(in.kind);
    fz_var(k);
    if (!k)
        return 0;
    pdf_annot* annot = nullptr;
    int num = 0;
    bool failed = false;
    fz_var(annot);
    fz_var(num);
    fz_try(ctx) {
        annot = k->create(ctx, doc, page, in, &num);
        if (annot) {
            // The shape creators leave the appearance to this one update, after every field.
            applyShared(ctx, annot, in, k->createFields, now);
            pdf_update_annot(ctx, annot);
            drawFreeTextWithoutUnaddressable(ctx, annot, in);
            drawFreeTextAsShown(ctx, annot, in);
            drawOpacityAsGroup(ctx, annot, in);
            num = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
        }
    }
    fz_always(ctx) {
        if (annot)
            vesk_release_annot(ctx, annot);
    }
    fz_catch(ctx)
        failed = true;
    if (failed) {
        if (error)
            *error = fz_caught_message(ctx);
        return 0;
    }
    return num > 0 ? num : 0;
}

bool AnnotationKinds::update(fz_context* ctx, pdf_annot* annot, const Input& in, int64_t now, const char** error)
{
    const Kind* k = kindOf(in.kind);
    fz_var(k);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) {
        if (in.reply) {
            applyShared(ctx, annot, in, Date | Author | Contents, now);
        } else if (k) {
            applyShared(ctx, annot, in, k->updateFields, now);
            if (k->update)
                k->update(ctx, annot, in);
        }
        pdf_update_annot(ctx, annot);
        if (!in.reply) {
            drawFreeTextWithoutUnaddressable(ctx, annot, in);
            drawFreeTextAsShown(ctx, annot, in);
            drawOpacityAsGroup(ctx, annot, in);
        }
    }
    fz_catch(ctx)
        ok = false;
    if (!ok && error)
        *error = fz_caught_message(ctx);
    return ok;
}

AnnotationKinds::ReadResult AnnotationKinds::read(fz_context* ctx, pdf_annot* annot, fz_rect pageBounds, Found* f,
                                                  pdf_annot** next)
{
    fz_try(ctx)
        *next = pdf_next_annot(ctx, annot);
    fz_catch(ctx)
        *next = nullptr;
    ReadResult result = ReadOk;
    fz_try(ctx) {
        pdf_obj* obj = pdf_annot_obj(ctx, annot);
        f->type = pdf_annot_type(ctx, annot);
        const int flags = pdf_dict_get_int(ctx, obj, PDF_NAME(F));
        // Replies are hidden from the page but belong to their parent's thread.
        const bool reply = f->type == PDF_ANNOT_TEXT && pdf_dict_get(ctx, obj, PDF_NAME(IRT));
        if (((flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN)) && !reply) || f->type == PDF_ANNOT_POPUP
            || f->type == PDF_ANNOT_SCREEN || f->type == PDF_ANNOT_LINK) {
            result = ReadSkipped;
            break;
        }
        f->bounds = pdf_bound_annot(ctx, annot);
        const fz_rect inter = fz_intersect_rect(f->bounds, pageBounds);
        if (inter.x0 >= inter.x1 || inter.y0 >= inter.y1) {
            result = ReadOutside;
            break;
        }
        const Kind* k = kindOfPdfType(f->type);
        if (!k) {
            result = ReadUnsupported;
            break;
        }
        readShared(ctx, annot, obj, f);
        k->read(ctx, annot, f);
        // A font size of 0 asks the writing program to fit the text to the box; the box's
        // appearance stream holds that text as it fits. An item would draw it at size 0, so the
        // annotation stays part of the page image, drawn from its appearance as other readers do.
        if (f->type == PDF_ANNOT_FREE_TEXT && !(f->daSize > 0))
            result = ReadSkipped;
    }
    fz_catch(ctx)
        result = ReadFailed;
    return result;
}

void AnnotationKinds::release(fz_context* ctx, Found* f)
{
    fz_free(ctx, f->author);
    fz_free(ctx, f->contents);
    fz_free(ctx, f->daFont);
    fz_free(ctx, f->quads);
    fz_free(ctx, f->strokeLengths);
    fz_free(ctx, f->points);
    f->author = f->contents = f->daFont = nullptr;
    f->quads = nullptr;
    f->strokeLengths = nullptr;
    f->points = nullptr;
}

WSSignType::Type AnnotationKinds::recordKind(const Found& f)
{
    switch (f.type) {
    case PDF_ANNOT_LINE:
        // A line with any arrow head is an arrow; other endings come back as plain lines rather
        // than as records nobody could save.
        return isArrowEnd(f.endStyle) || isArrowEnd(f.startStyle) ? WSSignType::AnnotArrowLineData
                                                                  : WSSignType::AnnotLineData;
    case PDF_ANNOT_HIGHLIGHT:
        // Without quad points there is nothing to show: the highlight is left out.
        return f.quadCount > 0 ? WSSignType::AnnotHighlightData : WSSignType::Type(0);
    default: {
        const Kind* k = kindOfPdfType(f.type);
        return k ? k->kind : WSSignType::Type(0);
    }
    }
}

void AnnotationKinds::toRecord(const Found& f, WSSignData* record)
{
    const WSSignType::Type kind = recordKind(f);
    const Kind* k = kindOf(kind);
    if (!k)
        return;
    record->setSignType(kind);
    sharedToRecord(f, record);
    k->toRecord(f, record);
}

QVariantList AnnotationKinds::inkStrokes(const Found& f)
{
    QVariantList paths;
    int k = 0;
    for (int i = 0; i < f.strokeCount; ++i) {
        QVariantList points;
        for (int j = 0; j < f.strokeLengths[i]; ++j, ++k)
            points.append(QPointF(f.points[k].x, f.points[k].y));
        paths.append(QVariant(points));
    }
    return paths;
}

const char* AnnotationKinds::unsupportedTypeLine(int type)
{
    switch (type) {
    case PDF_ANNOT_UNKNOWN:
        return "PDF_ANNOT_UNKNOWN \n";
    case PDF_ANNOT_SOUND:
        return "PDF_ANNOT_SOUND \n";
    case PDF_ANNOT_REDACT:
        return "PDF_ANNOT_REDACT \n";
    case PDF_ANNOT_3D:
        return "PDF_ANNOT_3D \n";
    case PDF_ANNOT_TRAP_NET:
        return "PDF_ANNOT_TRAP_NET \n";
    case PDF_ANNOT_UNDERLINE:
        return "PDF_ANNOT_UNDERLINE \n";
    case PDF_ANNOT_PRINTER_MARK:
        return "PDF_ANNOT_PRINTER_MARK \n";
    case PDF_ANNOT_STRIKE_OUT:
        return "PDF_ANNOT_STRIKE_OUT \n";
    case PDF_ANNOT_MOVIE:
        return "PDF_ANNOT_MOVIE \n";
    case PDF_ANNOT_SQUIGGLY:
        return "PDF_ANNOT_SQUIGGLY \n";
    case PDF_ANNOT_WATERMARK:
        return "PDF_ANNOT_WATERMARK \n";
    case PDF_ANNOT_POLYGON:
        return "PDF_ANNOT_POLYGON \n";
    case PDF_ANNOT_STAMP:
        return "PDF_ANNOT_STAMP \n";
    case PDF_ANNOT_CARET:
        return "PDF_ANNOT_CARET \n";
    case PDF_ANNOT_POLY_LINE:
        return "PDF_ANNOT_POLY_LINE \n";
    case PDF_ANNOT_FILE_ATTACHMENT:
        return "PDF_ANNOT_FILE_ATTACHMENT \n";
    case PDF_ANNOT_WIDGET:
        return "PDF_ANNOT_WIDGET \n";
    default:
        return "Unknown annotation type! \n";
    }
}
