// Colour texts of the items to and from the engine's colours.
#include "items/ItemColors.h"

#include <QColor>
#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {

// One colour channel 0..1 as 0..255; out-of-range values from a file are clamped, NaN is 0.
int channel(double v)
{
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    // Truncates: 0.5 gives 127, not 128.
    return int(v * 255);
}

} // namespace

int ItemColors::hexToIntColor(const QString& hexColor)
{
    QString hex = hexColor;
    if (hex.startsWith('#'))
        hex.remove(0, 1);
    // A pair that does not parse as hex becomes 0 in its byte, with no warning.
    auto pair = [&](int at) -> quint32 {
        bool ok = false;
        const uint v = hex.mid(at, 2).toUInt(&ok, 16);
        return ok ? v : 0;
    };
    quint32 value = 0;
    if (hex.size() == 8) {
        // Eight digits are read as AARRGGBB; "#FF8000" (six digits) becomes 0xFFFF8000, which is
        // negative as an int.
        value = (pair(0) << 24) | (pair(2) << 16) | (pair(4) << 8) | pair(6);
    } else if (hex.size() == 6) {
        value = (255u << 24) | (pair(0) << 16) | (pair(2) << 8) | pair(4);
    } else {
        qWarning() << "Invalid hex color string.";
        // The invalid result 0 is the same value as a fully transparent black.
        return 0;
    }
    return static_cast<int>(value);
}

void ItemColors::hexToRgb(const QString& hexColor, float rgb[3])
{
    // Unlike hexToIntColor, a text without the leading '#' is refused here.
    if (!hexColor.startsWith('#') || (hexColor.size() != 7 && hexColor.size() != 9)) {
        qWarning() << "Invalid hex color format:" << hexColor;
        return;
    }
    const QColor color = QColor::fromString(hexColor);
    if (!color.isValid()) {
        qWarning() << "Failed to parse color:" << hexColor;
        return;
    }
    // For a nine-character text QColor reads #AARRGGBB; only the colour channels are kept, and the
    // alpha is dropped.
    rgb[0] = float(color.redF());
    rgb[1] = float(color.greenF());
    rgb[2] = float(color.blueF());
}

QString ItemColors::colorToQtString(const float* components, int count)
{
    if (!components)
        return QString();
    int r = 0, g = 0, b = 0;
    switch (count) {
    case 1:
        r = g = b = channel(components[0]);
        break;
    case 3:
        r = channel(components[0]);
        g = channel(components[1]);
        b = channel(components[2]);
        break;
    case 4: {
        auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), 0.0, 1.0); };
        // CMYK to RGB as (1 − C)(1 − K): C 0, M 0.5, Y 1, K 0.2 gives k 0.8 and channels 204, 102,
        // 0, that is "#CC6600".
        const double k = 1.0 - unit(components[3]);
        r = channel((1.0 - unit(components[0])) * k);
        g = channel((1.0 - unit(components[1])) * k);
        b = channel((1.0 - unit(components[2])) * k);
        break;
    }
    default:
        return QString();
    }
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}
