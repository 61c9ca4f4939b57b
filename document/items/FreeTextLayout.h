#pragma once

#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

// How a free-text box lays its text out, the same for the page view's editor and for the
// appearance the save writes, so that other readers show the box as the view did: the box's
// Latin family first, the bundled Chinese font for every character that family lacks (rather
// than whatever fallback the system would pick, which the file could not carry).
class FreeTextLayout
{
public:
    struct Char
    {
        char32_t c = 0;
        QPointF pen; // pen position on the baseline, points from the box's top-left
        bool latin = false; // drawn with the Latin family
    };

    // The family the box's Latin text is shown and laid out in: Helvetica, whatever family the
    // box names ("Helv", "TiRo", "Cour" of another program), because the save draws its Latin
    // glyphs with Helvetica and names Helvetica in its default appearance. Laid out in another
    // family's widths, Helvetica's glyphs would stand apart and readers would extract words cut
    // in pieces.
    static QString shownFamily(const QString& family);
    // The bundled Chinese font as the save's font cache takes it, and its face.
    static QString bundledFontPath() { return QStringLiteral("qrc:/icons/resources/PingFangSCRegular.ttf"); }
    // The family of the bundled Chinese font (registered with the font database on first use).
    static QString fallbackFamily();
    // The editor's font: the Latin family the family resolves to, then the bundled font.
    static QFont font(const QString& family, int pixelSize);
    // The characters of text laid out as the editor lays it out at zoom 1: size in points,
    // wrapping at width points when wrap is set (between words; a word alone wider than that
    // anywhere). Line breaks and other control characters take no place of their own;
    // characters outside the Basic Multilingual Plane are left out (no font of the box draws
    // them).
    static QList<Char> layout(const QString& text, const QString& family, float size, float width, bool wrap);
};
