#include "PdfImageItem.h"
#include "items/WSGestureGeometry.h"
#include "ImageRenderWorker.h"
#include "pages/PageRenderGeometry.h"
#include "text/TextSelection.h"
#include "WindowUploadAllowance.h"
#include "WSSignData.h"

#include <QDebug>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QSGTransformNode>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

// When a page of the page view first shows anything, and its sharp image (the benchmark reads
// these beside the view's lines of pages entering and leaving it).
Q_LOGGING_CATEGORY(lcPageTiming, "folidex.pageview.timing", QtWarningMsg)

namespace {

// Equal within a relative 1e-12, or within 1e-12 of zero.
bool sameSize(double a, double b)
{
    if (a == 0 || b == 0)
        return std::fabs(a - b) <= 1e-12;
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

QRectF scaled(const QRectF& r, double s)
{
    return QRectF(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
}

// A highlight rectangle as the item store keeps it (QRectF), or as QML hands it over.
QRectF toRect(const QVariant& v)
{
    if (v.canConvert<QRectF>())
        return v.toRectF();
    const QVariantMap m = v.toMap();
    return QRectF(m.value(QStringLiteral("x")).toDouble(), m.value(QStringLiteral("y")).toDouble(),
                  m.value(QStringLiteral("width")).toDouble(), m.value(QStringLiteral("height")).toDouble());
}

// Rows y to y + h of a picture as a picture of their own, sharing its pixels: the strip keeps the
// picture alive until the scene graph has uploaded and dropped it.
QImage stripOf(const QImage& image, int y, int h)
{
    if (y == 0 && h == image.height())
        return image;
    auto* keep = new QImage(image);
    return QImage(
        keep->constScanLine(y), keep->width(), h, keep->bytesPerLine(), keep->format(),
        [](void* picture) { delete static_cast<QImage*>(picture); }, keep);
}

// Drawn from the vector picture at twice its size on the page, so it stays sharp on dense screens.
const QImage& noteMarker()
{
    static const QImage marker = [] {
        QImageReader reader(PdfImageItem::noteMarkerPath());
        reader.setScaledSize(QSize(30, 30));
        return reader.read();
    }();
    return marker;
}

} // namespace

PdfImageItem::PdfImageItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    connect(ImageRenderWorker::instance(), &ImageRenderWorker::imageRendered, this, &PdfImageItem::onImageRendered);
    m_standInTimer = new QTimer(this);
    m_standInTimer->setSingleShot(true);
    m_standInTimer->setTimerType(Qt::PreciseTimer);
    m_standInTimer->setInterval(kStandInDelayMs);
    connect(m_standInTimer, &QTimer::timeout, this, &PdfImageItem::repaint);
    // Made with a parent in a window already: the base class announced the scene before this
    // class's itemChange could see it.
    m_allowance = WindowUploadAllowance::of(window());
}

PdfImageItem::~PdfImageItem()
{
    // Its page left the view: what it asked for and is not drawn yet is no longer wanted.
    ImageRenderWorker::instance()->withdraw(this);
    disconnect(ImageRenderWorker::instance(), nullptr, this, nullptr);
    disconnectDocument();
    m_renderedImage = QImage();
    m_lastImagePath.clear();
}

void PdfImageItem::disconnectDocument()
{
    if (!m_document)
        return;
    disconnect(m_document, &WSDocument::saveChanged, this, &PdfImageItem::renderPage);
    disconnect(m_document, &WSDocument::searchCleared, this, &PdfImageItem::onSearchCleared);
    disconnect(m_document, &WSDocument::searchResultLocated, this, &PdfImageItem::onSearchResultLocated);
    disconnect(m_document, nullptr, this, nullptr);
}

void PdfImageItem::setDocument(WSDocument* document)
{
    if (m_document == document)
        return;
    disconnectDocument();
    m_document = document;
    emit documentChanged();
    if (document) {
        connect(document, &WSDocument::saveChanged, this, &PdfImageItem::renderPage);
        connect(document, &WSDocument::searchCleared, this, &PdfImageItem::onSearchCleared);
        connect(document, &WSDocument::searchResultLocated, this, &PdfImageItem::onSearchResultLocated);
        connect(document, &WSDocument::textSelectionChanged, this, &PdfImageItem::onTextSelectionChanged);
    }
}

void PdfImageItem::repaint()
{
    ++m_repaintRequests;
    update();
}

void PdfImageItem::onSearchResultLocated(int page)
{
    // Only the page that shows the hit now and the page that showed it before change; every
    // other page repainted would upload its whole picture again for nothing.
    if (page == m_pageNumber || m_hitShown.load())
        repaint();
}

void PdfImageItem::onTextSelectionChanged()
{
    if (m_selectionShown.load() || (m_document && m_document->find().selectedChars().contains(m_pageNumber)))
        repaint();
}

void PdfImageItem::bringForward()
{
    if (!m_sharpShown.load())
        repaint();
}

void PdfImageItem::onSearchCleared()
{
    if (m_hitShown.load())
        repaint();
}

void PdfImageItem::setIsVisible(bool value)
{
    m_isVisible = value;
    if (!value)
        ImageRenderWorker::instance()->withdraw(this);
}

void PdfImageItem::setPageNumber(int page)
{
    if (m_pageNumber == page)
        return;
    ImageRenderWorker::instance()->withdraw(this);
    m_pageNumber = page;
    m_blankSince.invalidate();
    m_drawnLogged = m_sharpLogged = false;
    m_sharpShown = false;
    emit pageNumberChanged();
    repaint();
}

void PdfImageItem::setUseTile(bool value)
{
    if (m_useTile == value)
        return;
    m_useTile = value;
    emit useTileChanged();
}

void PdfImageItem::setOnScaling(bool value)
{
    if (m_onScaling == value)
        return;
    m_onScaling = value;
    emit onScalingChanged();
}

void PdfImageItem::setFillColor(const QColor& color)
{
    if (m_fillColor == color)
        return;
    m_fillColor = color;
    emit fillColorChanged();
    update();
}

void PdfImageItem::setAhead(bool value)
{
    if (m_ahead == value)
        return;
    m_ahead = value;
    emit aheadChanged();
    // Come into view: what it asked for is asked again, in the view's turn.
    if (!value)
        bringForward();
}

void PdfImageItem::setIsScrolling(bool value)
{
    if (m_isScrolling == value)
        return;
    m_isScrolling = value;
    // Only a tiled page draws otherwise while the view moves; a whole page would repaint (and
    // upload its texture again) unchanged.
    if (m_useTile)
        repaint();
    emit isScrollingChanged();
}

void PdfImageItem::pageLoaded(int, double, QImage)
{
    qDebug() << "pageLoaded()";
    repaint();
}

void PdfImageItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (!sameSize(newGeometry.width(), oldGeometry.width()) || !sameSize(newGeometry.height(), oldGeometry.height()))
        repaint();
}

void PdfImageItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange)
        m_allowance = WindowUploadAllowance::of(value.window);
    QQuickItem::itemChange(change, value);
}

void PdfImageItem::onImageRendered(WSDocument* document, int pageNumber, int width, int height, int pdfX, int pdfY,
                                   float scale, QImage image, quint64 epoch)
{
    // Every result reaches every page item: keep only those of this page of this document in
    // its current state.
    if (!m_document || document != m_document.data() || pageNumber != m_pageNumber)
        return;
    if (epoch != m_document->contentEpoch())
        return;
    if (!m_useTile && !m_onScaling) {
        // A whole page draws from the cache: a result helps only while the page does not show
        // its sharp image yet (it may be that image, or a better stand-in). A repaint otherwise
        // would only upload the same picture again.
        const QRect target = boundingRect().toRect();
        const float wanted = wholePageScale();
        const bool mine = width == target.width() && height == target.height() && pdfX == 0 && pdfY == 0
            && qFuzzyCompare(scale, wanted);
        const QString sharp = m_document->renderer().cachePath(m_pageNumber, wanted, m_isThumb, target.width(),
                                                               target.height(), 0, 0);
        if (!mine && m_lastImagePath == sharp)
            return;
    }
    if (m_useTile && !m_renderedImage.isNull()) {
        // The newest request runs first, so the 1:1 placeholder asked for before a tile may
        // arrive after it: the placeholder is drawn from the cache, the tile stays.
        const QSizeF page = m_document->pageSizeForPaint(m_pageNumber);
        const bool placeholder = pdfX == 0 && pdfY == 0 && width == int(page.width())
            && height == int(page.height()) && qFuzzyCompare(scale, 1.0f);
        if (placeholder && m_renderedRect != QRectF(0, 0, width, height)) {
            repaint();
            return;
        }
    }
    m_renderedImage = QImage();
    m_renderedImage = image;
    m_renderedScale = scale;
    m_renderedRect = QRectF(pdfX, pdfY, width, height);
    repaint();
}

