#include "main/ProgramStyle.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QStyleOption>

namespace {

// The pictures `<base>-<size>.png` of the common style's resources for the given sizes; an empty
// icon when any is missing, so that the caller falls back to the default style.
QIcon PngIcon(const QString& base, std::initializer_list<int> sizes) {
    QIcon icon;
    for (const int size : sizes) {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                .arg(base)
                                .arg(size),
                            QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (image.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The direction as the default style takes it: the option's, else the application's.
bool RightToLeft(const QStyleOption* option) {
    return (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
}

} // namespace

TProgramStyle::TProgramStyle() : QProxyStyle(nullptr) {}

QIcon TProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                  const QWidget* widget) const {
    QIcon* icon = nullptr;
    if (which == SP_ToolBarHorizontalExtensionButton) {
        const bool rtl = RightToLeft(option);
        icon = rtl ? &FHorizontalExtensionRtl : &FHorizontalExtension;
        if (icon->isNull())
            *icon =
                PngIcon(rtl ? QStringLiteral("toolbar-ext-h-rtl") : QStringLiteral("toolbar-ext-h"),
                        {8, 16, 32});
    } else if (which == SP_ToolBarVerticalExtensionButton) {
        icon = &FVerticalExtension;
        if (icon->isNull())
            *icon = PngIcon(QStringLiteral("toolbar-ext-v"), {5, 10, 20});
    }
    if (icon && !icon->isNull())
        return *icon;
    return QProxyStyle::standardIcon(which, option, widget);
}
