// Importing the annotations a file already carries as items of the store.
#include "WSDocument.h"
#include "pdf_page_objects.h"
#include "WSSignData.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QPointF>
#include <QRectF>

#include <vector>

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

namespace {

// What MuPDF says about one annotation, in plain data: read inside an error frame, where no
// object with a destructor may live, and turned into Qt values afterwards.
struct RawAnnot {
    pdf_annot* next = nullptr;
    int type = PDF_ANNOT_UNKNOWN;
    int num = 0;
    int irt = 0;
    bool hasIrt = false;
    fz_rect bounds = fz_empty_rect;
    int n = 0;
    float c[4] = { 0, 0, 0, 0 };
    int icn = 0;
    float ic[4] = { 0, 0, 0, 0 };
    const char* author = nullptr;
    const char* contents = nullptr;
    int64_t modified = 0;
    float opacity = 1;
    float border = 0;
    enum pdf_line_ending startStyle = PDF_ANNOT_LE_NONE;
    enum pdf_line_ending endStyle = PDF_ANNOT_LE_NONE;
    fz_point la = { 0, 0 };
    fz_point lb = { 0, 0 };
    const char* daFont = nullptr;
    float daSize = 0;
    int dn = 0;
    float dc[4] = { 0, 0, 0, 0 };
    int quadding = 0;
    bool rcFound = false;
    int rc[3] = { 0, 0, 0 };
    int quadCount = 0;
    fz_quad* quads = nullptr;
    int strokeCount = 0;
    int* strokeLengths = nullptr;
    fz_point* points = nullptr;
};

enum ReadResult { ReadOk, ReadSkipped, ReadOutside, ReadUnsupported, ReadFailed };

void freeRaw(fz_context* ctx, RawAnnot* raw)
{
    fz_free(ctx, raw->quads);
    fz_free(ctx, raw->strokeLengths);
    fz_free(ctx, raw->points);
    raw->quads = nullptr;
    raw->strokeLengths = nullptr;
    raw->points = nullptr;
}

bool isSupported(int type)
{
    switch (type) {
    case PDF_ANNOT_TEXT:
    case PDF_ANNOT_SQUARE:
    case PDF_ANNOT_CIRCLE:
    case PDF_ANNOT_LINE:
    case PDF_ANNOT_FREE_TEXT:
    case PDF_ANNOT_HIGHLIGHT:
    case PDF_ANNOT_INK:
        return true;
    default:
        return false;
    }
}

// Reads one annotation; a damaged one is skipped without ending the import.
ReadResult readRawAnnot(fz_context* ctx, pdf_annot* annot, fz_rect pageBounds, RawAnnot* raw)
{
    ReadResult result = ReadOk;
    fz_try(ctx)
        raw->next = pdf_next_annot(ctx, annot);
    fz_catch(ctx)
        raw->next = nullptr;
    fz_try(ctx)
    {
        pdf_obj* obj = pdf_annot_obj(ctx, annot);
        raw->type = pdf_annot_type(ctx, annot);
        const int flags = pdf_dict_get_int(ctx, obj, PDF_NAME(F));
        if ((flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN)) || raw->type == PDF_ANNOT_POPUP
            || raw->type == PDF_ANNOT_SCREEN || raw->type == PDF_ANNOT_LINK) {
            result = ReadSkipped;
            break;
        }
        raw->bounds = pdf_bound_annot(ctx, annot);
        const fz_rect inter = fz_intersect_rect(raw->bounds, pageBounds);
        if (inter.x0 >= inter.x1 || inter.y0 >= inter.y1) {
            result = ReadOutside;
            break;
        }
        if (!isSupported(raw->type)) {
            result = ReadUnsupported;
            break;
        }
        pdf_annot_color(ctx, annot, &raw->n, raw->c);
        raw->num = pdf_to_num(ctx, obj);
        fz_try(ctx)
            raw->author = pdf_annot_author(ctx, annot);
        fz_catch(ctx)
            raw->author = nullptr;
        raw->contents = pdf_annot_contents(ctx, annot);
        raw->modified = pdf_annot_modification_date(ctx, annot);
        raw->opacity = pdf_annot_opacity(ctx, annot);
        switch (raw->type) {
        case PDF_ANNOT_TEXT: {
            pdf_obj* irt = pdf_dict_get(ctx, obj, PDF_NAME(IRT));
            raw->hasIrt = irt != nullptr;
            raw->irt = irt ? pdf_to_num(ctx, irt) : 0;
            break;
        }
        case PDF_ANNOT_SQUARE:
        case PDF_ANNOT_CIRCLE:
            raw->border = pdf_annot_border(ctx, annot);
            if (pdf_annot_has_interior_color(ctx, annot))
                pdf_annot_interior_color(ctx, annot, &raw->icn, raw->ic);
            break;
        case PDF_ANNOT_LINE:
            pdf_annot_line_ending_styles(ctx, annot, &raw->startStyle, &raw->endStyle);
            pdf_annot_line(ctx, annot, &raw->la, &raw->lb);
            raw->border = pdf_annot_border(ctx, annot);
            if (pdf_annot_has_interior_color(ctx, annot))
                pdf_annot_interior_color(ctx, annot, &raw->icn, raw->ic);
            break;
        case PDF_ANNOT_FREE_TEXT:
            pdf_annot_default_appearance(ctx, annot, &raw->daFont, &raw->daSize, &raw->dn, raw->dc);
            raw->quadding = pdf_annot_quadding(ctx, annot);
            raw->border = pdf_annot_border(ctx, annot);
            raw->rcFound = extract_color_from_rc(ctx, obj, &raw->rc[0], &raw->rc[1], &raw->rc[2]);
            break;
        case PDF_ANNOT_HIGHLIGHT:
            if (pdf_annot_has_quad_points(ctx, annot)) {
                const int count = pdf_annot_quad_point_count(ctx, annot);
                if (count > 0) {
                    raw->quads = static_cast<fz_quad*>(fz_malloc(ctx, sizeof(fz_quad) * size_t(count)));
                    raw->quadCount = count;
                    for (int i = 0; i < count; ++i)
                        raw->quads[i] = pdf_annot_quad_point(ctx, annot, i);
                }
            }
            break;
        case PDF_ANNOT_INK: {
            raw->border = pdf_annot_border(ctx, annot);
            const int strokes = pdf_annot_ink_list_count(ctx, annot);
            int total = 0;
            if (strokes > 0) {
                raw->strokeLengths = static_cast<int*>(fz_malloc(ctx, sizeof(int) * size_t(strokes)));
                raw->strokeCount = strokes;
                for (int i = 0; i < strokes; ++i) {
                    raw->strokeLengths[i] = qMax(0, pdf_annot_ink_list_stroke_count(ctx, annot, i));
                    total += raw->strokeLengths[i];
                }
            }
            if (total > 0) {
                raw->points = static_cast<fz_point*>(fz_malloc(ctx, sizeof(fz_point) * size_t(total)));
                int k = 0;
                for (int i = 0; i < strokes; ++i)
                    for (int j = 0; j < raw->strokeLengths[i]; ++j)
                        raw->points[k++] = pdf_annot_ink_list_stroke_vertex(ctx, annot, i, j);
            }
            break;
        }
        default:
            break;
        }
    }
    fz_catch(ctx)
        result = ReadFailed;
    return result;
}

