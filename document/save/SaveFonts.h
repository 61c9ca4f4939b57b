#pragma once

#include <QString>

// What a save needs before it can embed text: a font file the engine can read, and whether a
// text needs a font with Chinese glyphs. Plain functions; no document.
class SaveFonts
{
public:
    // A plain, readable copy of a font file or "qrc:/" resource in the cache's "fonts" folder,
    // keyed by the source's full path, size and modification time; empty when it cannot be made.
    static QString getFontFileCachePath(const QString& resourcePath);
    // True when the text holds a character from U+3400 to U+9FFF.
    static bool containsChineseText(const QString& text);
};
