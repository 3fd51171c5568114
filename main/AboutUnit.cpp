#include "main/AboutUnit.h"

#include "env/AppImagesUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "env/ColorSchemeUnit.h"
#include "platform/TextFormat.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    ShowHot(false);
}

void TLinkLabel::ShowHot(bool hot) {
    FHot = hot;
    QFont shown = font();
    shown.setUnderline(hot);
    setFont(shown);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText,
                    hot ? ColorScheme::FromBgr(0xFF0000)
                        : QGuiApplication::palette().color(QPalette::WindowText));
    setPalette(colors);
}

void TLinkLabel::enterEvent(QEnterEvent*) {
    ShowHot(true);
}

void TLinkLabel::leaveEvent(QEvent*) {
    ShowHot(false);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event) {
    event->accept(); // a link is not a handle for dragging the window
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT Clicked();
}

QString TAboutForm::LicenseNotice() {
    return Translate(QStringLiteral(
        "This program uses the Qt toolkit (Qt Core, Gui, Widgets, Network and Multimedia), "
        "Copyright (C) The Qt Company Ltd. and other contributors, under the GNU Lesser General "
        "Public License version 3 (LGPLv3). Qt is linked dynamically: you may replace its "
        "libraries with modified versions of your own. The licence text is at "
        "https://www.gnu.org/licenses/lgpl-3.0.html and the source code of Qt at "
        "https://download.qt.io/."));
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(FormWidth, FormHeight);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    if (parent)
        setFont(parent->window()->font());

    auto plainLabel = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        // Presses fall through to the window, which moves it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    const QStringList version = Utilities()->GetVersionText();
    const QStringList owner = Utilities()->GetRegisteredOwner();
    const int lineHeight = fontMetrics().height();

    imgLogo = plainLabel(QString());
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setGeometry(15, 15, 300, 60);
    imgLogo->setPixmap(TAppImages::LoadResBitmap(QStringLiteral("BRVLOGO")));
    imgLogo->setScaledContents(true);

    lblVersion = plainLabel(version.value(0));
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(15, 80, 150, lineHeight);

    lblEmail = new TLinkLabel(TUtilities::AuthorMail, this);
    lblEmail->setObjectName(QStringLiteral("lblEmail"));
    lblHomePage = new TLinkLabel(TUtilities::HomePage, this);
    lblHomePage->setObjectName(QStringLiteral("lblHomePage"));
    int top = 80;
    for (TLinkLabel* link : {lblEmail, lblHomePage}) {
        link->adjustSize();
        link->move(315 - link->width(), top);
        top += lineHeight + 2;
    }

    lblOwner = plainLabel(owner.value(0));
    lblOwner->setObjectName(QStringLiteral("lblOwner"));
    lblOrganization = plainLabel(owner.value(1));
    lblOrganization->setObjectName(QStringLiteral("lblOrganization"));
    for (QLabel* label : {lblOwner, lblOrganization}) {
        label->setGeometry(15, top, 300, lineHeight);
        top += lineHeight;
    }

    mmLicense = new QPlainTextEdit(this);
    mmLicense->setObjectName(QStringLiteral("mmLicense"));
    mmLicense->setReadOnly(true);
    mmLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmLicense->setPlainText(LicenseNotice());
    const int bottomLine = FormHeight - 15 - lineHeight;
    mmLicense->setGeometry(15, top + 4, 300, qMax(30, bottomLine - 6 - (top + 4)));

    lblLegal = plainLabel(version.value(1));
    lblLegal->setObjectName(QStringLiteral("lblLegal"));
    lblLegal->setGeometry(15, bottomLine, 240, lineHeight);

    lblClose =
        new TLinkLabel(Fmt(QStringLiteral("[%s]"), Translate(QStringLiteral("Close"))), this);
    lblClose->setObjectName(QStringLiteral("lblClose"));
    lblClose->adjustSize();
    lblClose->move(315 - lblClose->width(), bottomLine);

    connect(lblEmail, &TLinkLabel::Clicked, this, [] { Utilities()->MailToAuthor(); });
    connect(lblHomePage, &TLinkLabel::Clicked, this, [] { Utilities()->OpenHomePage(); });
    connect(lblClose, &TLinkLabel::Clicked, this, &QDialog::reject);

    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TAboutForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The thin window border and a bevel frame 5 pixels inside it.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect bevel = rect().adjusted(5, 5, -6, -6);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(bevel);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(bevel.translated(1, 1));
}

void TAboutForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    FDragging = true;
    FDragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void TAboutForm::mouseMoveEvent(QMouseEvent* event) {
    if (!FDragging) {
        QDialog::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - FDragOffset);
    event->accept();
}

void TAboutForm::mouseReleaseEvent(QMouseEvent* event) {
    FDragging = false;
    QDialog::mouseReleaseEvent(event);
}
