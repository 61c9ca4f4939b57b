// Importing the annotations a file already carries as items of the store.
#include "WSDocument.h"
#include "WSSignData.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QPointF>
#include <QRectF>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <cstdio>

namespace {

// What one annotation of the file becomes; read with the document locked, turned into a
// record afterwards (inserting records emits signals, which never happens under a lock).
struct ImportedAnnot {
    int page = 0;
    WSSignType::Type kind = WSSignType::Type(0);
    bool reply = false;
    int irt = 0;
    int num = 0;
    QString author;
    QString content;
    qint64 modified = 0;
    QString color;
    QString interior;
    bool hasInterior = false;
    float opacity = 1;
    float border = 0;
    QRectF rect;
    QPointF startP;
    QPointF endP;
    QVariantList highlightRects;
    QList<QVariantList> strokes;
    // Free text.
    QString daFont;
    float daSize = 0;
    QString daColor;
    QString rcColor;
    int quadding = 0;
};

const char* unsupportedTypeLine(int type)
{
    switch (type) {
    case PDF_ANNOT_UNKNOWN: return "PDF_ANNOT_UNKNOWN \n";
    case PDF_ANNOT_SOUND: return "PDF_ANNOT_SOUND \n";
    case PDF_ANNOT_REDACT: return "PDF_ANNOT_REDACT \n";
    case PDF_ANNOT_3D: return "PDF_ANNOT_3D \n";
    case PDF_ANNOT_TRAP_NET: return "PDF_ANNOT_TRAP_NET \n";
    case PDF_ANNOT_UNDERLINE: return "PDF_ANNOT_UNDERLINE \n";
    case PDF_ANNOT_PRINTER_MARK: return "PDF_ANNOT_PRINTER_MARK \n";
    case PDF_ANNOT_STRIKE_OUT: return "PDF_ANNOT_STRIKE_OUT \n";
    case PDF_ANNOT_MOVIE: return "PDF_ANNOT_MOVIE \n";
    case PDF_ANNOT_SQUIGGLY: return "PDF_ANNOT_SQUIGGLY \n";
    case PDF_ANNOT_WATERMARK: return "PDF_ANNOT_WATERMARK \n";
    case PDF_ANNOT_POLYGON: return "PDF_ANNOT_POLYGON \n";
    case PDF_ANNOT_STAMP: return "PDF_ANNOT_STAMP \n";
    case PDF_ANNOT_CARET: return "PDF_ANNOT_CARET \n";
    case PDF_ANNOT_POLY_LINE: return "PDF_ANNOT_POLY_LINE \n";
    case PDF_ANNOT_FILE_ATTACHMENT: return "PDF_ANNOT_FILE_ATTACHMENT \n";
    case PDF_ANNOT_WIDGET: return "PDF_ANNOT_WIDGET \n";
    default: return "Unknown annotation type! \n";
    }
}

QString hexFromUnitColor(const float c[3])
{
    auto byte = [](float v) {
        double x = std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0);
        return int(x * 255);
    };
    return QString::asprintf("#%02X%02X%02X", byte(c[0]), byte(c[1]), byte(c[2]));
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

// Finds a "color:#RRGGBB" style in the annotation's rich text.
bool extract_color_from_rc(fz_context* ctx, pdf_obj* annotObj, int* r, int* g, int* b)
{
    pdf_obj* rc = pdf_dict_get(ctx, annotObj, PDF_NAME(RC));
    if (!pdf_is_string(ctx, rc))
        return false;
    const char* s = pdf_to_str_buf(ctx, rc);
    const size_t len = pdf_to_str_len(ctx, rc);
    if (len < 1)
        return false;
    size_t start = 0;
    while (start + 6 <= len) {
        size_t at = std::string::npos;
        for (size_t i = start; i + 6 <= len; ++i) {
            if (memcmp(s + i, "color:", 6) == 0) {
                at = i;
                break;
            }
        }
        if (at == std::string::npos)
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

void WSDocument::get_annotations()
{
    QList<ImportedAnnot> found;
    {
        QMutexLocker locker(&documentLock());
        if (!fzDocument || !isOpened())
            return;
        fz_context* ctx = fzContext;
        pdf_document* pdf = pdf_specifics(ctx, fzDocument);
        if (!pdf)
            return;
        int pages = 0;
        fz_try(ctx)
            pages = pdf_count_pages(ctx, pdf);
        fz_catch(ctx)
            pages = 0;

        for (int p = 0; p < pages; ++p) {
            pdf_page* page = nullptr;
            fz_var(page);
            fz_try(ctx)
            {
                page = pdf_load_page(ctx, pdf, p);
                const fz_rect pageBounds = pdf_bound_page(ctx, page);
                pdf_annot* next = nullptr;
                for (pdf_annot* annot = pdf_first_annot(ctx, page); annot; annot = next) {
                    next = pdf_next_annot(ctx, annot);
                    ImportedAnnot a;
                    a.page = p;
                    // A damaged annotation is skipped without ending the import.
                    bool keep = false;
                    fz_try(ctx)
                    {
                        pdf_obj* obj = pdf_annot_obj(ctx, annot);
                        const int type = pdf_annot_type(ctx, annot);
                        const int flags = pdf_dict_get_int(ctx, obj, PDF_NAME(F));
                        if ((flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN)) || type == PDF_ANNOT_POPUP
                            || type == PDF_ANNOT_SCREEN || type == PDF_ANNOT_LINK)
                            break;
                        const fz_rect bounds = pdf_bound_annot(ctx, annot);
                        const fz_rect inter = fz_intersect_rect(bounds, pageBounds);
                        if (inter.x0 >= inter.x1 || inter.y0 >= inter.y1) {
                            qDebug() << "注释超出页面范围，跳过";
                            break;
                        }
                        switch (type) {
                        case PDF_ANNOT_TEXT: a.kind = WSSignType::AnnotData; break;
                        case PDF_ANNOT_SQUARE: a.kind = WSSignType::AnnotRectData; break;
                        case PDF_ANNOT_CIRCLE: a.kind = WSSignType::AnnotCircleData; break;
                        case PDF_ANNOT_LINE: a.kind = WSSignType::AnnotLineData; break;
                        case PDF_ANNOT_FREE_TEXT: a.kind = WSSignType::AnnotFreeTextData; break;
                        case PDF_ANNOT_HIGHLIGHT: a.kind = WSSignType::AnnotHighlightData; break;
                        case PDF_ANNOT_INK: a.kind = WSSignType::AnnotDrawData; break;
                        default:
                            fputs(unsupportedTypeLine(type), stderr);
                            break;
                        }
                        if (a.kind == WSSignType::Type(0))
                            break;

                        int n = 0;
                        float c[4] = { 0, 0, 0, 0 };
                        pdf_annot_color(ctx, annot, &n, c);
                        a.color = colorToQtString(c, n);
                        a.num = pdf_to_num(ctx, obj);
                        fz_try(ctx)
                            a.author = QString::fromUtf8(pdf_annot_author(ctx, annot));
                        fz_catch(ctx)
                            a.author.clear();
                        a.content = QString::fromUtf8(pdf_annot_contents(ctx, annot));
                        a.modified = pdf_annot_modification_date(ctx, annot);
                        a.opacity = pdf_annot_opacity(ctx, annot);
                        a.rect = QRectF(bounds.x0, bounds.y0, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0);

                        switch (a.kind) {
                        case WSSignType::AnnotData: {
                            pdf_obj* irt = pdf_dict_get(ctx, obj, PDF_NAME(IRT));
                            if (irt) {
                                a.reply = true;
                                a.irt = pdf_to_num(ctx, irt);
                            }
                            break;
                        }
                        case WSSignType::AnnotRectData:
                        case WSSignType::AnnotCircleData:
                            a.border = pdf_annot_border(ctx, annot);
                            if (pdf_annot_has_interior_color(ctx, annot)) {
                                int in = 0;
                                float ic[4] = { 0, 0, 0, 0 };
                                pdf_annot_interior_color(ctx, annot, &in, ic);
                                a.hasInterior = in > 0;
                                a.interior = colorToQtString(ic, in);
                            }
                            break;
                        case WSSignType::AnnotLineData: {
                            enum pdf_line_ending startStyle = PDF_ANNOT_LE_NONE, endStyle = PDF_ANNOT_LE_NONE;
                            pdf_annot_line_ending_styles(ctx, annot, &startStyle, &endStyle);
                            // A line with any arrow head is an arrow; other endings come back as
                            // plain lines rather than as items nobody can save.
                            const bool arrow = endStyle == PDF_ANNOT_LE_OPEN_ARROW || endStyle == PDF_ANNOT_LE_CLOSED_ARROW
                                || startStyle == PDF_ANNOT_LE_OPEN_ARROW || startStyle == PDF_ANNOT_LE_CLOSED_ARROW;
                            a.kind = arrow ? WSSignType::AnnotArrowLineData : WSSignType::AnnotLineData;
                            fz_point pa, pb;
                            pdf_annot_line(ctx, annot, &pa, &pb);
                            a.startP = QPointF(pa.x - bounds.x0, pa.y - bounds.y0);
                            a.endP = QPointF(pb.x - bounds.x0, pb.y - bounds.y0);
                            a.border = pdf_annot_border(ctx, annot);
                            // The save writes /C (and /IC for arrows) from the line's colour:
                            // read /IC when there is one, else /C, so plain lines keep theirs.
                            if (pdf_annot_has_interior_color(ctx, annot)) {
                                int in = 0;
                                float ic[4] = { 0, 0, 0, 0 };
                                pdf_annot_interior_color(ctx, annot, &in, ic);
                                a.interior = colorToQtString(ic, in);
                            }
                            if (a.interior.isEmpty())
                                a.interior = a.color;
                            break;
                        }
                        case WSSignType::AnnotFreeTextData: {
                            fprintf(stderr, "PDF_ANNOT_FREE_TEXT \n");
                            const char* font = nullptr;
                            float size = 0;
                            int dn = 0;
                            float dc[4] = { 0, 0, 0, 0 };
                            pdf_annot_default_appearance(ctx, annot, &font, &size, &dn, dc);
                            float rgb[3] = { 0, 0, 0 };
                            if (dn == 1) {
                                rgb[0] = rgb[1] = rgb[2] = dc[0];
                            } else if (dn >= 3) {
                                // CMYK is turned into RGB by the same rule as annotation colours.
                                const QString hex = colorToQtString(dc, dn);
                                const QColor q(hex);
                                rgb[0] = q.redF();
                                rgb[1] = q.greenF();
                                rgb[2] = q.blueF();
                            }
                            fprintf(stderr, "color1: %f, color2: %f, color3: %f\n", rgb[0], rgb[1], rgb[2]);
                            a.daColor = hexFromUnitColor(rgb);
                            a.daFont = font ? QString::fromUtf8(font) : QString();
                            a.daSize = size;
                            a.quadding = pdf_annot_quadding(ctx, annot);
                            a.border = pdf_annot_border(ctx, annot);
                            int r = 0, g = 0, b = 0;
                            if (extract_color_from_rc(ctx, obj, &r, &g, &b)) {
                                fprintf(stderr, "颜色：RGB(%d, %d, %d)\n", r, g, b);
                                a.rcColor = QString::asprintf("#%02X%02X%02X", r, g, b);
                            } else {
                                fprintf(stderr, "未找到颜色信息,使用DA\n");
                            }
                            break;
                        }
                        case WSSignType::AnnotHighlightData: {
                            fprintf(stderr, "PDF_ANNOT_HIGHLIGHT \n");
                            if (!pdf_annot_has_quad_points(ctx, annot))
                                break;
                            const int count = pdf_annot_quad_point_count(ctx, annot);
                            for (int i = 0; i < count; ++i) {
                                const fz_quad q = pdf_annot_quad_point(ctx, annot, i);
                                const float x = std::min(q.ul.x, q.ll.x);
                                const float y = std::min(q.ul.y, q.ur.y);
                                const QRectF r(x, y, std::max(q.ur.x, q.lr.x) - x, std::max(q.ll.y, q.lr.y) - y);
                                a.highlightRects.append(r);
                            }
                            break;
                        }
                        case WSSignType::AnnotDrawData: {
                            a.border = pdf_annot_border(ctx, annot);
                            const int strokes = pdf_annot_ink_list_count(ctx, annot);
                            for (int i = 0; i < strokes; ++i) {
                                QVariantList points;
                                const int k = pdf_annot_ink_list_stroke_count(ctx, annot, i);
                                for (int j = 0; j < k; ++j) {
                                    const fz_point v = pdf_annot_ink_list_stroke_vertex(ctx, annot, i, j);
                                    points.append(QPointF(v.x, v.y));
                                }
                                a.strokes.append(points);
                            }
                            break;
                        }
                        default:
                            break;
                        }
                        if (a.kind == WSSignType::AnnotHighlightData && a.highlightRects.isEmpty())
                            break;
                        keep = true;
                    }
                    fz_catch(ctx)
                    {
                        qWarning() << "📄 注释读取失败，跳过:" << fz_caught_message(ctx);
                        keep = false;
                    }
                    if (keep)
                        found.append(a);
                }
            }
            fz_always(ctx)
                fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
            fz_catch(ctx)
                qWarning() << "📄 无法读取第" << p << "页的注释:" << fz_caught_message(ctx);
        }
    }

    bool hadInk = false;
    for (const ImportedAnnot& a : qAsConst(found)) {
        const QString editTime = QDateTime::fromSecsSinceEpoch(a.modified).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        if (a.kind == WSSignType::AnnotDrawData) {
            // An ink annotation the page already holds is not imported again.
            bool present = false;
            for (QObject* o : getSignDataWithPage(a.page)) {
                auto* s = qobject_cast<WSSignData*>(o);
                present = present || (s && s->getSignType() == WSSignType::AnnotDrawData && s->getAnnotNum() == a.num);
            }
            if (present)
                continue;
            if (!hadInk) {
                hadInk = true;
                setDrawPaths({});
            }
            QVariantList paths;
            for (const QVariantList& stroke : a.strokes)
                paths.append(QVariant(stroke));
            setDrawPaths(paths);
            m_currentDrawPage = a.page;
            WSSignData* item = convertDrawDataToSignData();
            if (!item)
                continue;
            item->setFillColor(a.color);
            item->setAlpha(a.opacity);
            item->setAnnotNum(a.num);
            item->setAuthor(a.author);
            item->setContent(a.content);
            item->setEditTime(editTime);
            item->setThickness(int(a.border));
            item->setIsNew(false);
            item->setHasEdit(false);
            setDrawPaths({});
            continue;
        }

        auto* item = new WSSignData(this);
        item->setSignType(a.kind);
        item->setIsNew(false);
        item->setPageNumber(a.page);
        item->setPageSize(pageSizes.value(a.page, QSizeF(-1, -1)));
        item->setIsSelect(false);
        item->setAnnotNum(a.num);
        item->setAuthor(a.author);
        item->setContent(a.content);
        item->setEditTime(editTime);
        switch (a.kind) {
        case WSSignType::AnnotData:
            item->setFillColor(a.color);
            item->setAlpha(a.opacity);
            item->setRectInPDF(a.rect);
            break;
        case WSSignType::AnnotRectData:
        case WSSignType::AnnotCircleData:
            item->setBorderColor(a.color);
            item->setAlpha(a.opacity);
            item->setRectInPDF(a.rect);
            item->setThickness(int(a.border));
            if (a.hasInterior)
                item->setFillColor(a.interior);
            break;
        case WSSignType::AnnotLineData:
        case WSSignType::AnnotArrowLineData:
            item->setStartP(a.startP);
            item->setEndP(a.endP);
            item->setAlpha(a.opacity);
            item->setRectInPDF(a.rect);
            item->setThickness(int(a.border));
            item->setFillColor(a.interior);
            break;
        case WSSignType::AnnotFreeTextData:
            qDebug() << "contentQString:" << a.content;
            item->setBorderColor(a.daColor);
            item->setAlpha(a.opacity);
            item->setTextColor(a.rcColor.isEmpty() ? a.daColor : a.rcColor);
            qDebug() << "text_size_f:" << a.daSize;
            item->setFontSizeInPDF(a.daSize);
            item->setAlign(a.quadding);
            item->setFontName(a.daFont);
            item->setIsMultiline(true);
            item->setRectInPDF(a.rect);
            item->setThickness(int(a.border));
            item->setFillColor(a.color);
            break;
        case WSSignType::AnnotHighlightData:
            for (const QVariant& r : a.highlightRects)
                qDebug() << "highlight rect:" << r.toRectF();
            item->setHighlightRects(a.highlightRects);
            item->setAlpha(a.opacity);
            item->setFillColor(a.color);
            break;
        default:
            break;
        }
        item->setHasEdit(false);

        // The store keeps one item per kind and object number; a record it would refuse is
        // not created at all.
        bool present = false;
        const QObjectList existing = a.reply ? getRepliesSignDataWithAnnotNum(a.irt, 0) : getSignDataWithPage(a.page);
        for (QObject* o : existing) {
            auto* s = qobject_cast<WSSignData*>(o);
            present = present || (s && s->getSignType() == item->getSignType() && s->getAnnotNum() == a.num);
        }
        if (present) {
            delete item;
            continue;
        }
        if (a.reply)
            insertReplySignData(a.irt, item);
        else
            insertSignData(a.page, item);
    }
}

pdf_annot* WSDocument::findAnnot(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !loadedPages.at(page))
        return nullptr;
    fz_context* ctx = fzContext;
    pdf_annot* result = nullptr;
    fz_try(ctx)
    {
        pdf_page* p = pdf_page_from_fz_page(ctx, loadedPages.at(page));
        for (pdf_annot* a = p ? pdf_first_annot(ctx, p) : nullptr; a; a = pdf_next_annot(ctx, a)) {
            if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == objNum) {
                result = a;
                break;
            }
        }
    }
    fz_catch(ctx)
        result = nullptr;
    return result;
}

pdf_annot* WSDocument::findWidget(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !loadedPages.at(page))
        return nullptr;
    fz_context* ctx = fzContext;
    pdf_annot* result = nullptr;
    fz_try(ctx)
    {
        pdf_page* p = pdf_page_from_fz_page(ctx, loadedPages.at(page));
        for (pdf_annot* a = p ? pdf_first_widget(ctx, p) : nullptr; a; a = pdf_next_widget(ctx, a)) {
            if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == objNum) {
                result = a;
                break;
            }
        }
    }
    fz_catch(ctx)
        result = nullptr;
    return result;
}
