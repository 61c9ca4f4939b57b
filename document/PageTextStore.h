#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>


#include <mupdf/fitz.h>

// One character of a page's text, boxes in page points (top-left origin, y downwards).
struct TextChar {
    // The character when it lies in the Basic Multilingual Plane, else U+FFFD: a QChar cannot
    // hold it, and a value cut to 16 bits would be a different character. text() has it whole.
    QChar ch;
    QPointF origin;
    QRectF rect;
    QString fontName;
    float fontSize = 0;
    QColor color;
    QFont font;
    // The full Unicode scalar value.
    char32_t codepoint = 0;

    QString text() const { return QString::fromUcs4(&codepoint, 1); }
};

struct TextBlock {
    QList<TextChar> chars;
    QRectF rect;
};

// One selected character and its box in page points.
struct SelectedChar {
    TextChar ch;
    QRectF rect;
};

using PageText = QList<TextBlock>;
using PageTextSnapshot = std::shared_ptr<const PageText>;

// The extracted text of the pages of one document. Each page's text is published once as an
// immutable snapshot; readers (the main thread, Qt Quick's render thread) take the snapshot
// under a short lock and then use it without any lock, so they never wait for MuPDF.
class PageTextStore
{
public:
    // The page's text, or null when it has not been extracted.
    PageTextSnapshot page(int pageIndex) const;
    bool contains(int pageIndex) const;
    // Publishes the page's text unless the page already has some (replace: always), and only
    // when it was extracted at the store's current epoch. Returns whether it was stored.
    bool insert(int pageIndex, PageText text, quint64 epoch, bool replace = false);
    void clear();
    // A new document state: forgets every page and accepts only text of the new epoch.
    void resetEpoch(quint64 epoch);
    quint64 epoch() const;
    int size() const;
    QList<int> pages() const;

    // Converts MuPDF's structured text: text blocks whose box intersects pageBox, and in them
    // the characters whose box intersects it (a block keeps its place even when empty).
    // pageBox null takes every block and character. Reads structures only; never throws.
    static PageText fromStext(fz_context* ctx, fz_stext_page* stext, const QRectF& pageBox);

private:
    mutable QMutex m_mutex;
    QMap<int, PageTextSnapshot> m_pages;
    quint64 m_epoch = 0;
};