ImportedAnnot fromRaw(const RawAnnot& raw, int page)
{
    ImportedAnnot a;
    a.page = page;
    a.num = raw.num;
    a.color = WSDocument::colorToQtString(raw.c, raw.n);
    a.author = raw.author ? QString::fromUtf8(raw.author) : QString();
    a.content = raw.contents ? QString::fromUtf8(raw.contents) : QString();
    a.modified = raw.modified;
    a.opacity = raw.opacity;
    a.border = raw.border;
    const fz_rect& b = raw.bounds;
    a.rect = QRectF(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    switch (raw.type) {
    case PDF_ANNOT_TEXT:
        a.kind = WSSignType::AnnotData;
        a.reply = raw.hasIrt;
        a.irt = raw.irt;
        break;
    case PDF_ANNOT_SQUARE:
    case PDF_ANNOT_CIRCLE:
        a.kind = raw.type == PDF_ANNOT_SQUARE ? WSSignType::AnnotRectData : WSSignType::AnnotCircleData;
        a.hasInterior = raw.icn > 0;
        a.interior = WSDocument::colorToQtString(raw.ic, raw.icn);
        break;
    case PDF_ANNOT_LINE: {
        // A line with any arrow head is an arrow; other endings come back as plain lines
        // rather than as items nobody could save.
        auto isArrow = [](enum pdf_line_ending e) { return e == PDF_ANNOT_LE_OPEN_ARROW || e == PDF_ANNOT_LE_CLOSED_ARROW; };
        a.kind = isArrow(raw.endStyle) || isArrow(raw.startStyle) ? WSSignType::AnnotArrowLineData : WSSignType::AnnotLineData;
        a.startP = QPointF(raw.la.x - b.x0, raw.la.y - b.y0);
        a.endP = QPointF(raw.lb.x - b.x0, raw.lb.y - b.y0);
        // The save writes /C (and /IC for arrows) from the line's colour: read /IC when there
        // is one, else /C, so plain lines keep theirs.
        a.interior = WSDocument::colorToQtString(raw.ic, raw.icn);
        if (a.interior.isEmpty())
            a.interior = a.color;
        break;
    }
    case PDF_ANNOT_FREE_TEXT: {
        a.kind = WSSignType::AnnotFreeTextData;
        fprintf(stderr, "PDF_ANNOT_FREE_TEXT \n");
        float rgb[3] = { 0, 0, 0 };
        if (raw.dn == 1) {
            rgb[0] = rgb[1] = rgb[2] = raw.dc[0];
        } else if (raw.dn >= 3) {
            // CMYK is turned into RGB by the same rule as annotation colours.
            const QColor q(WSDocument::colorToQtString(raw.dc, raw.dn));
            rgb[0] = float(q.redF());
            rgb[1] = float(q.greenF());
            rgb[2] = float(q.blueF());
        }
        fprintf(stderr, "color1: %f, color2: %f, color3: %f\n", rgb[0], rgb[1], rgb[2]);
        a.daColor = hexFromUnitColor(rgb);
        a.daFont = raw.daFont ? QString::fromUtf8(raw.daFont) : QString();
        a.daSize = raw.daSize;
        a.quadding = raw.quadding;
        if (raw.rcFound) {
            fprintf(stderr, "颜色：RGB(%d, %d, %d)\n", raw.rc[0], raw.rc[1], raw.rc[2]);
            a.rcColor = QString::asprintf("#%02X%02X%02X", raw.rc[0], raw.rc[1], raw.rc[2]);
        } else {
            fprintf(stderr, "未找到颜色信息,使用DA\n");
        }
        break;
    }
    case PDF_ANNOT_HIGHLIGHT:
        a.kind = WSSignType::AnnotHighlightData;
        fprintf(stderr, "PDF_ANNOT_HIGHLIGHT \n");
        for (int i = 0; i < raw.quadCount; ++i) {
            const fz_quad& q = raw.quads[i];
            const float x = std::min(q.ul.x, q.ll.x);
            const float y = std::min(q.ul.y, q.ur.y);
            a.highlightRects.append(QRectF(x, y, std::max(q.ur.x, q.lr.x) - x, std::max(q.ll.y, q.lr.y) - y));
        }
        // Without quad points there is nothing to show: the highlight is left out.
        if (a.highlightRects.isEmpty())
            a.kind = WSSignType::Type(0);
        break;
    case PDF_ANNOT_INK: {
        a.kind = WSSignType::AnnotDrawData;
        int k = 0;
        for (int i = 0; i < raw.strokeCount; ++i) {
            QVariantList points;
            for (int j = 0; j < raw.strokeLengths[i]; ++j, ++k)
                points.append(QPointF(raw.points[k].x, raw.points[k].y));
            a.strokes.append(points);
        }
        break;
    }
    default:
        break;
    }
    return a;
}

// Whether a page's /Annots holds anything the import reads or reports, decided from the
// annotation dictionaries alone so that pages of links only (every page of many books) are
// never loaded. Damaged entries count as worth a look: loading the page decides then.
bool pageMayHoldImports(fz_context* ctx, pdf_obj* pageObj)
{
    bool worth = false;
    fz_try(ctx)
    {
        pdf_obj* annots = pdf_dict_get(ctx, pageObj, PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n && !worth; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!pdf_is_dict(ctx, annot))
                continue;
            if (pdf_dict_get_int(ctx, annot, PDF_NAME(F)) & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN))
                continue;
            pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
            worth = !pdf_name_eq(ctx, subtype, PDF_NAME(Link)) && !pdf_name_eq(ctx, subtype, PDF_NAME(Popup))
                && !pdf_name_eq(ctx, subtype, PDF_NAME(Screen));
        }
    }
    fz_catch(ctx)
        worth = true;
    return worth;
}

} // namespace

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

        // A page whose /Annots holds only links (or nothing) is not loaded: on a long document,
        // loading such pages would hold up the first page's image. One walk finds the page objects.
        std::vector<pdf_obj*> objects(size_t(qMax(pages, 0)), nullptr);
        bool haveObjects = false;
        fz_var(haveObjects);
        fz_try(ctx)
            haveObjects = pages > 0 && ws_collect_page_objects(ctx, pdf, objects.data(), pages) == pages;
        fz_catch(ctx)
            haveObjects = false;
        for (int p = 0; p < pages; ++p) {
            if (haveObjects && !pageMayHoldImports(ctx, objects[size_t(p)]))
                continue;
            pdf_page* page = nullptr;
            fz_rect pageBounds = fz_empty_rect;
            pdf_annot* annot = nullptr;
            fz_var(page);
            fz_try(ctx)
            {
                page = pdf_load_page(ctx, pdf, p);
                pageBounds = pdf_bound_page(ctx, page);
                annot = pdf_first_annot(ctx, page);
            }
            fz_catch(ctx)
            {
                fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
                page = nullptr;
                qWarning() << "📄 无法读取第" << p << "页的注释:" << fz_caught_message(ctx);
            }
            if (!page)
                continue;
            while (annot) {
                RawAnnot raw;
                const ReadResult read = readRawAnnot(ctx, annot, pageBounds, &raw);
                annot = raw.next;
                if (read == ReadOutside)
                    qDebug() << "注释超出页面范围，跳过";
                else if (read == ReadUnsupported)
                    fputs(unsupportedTypeLine(raw.type), stderr);
                else if (read == ReadFailed)
                    qWarning() << "📄 注释读取失败，跳过";
                else if (read == ReadOk)
                    found.append(fromRaw(raw, p));
                freeRaw(ctx, &raw);
            }
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        }
    }

    bool hadInk = false;
    for (const ImportedAnnot& a : qAsConst(found)) {
        if (a.kind == WSSignType::Type(0))
            continue;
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

namespace {
// Walks one of a page's lists (annotations or widgets) for the entry with this object number.
pdf_annot* findInList(fz_context* ctx, fz_page* loaded, int objNum, pdf_annot* (*first)(fz_context*, pdf_page*),
                      pdf_annot* (*next)(fz_context*, pdf_annot*))
{
    pdf_annot* result = nullptr;
    fz_try(ctx)
    {
        pdf_page* p = pdf_page_from_fz_page(ctx, loaded);
        for (pdf_annot* a = p ? first(ctx, p) : nullptr; a; a = next(ctx, a)) {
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
} // namespace

pdf_annot* WSDocument::findAnnot(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !getPage(page))
        return nullptr;
    return findInList(fzContext, loadedPages.at(page), objNum, pdf_first_annot, pdf_next_annot);
}

pdf_annot* WSDocument::findWidget(int objNum, int page)
{
    QMutexLocker locker(&documentLock());
    if (!fzDocument || page < 0 || page >= loadedPages.size() || !getPage(page))
        return nullptr;
    return findInList(fzContext, loadedPages.at(page), objNum, pdf_first_widget, pdf_next_widget);
}
