#pragma once

#include <QDialog>
#include <QLabel>
#include <QPoint>

class QPlainTextEdit;

// A label that acts as a link: blue and underlined while the pointer is over it, the window
// text colour without style otherwise; a click reports itself.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
    bool IsHot() const { return FHot; }

Q_SIGNALS:
    void Clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowHot(bool hot);
    bool FHot = false;
};

// The About window: a white borderless popup with the logo, the version, the author's mail
// and home page links, the owner, the licence notice of the libraries and a close link. It is
// dragged by any point except the links; Escape closes it.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    enum { FormWidth = 330, FormHeight = 270 };

    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* imgLogo;
    QLabel* lblVersion;
    TLinkLabel* lblEmail;
    TLinkLabel* lblHomePage;
    QLabel* lblOwner;
    QLabel* lblOrganization;
    QPlainTextEdit* mmLicense;
    QLabel* lblLegal;
    TLinkLabel* lblClose;

    // The licence notice shown in the memo.
    static QString LicenseNotice();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FDragging = false;
    QPoint FDragOffset;
};
