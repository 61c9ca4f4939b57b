#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include "text/PageTextStore.h"

// Selecting text on one page from pointer positions, in page points. Characters are numbered
// through the page in text order (blocks, lines, characters, as extracted); a caret is a place
// between two of them (0 before the first, N after the last). Working in text order rather than
// by screen rows keeps a selection inside its column and makes it follow the text on pages
// turned by 90, 180 or 270 degrees.
class TextSelection
{
public:
    // Whether some character's box contains the point.
    static bool hitsText(const PageText& text, const QPointF& point);

    // The caret nearest to the point: on the line whose band (the strip across the line's
    // direction) holds the point, the nearest along it, else on the nearest line; then before
    // the first character whose centre lies beyond the point along the line. A point past every
    // line (below the page's text, as it runs) is the end of the text, one before every line its
    // start. -1 without text.
    static int caretAt(const PageText& text, const QPointF& point);

    // The caret after the page's last character (its number of characters).
    static int endCaret(const PageText& text);

    // The characters between two carets, in text order, whichever comes first.
    static QList<SelectedChar> between(const PageText& text, int caretA, int caretB);

    // The word under the point: the run of the hit character's line between separators (white
    // space and punctuation, CJK punctuation included). The hit character itself always belongs
    // to it, so a double-click on a space takes the words on both sides. When blocks overlap the
    // last block hit wins. Empty when no character is under the point.
    static QList<SelectedChar> wordAt(const PageText& text, const QPointF& point);

    // The selected characters as text, a line break between lines.
    static QString toText(const QList<SelectedChar>& chars);

    static bool isSeparator(char32_t codepoint);
};