double PdfImageItem::renderScale() const
{
    const double s = m_document ? double(m_document->getRenderScale()) : 1.0;
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

QImage PdfImageItem::loadCached(const QString& path) const
{
    return m_document->renderer().cache().load(path, 1000);
}

void PdfImageItem::post(float scale, int width, int height, float pdfX, float pdfY, float pdfWidth, float pdfHeight,
                        int tileX, int tileY)
{
    if (!m_document)
        return;
    // The image leaves out the annotations the page shows as items: while the document's import
    // has not reached this page, its records are made now, before the request.
    if (!m_isThumb)
        m_document->ensurePageImported(m_pageNumber);
    RenderRequest r;
    r.document = m_document.data();
    r.pageNumber = m_pageNumber;
    r.scale = scale;
    r.isThumb = m_isThumb;
    r.width = width;
    r.height = height;
    r.pdfX = pdfX;
    r.pdfY = pdfY;
    r.pdfWidth = pdfWidth;
    r.pdfHeight = pdfHeight;
    r.tileX = tileX;
    r.tileY = tileY;
    r.epoch = m_document->contentEpoch();
    r.ahead = m_ahead;
    ImageRenderWorker::instance()->post(r, this);
}

PdfImageItem::Frame PdfImageItem::buildFrame(bool allPictures)
{
    Frame frame;
    m_hitShown = false;
    if (!m_isVisible) {
        qDebug() << "不可见,禁止渲染";
        return frame;
    }
    if (!m_document)
        return frame;
    if (int(width()) == 0 || int(height()) == 0) {
        qDebug() << "viewWidth == 0 || viewHeight == 0";
        return frame;
    }
    if (m_pageNumber >= m_document->pageCountForPaint()) {
        qDebug() << "页码越界:" << m_pageNumber;
        return frame;
    }
    if (m_pageNumber < 0) {
        qDebug() << "m_pageNumber < 0";
        return frame;
    }
    const QSizeF pageSize = m_document->pageSizeForPaint(m_pageNumber);
    // Large pages are drawn tile by tile from here on (without a change signal: QML set nothing).
    if (pageSize.width() > 2000 || pageSize.height() > 2000)
        m_useTile = true;
    if (m_onScaling) {
        drawThumb(frame, allPictures);
        return frame;
    }
    if (m_useTile) {
        paintOneTile(frame, allPictures);
    } else if (!paintWholePage(frame, allPictures)) {
        return frame;
    }
    if (!m_isThumb)
        paintOverlays(frame);
    return frame;
}

bool PdfImageItem::addCached(Frame& frame, const QRectF& target, const QString& path, bool allPictures)
{
    if (!allPictures) {
        for (const PictureNode& node : std::as_const(m_pictureNodeList)) {
            if (node.key == path) {
                // Shown already: its texture stays, nothing is decoded.
                frame.pictures.append({ target, path, QImage() });
                return true;
            }
        }
    }
    const QImage image = loadCached(path);
    if (image.isNull())
        return false;
    frame.pictures.append({ target, path, image });
    return true;
}

void PdfImageItem::addImage(Frame& frame, const QRectF& target, const QImage& image)
{
    if (!image.isNull())
        frame.pictures.append({ target, QLatin1Char('#') + QString::number(image.cacheKey()), image });
}

QImage PdfImageItem::pictureImage(const Frame::Picture& picture) const
{
    if (!picture.image.isNull() || !m_document || picture.key.startsWith(QLatin1Char('#')))
        return picture.image;
    return loadCached(picture.key);
}

void PdfImageItem::drawHighlights(QPainter* painter, const Frame& frame)
{
    // Text highlights multiply with the page, so overlapping ones darken each other; each has
    // the round ends the saved file draws. The note marker sits on the first rectangle of a
    // highlight that has a comment.
    for (const Frame::Highlight& h : frame.highlights) {
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(WSGestureGeometry::highlightShape(h.rect), h.color);
        if (h.noteMarker && !noteMarker().isNull())
            painter->drawImage(QRectF(h.rect.topLeft(), QSizeF(15, 15)), noteMarker());
    }
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PdfImageItem::paint(QPainter* painter)
{
    const Frame frame = buildFrame(true);
    for (const Frame::Picture& picture : frame.pictures)
        painter->drawImage(picture.target, picture.image);
    drawHighlights(painter, frame);
    for (const auto& fill : frame.fills)
        painter->fillRect(fill.first, fill.second);
}

QSGNode* PdfImageItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    QQuickWindow* win = window();
    if (!oldNode) {
        // A new tree (first frame, or the scene graph dropped the old one with its nodes).
        m_fillNode = nullptr;
        // Groups still waiting for their first strip were never in the tree.
        for (const PictureNode& node : std::as_const(m_pictureNodeList)) {
            if (node.made == 0)
                delete node.group;
        }
        m_pictureNodeList.clear();
        m_overlayNodeList.clear();
    }
    // A transform node, not a plain one: Qt's software renderer places a node added later under
    // the nearest transform, clip or opacity node it knows, and would draw the pictures re-added
    // each frame at the window's corner.
    QSGNode* root = oldNode ? oldNode : new QSGTransformNode;
    const Frame frame = buildFrame(false);
    const QRectF bounds = boundingRect();

    // What the pictures become: one node each, or, under highlights, one picture of them all.
    QList<Frame::Picture> pictures = frame.pictures;
    if (!frame.highlights.isEmpty() && !pictures.isEmpty()) {
        QString key = QStringLiteral("#highlighted %1x%2").arg(int(bounds.width())).arg(int(bounds.height()));
        for (const Frame::Picture& p : pictures)
            key += QStringLiteral("|%1 %2,%3,%4,%5").arg(p.key).arg(p.target.x()).arg(p.target.y()).arg(p.target.width()).arg(p.target.height());
        for (const Frame::Highlight& h : frame.highlights)
            key += QStringLiteral("|%1,%2,%3,%4 %5 %6").arg(h.rect.x()).arg(h.rect.y()).arg(h.rect.width()).arg(h.rect.height()).arg(h.color.rgba(), 0, 16).arg(int(h.noteMarker));
        bool shown = false;
        for (const PictureNode& node : std::as_const(m_pictureNodeList))
            shown = shown || node.key == key;
        // The picture covers what the page's pictures cover, at the resolution of the sharpest
        // of them: page images are drawn larger than the item, and the scene graph scales this
        // picture down once, as it scales a page's own picture when there is no highlight.
        QRectF area;
        for (const Frame::Picture& p : pictures)
            area |= p.target;
        QImage composed;
        if (!shown && !area.isEmpty()) {
            QList<QImage> images;
            QSizeF factor(1.0, 1.0);
            for (const Frame::Picture& p : pictures) {
                images.append(pictureImage(p));
                if (!images.last().isNull() && !p.target.isEmpty())
                    factor = factor.expandedTo(QSizeF(images.last().width() / p.target.width(),
                                                      images.last().height() / p.target.height()));
            }
            // A page's image covering the whole area is copied pixel for pixel; a picture
            // larger than an image may be is made at the largest size that fits.
            QSizeF pixels(area.width() * factor.width(), area.height() * factor.height());
            if (pixels.width() > 16384 || pixels.height() > 16384)
                pixels.scale(16384, 16384, Qt::KeepAspectRatio);
            const QSize size(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
            composed = QImage(size, QImage::Format_ARGB32_Premultiplied);
            if (!composed.isNull()) {
                composed.fill(Qt::transparent);
                QPainter painter(&composed);
                // A picture of another resolution (the previous zoom's image standing in) is
                // scaled as smoothly as the scene graph scales a page's own picture.
                painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth());
                painter.scale(size.width() / area.width(), size.height() / area.height());
                painter.translate(-area.topLeft());
                for (int i = 0; i < pictures.size(); ++i)
                    painter.drawImage(pictures.at(i).target, images.at(i));
                drawHighlights(&painter, frame);
            }
        }
        pictures = { { area, key, composed } };
    }

    // Take the tree apart; picture nodes whose picture stays are put back with their textures.
    while (QSGNode* child = root->firstChild())
        root->removeChildNode(child);
    for (QSGRectangleNode* node : std::as_const(m_overlayNodeList))
        delete node;
    m_overlayNodeList.clear();
    QList<PictureNode> unused = m_pictureNodeList;
    m_pictureNodeList.clear();

    if (m_fillColor.alpha() > 0 && win) {
        if (!m_fillNode)
            m_fillNode = win->createRectangleNode();
        m_fillNode->setRect(bounds);
        m_fillNode->setColor(m_fillColor);
        root->appendChildNode(m_fillNode);
    } else {
        delete m_fillNode;
        m_fillNode = nullptr;
    }

    // A new picture is uploaded in strips, a few a frame and window: software GL takes about as
    // long to receive a page-sized texture as to draw several frames, and the item's thread waits
    // for the frame that does it. Without a window's allowance (none yet), one frame's worth.
    qsizetype ownBudget = kUploadBytesPerFrame;
    bool ownTaken = false;
    auto take = [&](qsizetype bytes) {
        if (m_allowance)
            return m_allowance->take(bytes);
        if (ownTaken && bytes > ownBudget)
            return false;
        ownTaken = true;
        ownBudget -= bytes;
        return true;
    };
    bool incomplete = false;
    QList<PictureNode> shown;
    for (const Frame::Picture& picture : pictures) {
        PictureNode node;
        bool found = false;
        for (int i = 0; i < unused.size(); ++i) {
            if (unused.at(i).key == picture.key) {
                node = unused.takeAt(i);
                found = true;
                break;
            }
        }
        if (!found) {
            const QImage image = win ? pictureImage(picture) : QImage();
            if (image.isNull())
                continue;
            node.key = picture.key;
            node.group = new QSGNode;
            node.pending = image;
            node.rows = image.height();
            const qsizetype rowBytes = qMax<qsizetype>(1, qsizetype(image.width()) * 4);
            node.stripRows = int(std::clamp<qsizetype>(kStripBytes / rowBytes, 16, qMax(16, node.rows)));
            // A page that shows nothing yet and whose picture takes several frames to upload (a
            // page reached by Page Down or a dragged scroll bar, not uploaded ahead of the view as
            // the wheel's pages are) would stay white below the strips uploaded so far: a reduced
            // copy is shown whole under them at once.
            const bool nothingUnder = std::none_of(unused.cbegin(), unused.cend(),
                                                   [](const PictureNode& old) { return old.made > 0; });
            if (nothingUnder && node.rows > node.stripRows) {
                PictureNode preview = makePreview(win, image, picture.key);
                if (preview.group) {
                    placeStrips(preview, picture.target);
                    unused.append(preview);
                }
            }
        }
        while (!node.pending.isNull() && node.made * node.stripRows < node.rows) {
            const int y = node.made * node.stripRows;
            const int h = qMin(node.stripRows, node.rows - y);
            const qsizetype bytes = qsizetype(node.pending.width()) * h * 4;
            if (!take(bytes))
                break;
            QSGTexture* texture = win ? win->createTextureFromImage(stripOf(node.pending, y, h)) : nullptr;
            if (!texture) {
                node.pending = QImage();
                break;
            }
            QSGImageNode* stripNode = win->createImageNode();
            stripNode->setTexture(texture);
            stripNode->setOwnsTexture(true);
            stripNode->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
            node.group->appendChildNode(stripNode);
            ++node.made;
            ++m_texturesMade;
        }
        if (node.made * node.stripRows >= node.rows)
            node.pending = QImage();
        else
            incomplete = incomplete || !node.pending.isNull();
        placeStrips(node, picture.target);
        shown.append(node);
    }
    if (incomplete) {
        // What the new pictures replace stays under them until they are whole, fitted to the
        // item's present size, and the next frame goes on with the upload.
        const double sx = m_nodeBounds.width() > 0 ? bounds.width() / m_nodeBounds.width() : 1.0;
        const double sy = m_nodeBounds.height() > 0 ? bounds.height() / m_nodeBounds.height() : 1.0;
        for (PictureNode& old : unused) {
            placeStrips(old, QRectF(old.target.x() * sx, old.target.y() * sy, old.target.width() * sx, old.target.height() * sy));
            if (old.made > 0)
                root->appendChildNode(old.group);
            m_pictureNodeList.append(old);
        }
        if (m_allowance)
            m_allowance->updateAfterFrame(this);
        else
            QMetaObject::invokeMethod(
                this, [this] { update(); }, Qt::QueuedConnection);
    } else {
        for (const PictureNode& old : std::as_const(unused))
            delete old.group;
    }
    for (const PictureNode& node : std::as_const(shown)) {
        // A picture that got no strip yet joins the tree with its first one.
        if (node.made > 0)
            root->appendChildNode(node.group);
        m_pictureNodeList.append(node);
    }
    m_nodeBounds = bounds;

    if (win) {
        for (const auto& fill : frame.fills) {
            QSGRectangleNode* node = win->createRectangleNode();
            node->setRect(fill.first);
            node->setColor(fill.second);
            root->appendChildNode(node);
            m_overlayNodeList.append(node);
        }
    }
    m_pictureNodes = int(shown.size());
    m_rectangleNodes = int(m_overlayNodeList.size());
    return root;
}

PdfImageItem::PictureNode PdfImageItem::makePreview(QQuickWindow* win, const QImage& image, const QString& key)
{
    PictureNode preview;
    const double bytes = double(image.width()) * image.height() * 4;
    const double factor = std::ceil(std::sqrt(bytes / double(kPreviewBytes)));
    const QSize size(qMax(1, int(image.width() / factor)), qMax(1, int(image.height() / factor)));
    const QImage reduced = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QSGTexture* texture = reduced.isNull() ? nullptr : win->createTextureFromImage(reduced);
    if (!texture)
        return preview;
    QSGImageNode* node = win->createImageNode();
    node->setTexture(texture);
    node->setOwnsTexture(true);
    node->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
    preview.key = key + QStringLiteral(" reduced");
    preview.group = new QSGNode;
    preview.group->appendChildNode(node);
    preview.rows = reduced.height();
    preview.stripRows = reduced.height();
    preview.made = 1;
    ++m_previewsMade;
    return preview;
}

void PdfImageItem::placeStrips(PictureNode& node, const QRectF& target) const
{
    node.target = target;
    int y = 0;
    for (QSGNode* child = node.group->firstChild(); child; child = child->nextSibling()) {
        auto* strip = static_cast<QSGImageNode*>(child);
        const int h = qMin(node.stripRows, node.rows - y);
        strip->setRect(QRectF(target.x(), target.y() + target.height() * y / node.rows, target.width(),
                              target.height() * h / node.rows));
        strip->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
        y += h;
    }
}

bool PdfImageItem::paintWholePage(Frame& frame, bool allPictures)
{
    const float scale = wholePageScale();
    const QRect target = boundingRect().toRect();
    const int w = target.width();
    const int h = target.height();
    const QString path = m_document->renderer().cachePath(m_pageNumber, scale, m_isThumb, w, h, 0, 0);
    if (m_document->renderer().cache().contains(path)) {
        if (!addCached(frame, target, path, allPictures)) {
            qDebug() << "cachedPixmap.isNull:" << path;
            return false;
        }
        m_lastImagePath = path;
        shown(true);
        return true;
    }
    // The sharp image is asked for first; a quick one only if it keeps the page blank.
    m_sharpShown = false;
    const bool workerBusy = ImageRenderWorker::instance()->isBusy();
    post(scale, w, h, 0, 0, w, h, 0, 0);
    if (!m_lastImagePath.isEmpty() && m_document->renderer().cache().contains(m_lastImagePath)) {
        // The previous zoom's image stands in until the new one arrives.
        if (!addCached(frame, target, m_lastImagePath, allPictures)) {
            qDebug() << "cachedPixmap.isNull:" << m_lastImagePath;
            return false;
        }
        shown(false);
    } else if (!m_isThumb && !m_ahead) {
        // A page reached by a far jump or a dragged scroll bar: never a blank page. A scaled
        // image of it at another zoom stands in; without one, a quick 72 dpi image is asked for
        // when the sharp one has not come within a frame or two.
        const QImage standIn = standInImage();
        if (!standIn.isNull()) {
            addImage(frame, target, standIn);
            shown(false);
        } else if (workerBusy) {
            // The worker is drawing other pages (those a held Page Down passed, or those ahead
            // of the view): the sharp image cannot come within a frame or two, so the quick one
            // is asked for now, after it, and runs first.
            postStandIn();
        } else {
            blankPage();
        }
    }
    return true;
}

float PdfImageItem::wholePageScale() const
{
    // A thumbnail's size is its item's, whatever the page view's zoom: one image per size.
    return m_isThumb ? 1.0f : PageRenderGeometry::wholePageScale(renderScale());
}

void PdfImageItem::blankPage()
{
    if (!m_blankSince.isValid())
        m_blankSince.start();
    if (m_blankSince.elapsed() >= kStandInDelayMs) {
        postStandIn();
        return;
    }
    // paint runs on the render thread; the timer lives on the item's.
    QMetaObject::invokeMethod(m_standInTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void PdfImageItem::shown(bool sharp)
{
    m_blankSince.invalidate();
    if (sharp)
        m_sharpShown = true;
    if (m_isThumb || !lcPageTiming().isInfoEnabled())
        return;
    if (!m_drawnLogged) {
        m_drawnLogged = true;
        qCInfo(lcPageTiming, "page %d drawn", m_pageNumber);
    }
    if (sharp && !m_sharpLogged) {
        m_sharpLogged = true;
        qCInfo(lcPageTiming, "page %d sharp", m_pageNumber);
        static std::atomic<bool> first { true };
        if (first.exchange(false))
            qCInfo(lcPageTiming, "first sharp page %d", m_pageNumber);
    }
}

QImage PdfImageItem::standInImage() const
{
    const QSizeF pageSize = m_document->pageSizeForPaint(m_pageNumber);
    if (!(pageSize.height() > 0))
        return QImage();
    PageImageCache& cache = m_document->renderer().cache();
    const QImage inMemory = cache.standIn(m_pageNumber, pageSize.width() / pageSize.height());
    if (!inMemory.isNull())
        return inMemory;
    // Small files, quick to decode: the thumbnail, or the 72 dpi image the scrolling path uses.
    const int w = int(pageSize.width());
    const int h = int(pageSize.height());
    for (const QString& path : { m_document->renderer().cachePath(m_pageNumber, 1.0f, true, 0, 0, 0, 0),
                                 m_document->renderer().cachePath(m_pageNumber, 1.0f, false, w, h, 0, 0) }) {
        if (cache.contains(path)) {
            const QImage image = loadCached(path);
            if (!image.isNull())
                return image;
        }
    }
    return QImage();
}

void PdfImageItem::postStandIn()
{
    const QSizeF pageSize = m_document->pageSizeForPaint(m_pageNumber);
    const int w = int(pageSize.width());
    const int h = int(pageSize.height());
    if (w > 0 && h > 0)
        post(1.0f, w, h, 0, 0, w, h, 0, 0);
}

void PdfImageItem::drawThumb(Frame& frame, bool allPictures)
{
    qDebug() << "正在缩放/滚动,绘制完整缩略图";
    const QSizeF pageSize = m_document->pageSizeForPaint(m_pageNumber);
    const int w = int(pageSize.width());
    const int h = int(pageSize.height());
    const QString path = m_document->renderer().cachePath(m_pageNumber, 1.0f, false, w, h, 0, 0);
    if (m_document->renderer().cache().contains(path)) {
        qDebug() << "m_isScrolling-绘制key:" << path;
        addCached(frame, boundingRect().toRect(), path, allPictures);
        return;
    }
    // Until it arrives, any image of the page at another zoom, scaled.
    addImage(frame, boundingRect().toRect(), standInImage());
    m_renderedImage = QImage();
    qDebug() << "m_isScrolling-请求渲染:" << path;
    post(1.0f, w, h, 0, 0, w, h, 0, 0);
}

QQuickItem* PdfImageItem::outermostFlickable() const
{
    QQuickItem* found = nullptr;
    for (QQuickItem* item = parentItem(); item; item = item->parentItem()) {
        if (item->inherits("QQuickFlickable"))
            found = item;
    }
    return found;
}

void PdfImageItem::paintOneTile(Frame& frame, bool allPictures)
{
    if (m_isScrolling) {
        drawThumb(frame, allPictures);
        return;
    }
    QQuickItem* flickable = outermostFlickable();
    if (!flickable) {
        // Not inside a scrolling view: the whole item is the visible part.
        qDebug() << "没有 Flickable 祖先，按整个页面分块";
    }
    QRectF visible = boundingRect();
    if (flickable) {
        const QRectF inFlick = flickable->mapRectFromItem(this, boundingRect()).intersected(flickable->boundingRect());
        if (!(inFlick.width() > 0) || !(inFlick.height() > 0)) {
            qDebug() << "没有交集部分，直接返回，不渲染";
            return;
        }
        visible = mapRectFromItem(flickable, inFlick);
    }
    qDebug() << "m_pageNumber:" << m_pageNumber << "PdfImageItem 相对于自身的可见区域：" << visible;
    const QRectF tile = visible.adjusted(-100, -100, 100, 100).intersected(boundingRect());
    qDebug() << "扩大后区域：" << tile;

    const float scale = float(renderScale());
    const int w = int(tile.width());
    const int h = int(tile.height());
    const QString path = m_document->renderer().cachePath(m_pageNumber, scale, m_isThumb, w, h, float(tile.x()),
                                                          float(tile.y()));
    if (!m_renderedImage.isNull()) {
        const bool serves = m_renderedRect.adjusted(-10, -10, 10, 10).contains(tile)
            && std::fabs(scale - m_renderedScale) <= 0.01f
            && std::fabs(float(m_renderedRect.x()) - float(tile.x())) <= 20.0f
            && std::fabs(float(m_renderedRect.y()) - float(tile.y())) <= 20.0f;
        if (!serves) {
            qDebug() << "滑动区域或缩放变化，需要更新"
                     << "needUpdateImage";
            addImage(frame, m_renderedRect.toRect(), m_renderedImage);
            m_renderedImage = QImage();
            m_renderedRect = QRectF();
        }
    }
    if (m_renderedImage.isNull()) {
        if (m_document->renderer().cache().contains(path)) {
            qDebug() << "磁盘读取:"
                     << "绘制key:" << path;
            addCached(frame, tile.toRect(), path, allPictures);
        } else {
            drawThumb(frame, allPictures);
            qDebug() << "请求渲染:" << path;
            const QRect whole = boundingRect().toRect();
            post(scale, w, h, float(tile.x()), float(tile.y()), whole.width(), whole.height(), int(tile.x()),
                 int(tile.y()));
        }
        return;
    }
    qDebug() << "绘制m_renderedImage:" << m_renderedImage.width() << " x " << m_renderedImage.height();
    addImage(frame, m_renderedRect.toRect(), m_renderedImage);
}

void PdfImageItem::paintOverlays(Frame& frame)
{
    const PageTextSnapshot text = m_document->pageText(m_pageNumber);
    if (!text || text->isEmpty())
        return;
    const double s = renderScale();

    const QList<SearchHit>& hits = m_document->find().hits();
    const int current = m_document->find().currentIndex();
    const bool hitHere = !hits.isEmpty() && current >= 0 && current < hits.size() && hits.at(current).page == m_pageNumber;
    m_hitShown = hitHere;
    if (hitHere) {
        qDebug() << "绘制搜索结果";
        const SearchHit& hit = hits.at(current);
        // One box per line, so a hit that wraps does not paint the lines' whole span.
        const QList<QRectF> boxes = hit.rects.isEmpty() ? QList<QRectF> { hit.rect } : hit.rects;
        for (const QRectF& r : boxes)
            frame.fills.append({ scaled(r, s), QColor(255, 0, 0, 100) });
    }

    const QMap<int, QList<SelectedChar>>& selection = m_document->find().selectedChars();
    const auto selected = selection.constFind(m_pageNumber);
    m_selectionShown = selected != selection.constEnd();
    if (selected != selection.constEnd()) {
        // Neighbouring characters of a line make one rectangle: a long selection stays a few
        // nodes, and boxes that touch do not darken where they overlap.
        const QColor blue(0, 0, 255, 100);
        QRectF run;
        for (const SelectedChar& c : selected.value()) {
            const QRectF r = scaled(c.rect, s);
            const bool sameLine = !run.isEmpty() && std::fabs(r.top() - run.top()) < 0.5
                && std::fabs(r.bottom() - run.bottom()) < 0.5 && r.left() <= run.right() + 1 && r.right() >= run.left() - 1;
            if (sameLine) {
                run = run.united(r);
                continue;
            }
            if (!run.isEmpty())
                frame.fills.append({ run, blue });
            run = r;
        }
        if (!run.isEmpty())
            frame.fills.append({ run, blue });
    }

    const QList<std::shared_ptr<WSSignData>> items = m_document->signDataSnapshot(m_pageNumber);
    for (const auto& item : items) {
        if (!item || item->getSignType() != WSSignType::AnnotHighlightData || item->getHasDelete())
            continue;
        const QColor color = m_document->hexColorToRgba(item->getFillColor(), item->getAlpha());
        const QVariantList rects = item->getHighlightRects();
        for (int i = 0; i < rects.size(); ++i)
            frame.highlights.append({ scaled(toRect(rects.at(i)), s), color, i == 0 && !item->getContent().isEmpty() });
    }
}

QPointF PdfImageItem::toPage(float x, float y) const
{
    const double s = renderScale();
    return QPointF(x / s, y / s);
}

void PdfImageItem::setSelecting(bool selecting)
{
    if (m_isSelectText == selecting)
        return;
    m_isSelectText = selecting;
    if (m_document)
        emit m_document->isSelectText(m_pageNumber, selecting);
    emit isSelecttingChanged(selecting);
}

void PdfImageItem::highlightSelection()
{
    if (!m_document || m_document->getReaderType() != WSSignType::AnnotHighLight)
        return;
    // A selection dragged over several pages makes a highlight on each of them.
    const QMap<int, QList<SelectedChar>> pages = m_document->find().selectedChars();
    if (pages.isEmpty() || !pages.contains(m_pageNumber))
        return;
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it) {
        m_document->clearTextSelection(it.key());
        m_document->addHighlightData(it.key(), it.value());
    }
    repaint();
}

PageTextSnapshot PdfImageItem::textUnderPointer() const
{
    // The text of a page on screen is usually extracted after its image; a page whose image was
    // kept while its text was not (a save that left the page as it was, a page whose text was
    // dropped to bound memory) gets it now, when the user points at it.
    if (PageTextSnapshot kept = m_document->pageText(m_pageNumber))
        return kept;
    return m_document->ensurePageText(m_pageNumber);
}

bool PdfImageItem::isMouseOverSelectableText(float mouseX, float mouseY, bool isPressed)
{
    if (!m_document || m_pageNumber < 0)
        return false;
    const PageTextSnapshot text = textUnderPointer();
    const QPointF point = toPage(mouseX, mouseY);
    const bool over = text && TextSelection::hitsText(*text, point);

    if (isPressed && !m_isSelectText && over) {
        // Anchored where the button went down, not at the first move that reached text: the
        // pointer has usually passed a letter or two by then.
        m_selectStart = m_havePress ? m_pressPoint : QPointF(mouseX, mouseY);
        setSelecting(true);
    }
    // Only moves with the button held shape the selection: the move that ends a drag may come
    // from anywhere once the button is up.
    if (isPressed && m_isSelectText && text) {
        const int from = TextSelection::caretAt(*text, toPage(float(m_selectStart.x()), float(m_selectStart.y())));
        const int to = TextSelection::caretAt(*text, point);
        m_document->setTextSelection(m_pageNumber, TextSelection::between(*text, from, to));
        repaint();
    }
    if (!isPressed) {
        m_havePress = false;
        setSelecting(false);
        highlightSelection();
    }
    return over;
}

PageTextSnapshot PdfImageItem::textOfPage(int page) const
{
    if (PageTextSnapshot kept = m_document->pageText(page))
        return kept;
    return m_document->ensurePageText(page);
}

void PdfImageItem::dragTextTo(int page, float mouseX, float mouseY)
{
    if (!m_document || m_pageNumber < 0 || !m_isSelectText)
        return;
    if (page == m_pageNumber) {
        isMouseOverSelectableText(mouseX, mouseY, true);
        return;
    }
    if (page < 0 || page >= m_document->getPageCount())
        return;
    const PageTextSnapshot here = textUnderPointer();
    const PageTextSnapshot there = textOfPage(page);
    if (!here || !there)
        return;
    const int from = TextSelection::caretAt(*here, toPage(float(m_selectStart.x()), float(m_selectStart.y())));
    const int to = TextSelection::caretAt(*there, toPage(mouseX, mouseY));
    QMap<int, QList<SelectedChar>> pages;
    const bool down = page > m_pageNumber;
    if (from >= 0)
        pages.insert(m_pageNumber, down ? TextSelection::between(*here, from, TextSelection::endCaret(*here)) : TextSelection::between(*here, 0, from));
    if (to >= 0)
        pages.insert(page, down ? TextSelection::between(*there, 0, to) : TextSelection::between(*there, to, TextSelection::endCaret(*there)));
    // The pages passed over are taken whole.
    for (int p = std::min(page, m_pageNumber) + 1; p < std::max(page, m_pageNumber); ++p) {
        if (const PageTextSnapshot whole = textOfPage(p))
            pages.insert(p, TextSelection::between(*whole, 0, TextSelection::endCaret(*whole)));
    }
    m_document->setTextSelection(pages);
    repaint();
}

void PdfImageItem::pressText(float mouseX, float mouseY)
{
    // A press begins a new drag. One still counted as under way (the pointer left the page after
    // the release without moving over it, which is what ends a drag) is over now; otherwise the
    // next drag would extend it from where it began instead of starting here.
    setSelecting(false);
    m_pressPoint = QPointF(mouseX, mouseY);
    m_havePress = true;
    // A press on a character starts the selection at once: the first move of a brisk drag may
    // already lie between the lines, or on the next page, and would never start one. The previous
    // selection goes, as the first move over text would drop it.
    if (!m_document || m_pageNumber < 0)
        return;
    const PageTextSnapshot text = textUnderPointer();
    if (!text || !TextSelection::hitsText(*text, toPage(mouseX, mouseY)))
        return;
    m_selectStart = m_pressPoint;
    setSelecting(true);
    m_document->setTextSelection(m_pageNumber, QList<SelectedChar>());
    repaint();
}

void PdfImageItem::doubleClickText(float mouseX, float mouseY)
{
    if (!m_document || m_pageNumber < 0)
        return;
    const PageTextSnapshot text = textUnderPointer();
    if (!text)
        return;
    const QList<SelectedChar> word = TextSelection::wordAt(*text, toPage(mouseX, mouseY));
    if (word.isEmpty())
        return;
    // The word is the whole selection: the drag its press began on the word is over, so the
    // selection can be cleared again at once (Escape).
    setSelecting(false);
    m_document->setTextSelection(m_pageNumber, word);
    highlightSelection();
    repaint();
}

void PdfImageItem::clearSelectedText()
{
    if (m_document && m_document->clearTextSelection(m_pageNumber))
        repaint();
}
