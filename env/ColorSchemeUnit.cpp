#include "env/ColorSchemeUnit.h"

namespace ColorScheme {

quint32 ToBgr(const QColor& colour) {
    return static_cast<quint32>(colour.red()) | static_cast<quint32>(colour.green()) << 8 |
           static_cast<quint32>(colour.blue()) << 16;
}

QColor FromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString CanonicalName(const QString& name) {
    if (name.compare(QLatin1String("Blue"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Blue");
    if (name.compare(QLatin1String("Black"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Black");
    return QStringLiteral("Silver");
}

TSchemeColors ColorsOf(const QString& name) {
    const QString scheme = CanonicalName(name);
    if (scheme == QLatin1String("Blue"))
        return {FromBgr(0xFFD4B3), FromBgr(0xFFEDDF)};
    if (scheme == QLatin1String("Black"))
        return {FromBgr(0xC0C0C0), FromBgr(0xEEEEEE)};
    return {FromBgr(0xDCDCDC), FromBgr(0xF5F5F5)};
}

TGradient GradientOf(const QString& name, bool invert) {
    const TSchemeColors colors = ColorsOf(name);
    if (invert)
        return {colors.First, colors.Second};
    return {colors.Second, colors.First};
}

} // namespace ColorScheme
