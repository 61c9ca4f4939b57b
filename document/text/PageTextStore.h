#pragma once

#include <QColor>
#include <QRgb>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>

#include <mupdf/fitz.h>

// One character of a page's text, boxes in page points (top-left origin, y downwards).
// Compact on purpose (48 bytes, no allocation of its own): a book page holds thousands of them.
// Font names are interned for the whole process, so every character of one font shares one name.
class TextChar
{
public:
    TextChar() = default;
    TextChar(char32_t codepoint, const QRectF& rect, const QPointF& origin = QPointF(),
             const QString& fontName = QString(), float fontSize = 0, QRgb color = 0xff000000u);

    // The character when it lies in the Basic Multilingual Plane, else U+FFFD: a QChar cannot
    // hold it, and a value cut to 16 bits would be a different character. text() has it whole.
    QChar ch() const { return m_codepoint <= 0xFFFF ? QChar(char16_t(m_codepoint)) : QChar(QChar::ReplacementCharacter); }
    // The full Unicode scalar value.
    char32_t codepoint() const { return m_codepoint; }
    QString text() const { return QString::fromUcs4(&m_codepoint, 1); }
    // Pen position on the base line.
    QPointF origin() const { return QPointF(m_ox, m_oy); }
    // The bounds of the character's quad (on a turned page the quad's upper-left corner is not
    // the box's top-left).
    QRectF rect() const { return QRectF(m_x, m_y, m_w, m_h); }
    // MuPDF's font name, "Unknown" when the character has no font.
    QString fontName() const;
    float fontSize() const { return m_fontSize; }
    // Opaque RGB.
    QColor color() const { return QColor::fromRgb(m_rgb); }

    // The process-wide shared copy of a font name (stable for the life of the process).
    static const QString* internFontName(const QString& name);

private:
    float m_x = 0, m_y = 0, m_w = 0, m_h = 0;
    float m_ox = 0, m_oy = 0;
    float m_fontSize = 0;
    char32_t m_codepoint = 0;
    QRgb m_rgb = 0xff000000u;
    const QString* m_font = nullptr;

    friend class PageTextStore;
};

static_assert(sizeof(TextChar) <= 48, "TextChar is kept compact: pages hold thousands");

// One line of a block: where its characters start in the block's list, and the direction its
// text runs in (a unit vector in page space; (1, 0) for upright text, (0, 1) on a page turned
// by 90 degrees).
struct TextLine
{
    int first = 0;
    float dx = 1;
    float dy = 0;
};

struct TextBlock
{
    QList<TextChar> chars;
    QRectF rect;
    // The block's lines in order; the characters of line i run from lines[i].first up to the
    // next line's first (or the end of chars).
    QList<TextLine> lines;
};

// One selected character and its box in page points; line numbers the lines of the page from 0
// in text order (-1 when unknown), so copies break lines and highlights cover line by line.
struct SelectedChar
{
    TextChar ch;
    QRectF rect;
    int line = -1;
};

using PageText = QList<TextBlock>;
using PageTextSnapshot = std::shared_ptr<const PageText>;

// The extracted text of the pages of one document. Each page's text is published once as an
// immutable snapshot; readers (the main thread, Qt Quick's render thread) take the snapshot
// under a short lock and then use it without any lock, so they never wait for MuPDF. Only a
// bounded set of recently used pages is kept.
class PageTextStore
{
public:
    // At most this many pages' text is kept (the least recently used page is forgotten first),
    // and at most this many characters in all; a forgotten page is extracted again on demand.
    static constexpr int kDefaultMaxPages = 64;
    static constexpr qsizetype kDefaultMaxChars = 400000;

    // The page's text, or null when it has not been extracted (or was forgotten). Marks it used.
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
    // Characters held in all kept pages.
    qsizetype charCount() const;
    void setLimits(int maxPages, qsizetype maxChars);

    // Converts MuPDF's structured text: text blocks whose box intersects pageBox, and in them
    // the characters whose box intersects it (a block keeps its place even when empty).
    // pageBox null takes every block and character. Reads structures only; never throws.
    static PageText fromStext(fz_context* ctx, fz_stext_page* stext, const QRectF& pageBox);

private:
    struct Entry
    {
        PageTextSnapshot text;
        qsizetype chars = 0;
        mutable quint64 used = 0;
    };
    // Drops least recently used pages until the limits hold (never the page just inserted).
    void evict(int keep, QList<PageTextSnapshot>* dropped);

    mutable QMutex m_mutex;
    QMap<int, Entry> m_pages;
    mutable quint64 m_clock = 0;
    qsizetype m_chars = 0;
    int m_maxPages = kDefaultMaxPages;
    qsizetype m_maxChars = kDefaultMaxChars;
    quint64 m_epoch = 0;
};
