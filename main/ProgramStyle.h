#pragma once

#include <QIcon>
#include <QProxyStyle>

// The program's style: the platform's default style, except that the extension arrows of tool
// bars are read as the PNG pictures they are. The default style reads them through an image
// reader that guesses their format, which loads every installed image-format plugin with its
// libraries while the first window is being built.
class TProgramStyle : public QProxyStyle {
public:
    TProgramStyle();

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    mutable QIcon FHorizontalExtension;
    mutable QIcon FHorizontalExtensionRtl;
    mutable QIcon FVerticalExtension;
};
