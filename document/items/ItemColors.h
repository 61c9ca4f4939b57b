#pragma once

#include <QString>

// Colour texts of the items ("#RRGGBB", "#AARRGGBB") to and from the engine's colours.
class ItemColors
{
public:
    // #RRGGBB (opaque), RRGGBB or #AARRGGBB as a packed colour (bytes AA RR GG BB); 0 otherwise.
    static int hexToIntColor(const QString& hexColor);
    // #RRGGBB or #AARRGGBB as red, green, blue in 0..1; rgb is left untouched for anything else.
    static void hexToRgb(const QString& hexColor, float rgb[3]);
    // "#RRGGBB" from a MuPDF colour array of 1 (grey), 3 (RGB) or 4 (CMYK) components.
    static QString colorToQtString(const float* components, int count);
};
