#pragma once

#include <QColor>
#include <QString>

// The colour schemes of the main window, the notification window and the floating windows:
// "Blue", "Black" and "Silver" (any other name). Each has a first and a second colour; the
// gradients run from the second (start) to the first (end), the other way round when the
// gradient is inverted.
namespace ColorScheme {

// A colour written as 0x00BBGGRR, the byte order of the stored colour values.
QColor FromBgr(quint32 bgr);
// A colour as 0x00BBGGRR, for storing.
quint32 ToBgr(const QColor& colour);

struct TSchemeColors {
    QColor First;
    QColor Second;
};

// The colours of a scheme; the name is compared without case, unknown names give "Silver".
TSchemeColors ColorsOf(const QString& name);

struct TGradient {
    QColor Start;
    QColor End;
};

// Start and end of the gradients for a scheme: the second and the first colour, swapped
// when `invert` is set.
TGradient GradientOf(const QString& name, bool invert);

// "Blue", "Black" or "Silver" as the scheme menu spells it.
QString CanonicalName(const QString& name);

} // namespace ColorScheme
