#include "messaging/CaptureWindow.h"
#include "messaging/ScreenGrabUnit.h"

#include "platform/WindowMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr QSize DesktopSize(400, 300);

// A desktop picture in which every pixel differs from its neighbours.
QImage KnownDesktop() {
    QImage image(DesktopSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x * 7 + y * 13) & 0xFF));
    return image;
}

// The window that hears how the overlay ended.
class TTarget : public QObject {
public:
    bool event(QEvent* e) override {
        if (auto* message = dynamic_cast<TWindowMessage*>(e)) {
            if (message->Message() == WM_BRV_CAPTUREFINISHED)
                Results << message->LParam();
            return true;
        }
        return QObject::event(e);
    }
    QList<qintptr> Results;
};

class CaptureWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        Overlay = new TCaptureWindow;
        Overlay->SetTargetWindow(&Target);
        Overlay->ShowOverlay(Desktop, QRect(QPoint(0, 0), DesktopSize));
    }
    void TearDown() override {
        delete Overlay.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(Overlay->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(Overlay, &event);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Overlay, &press);
    }
    void RightClick(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    }
    void DoubleClick(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    bool Ended() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Overlay.isNull();
    }

    const QImage Desktop = KnownDesktop();
    TTarget Target;
    QPointer<TCaptureWindow> Overlay;
};

TEST_F(CaptureWindowTest, ADragSelectsTheRectangleBetweenPressAndRelease) {
    struct Case {
        QPoint From, To;
        QRect Expected;
    };
    const Case cases[] = {
        {{10, 20}, {110, 70}, QRect(10, 20, 100, 50)},
        {{110, 70}, {10, 20}, QRect(10, 20, 100, 50)},
        {{200, 10}, {150, 90}, QRect(150, 10, 50, 80)},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        SCOPED_TRACE(testing::Message() << c.From.x() << "," << c.From.y());
        Mouse(QEvent::MouseButtonPress, c.From, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(Overlay->IsSelecting());
        Mouse(QEvent::MouseMove, c.To, Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(Overlay->Selection(), c.Expected);
        Mouse(QEvent::MouseButtonRelease, c.To, Qt::LeftButton, Qt::NoButton);
        EXPECT_FALSE(Overlay->IsSelecting());
        EXPECT_TRUE(Overlay->HasSelection());
        EXPECT_EQ(Overlay->Selection(), c.Expected);
        EXPECT_TRUE(Overlay->Hint()->isVisible());
        EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::OutsideSelectionText());
    }
    EXPECT_TRUE(Target.Results.isEmpty());
}

TEST_F(CaptureWindowTest, AClickSelectsNothingAndTheOverlayStaysOpen) {
    Mouse(QEvent::MouseMove, {50, 50}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::NoSelectionText());
    Drag({60, 60}, {60, 60});
    EXPECT_FALSE(Overlay->HasSelection());
    EXPECT_TRUE(Overlay->Selection().isEmpty());
    EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::NoSelectionText());
    EXPECT_TRUE(Overlay->Hint()->isVisible());
    EXPECT_TRUE(Overlay->isVisible());
    // Enter without a selection captures nothing.
    Key(Qt::Key_Return);
    EXPECT_FALSE(Ended());
    EXPECT_TRUE(Target.Results.isEmpty());
}

TEST_F(CaptureWindowTest, MovingTheSelectionFollowsTheMouseAndStopsAtTheScreenEdges) {
    Drag({100, 100}, {150, 140});
    Mouse(QEvent::MouseMove, {120, 120}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::InsideSelectionText());
    Mouse(QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::OutsideSelectionText());

    struct Case {
        QPoint Step; // added to the press point, which lies 20 pixels inside the selection
        QRect Expected;
    };
    const Case cases[] = {
        {{30, -20}, QRect(130, 80, 50, 40)}, // within the screen: follows the mouse
        {{-200, 0}, QRect(0, 100, 50, 40)},  // past the left edge
        {{0, -200}, QRect(100, 0, 50, 40)},  // past the top edge
        {{400, 0}, QRect(350, 100, 50, 40)}, // past the right edge
        {{0, 300}, QRect(100, 260, 50, 40)}, // past the bottom edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Step.x() << "," << c.Step.y());
        TearDown();
        SetUp();
        Drag({100, 100}, {150, 140});
        const QPoint press(120, 120);
        Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        EXPECT_TRUE(Overlay->HasSelection()); // a press on a selection starts no new one
        // In small steps, as a real mouse goes.
        QPoint at = press;
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            at = press + c.Step * i / steps;
            Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(Overlay->Selection(), c.Expected);
    }
}

TEST_F(CaptureWindowTest, EscAndRightClickDiscardTheSelectionFirstAndThenCancel) {
    const std::function<void(CaptureWindowTest&)> ways[] = {
        [](CaptureWindowTest& t) { t.Key(Qt::Key_Escape); },
        [](CaptureWindowTest& t) {
            t.RightClick({300, 200});
        },
    };
    for (const auto& act : ways) {
        TearDown();
        SetUp();
        Target.Results.clear();
        Drag({10, 10}, {60, 60});
        act(*this);
        EXPECT_FALSE(Overlay->HasSelection());
        EXPECT_EQ(Overlay->Hint()->Text(), TCaptureWindow::NoSelectionText());
        EXPECT_FALSE(Ended());
        EXPECT_TRUE(Target.Results.isEmpty());
        act(*this);
        // The cancel is sent: the target knows before the overlay goes.
        EXPECT_EQ(Target.Results, QList<qintptr>{0});
        EXPECT_TRUE(Ended());
        EXPECT_TRUE(QApplication::clipboard()->image().isNull() ||
                    QApplication::clipboard()->image().size() != QSize(50, 50));
    }
}

TEST_F(CaptureWindowTest, EnterAndDoubleClickPutTheSelectedAreaOnTheClipboard) {
    const std::function<void(CaptureWindowTest&)> ways[] = {
        [](CaptureWindowTest& t) { t.Key(Qt::Key_Enter); },
        [](CaptureWindowTest& t) {
            t.DoubleClick({50, 50});
        },
    };
    int round = 0;
    for (const auto& act : ways) {
        TearDown();
        SetUp();
        Target.Results.clear();
        QApplication::clipboard()->clear();
        const QRect area(30 + round, 40, 60, 35);
        ++round;
        Drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
        ASSERT_EQ(Overlay->Selection(), area);
        act(*this);
        EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                  Desktop.copy(area));
        // The result is posted: it arrives once the overlay has gone.
        EXPECT_TRUE(Target.Results.isEmpty());
        EXPECT_TRUE(Ended());
        QCoreApplication::sendPostedEvents(&Target);
        EXPECT_EQ(Target.Results, QList<qintptr>{-1});
    }
}

TEST_F(CaptureWindowTest, TheDesktopShowsDarkenedAndTheSelectionInItsTrueColours) {
    const auto shown = [this] {
        return Overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto dark = [this](QPoint p) { return Desktop.pixel(p) & 0xFFCCCCCCu; };
    QImage before = shown();
    ASSERT_EQ(before.size(), DesktopSize);
    for (QPoint p : {QPoint(0, 0), QPoint(77, 133), QPoint(399, 299)})
        EXPECT_EQ(before.pixel(p), dark(p));
    Drag({100, 50}, {200, 150});
    const QImage after = shown();
    for (QPoint p : {QPoint(101, 51), QPoint(150, 100), QPoint(198, 148)})
        EXPECT_EQ(after.pixel(p), Desktop.pixel(p)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(99, 100), QPoint(201, 100), QPoint(150, 151), QPoint(10, 10)})
        EXPECT_EQ(after.pixel(p), dark(p)) << p.x() << "," << p.y();
}

TEST(HintTest, TheHintGoesBelowRightOfTheMouseAndFlipsAtTheScreenEdges) {
    const QRect screen(0, 0, 800, 600);
    const QSize size(120, 40);
    struct Case {
        QPoint Mouse, Expected;
    };
    const Case cases[] = {
        {{100, 100}, {115, 115}},                      // fits
        {{700, 100}, {700 - 120 - 15, 115}},           // over the right edge
        {{100, 570}, {115, 570 - 40 - 15}},            // over the bottom edge
        {{700, 570}, {700 - 120 - 15, 570 - 40 - 15}}, // over both
        {{665, 545}, {680, 560}},                      // exactly touching both edges still fits
        {{666, 546}, {666 - 120 - 15, 546 - 40 - 15}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THint::Placement(c.Mouse, size, screen), c.Expected)
            << c.Mouse.x() << "," << c.Mouse.y();
    // On a screen that does not start at the origin.
    EXPECT_EQ(THint::Placement({1900, 100}, size, QRect(1024, 0, 1000, 600)),
              QPoint(1900 - 120 - 15, 115));
}

TEST(ScreenGrabTest, ThePortalsAnswerGivesItsPictureAtTheDesktopsSize) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("shot.png"));
    QImage shot(QSize(800, 600), QImage::Format_RGB32);
    shot.fill(QColor(10, 200, 30));
    ASSERT_TRUE(shot.save(file));
    const QVariantMap picture{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
    const QVariantMap missing{
        {QStringLiteral("uri"),
         QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.png"))).toString()}};
    struct Case {
        uint Response;
        QVariantMap Results;
        bool Picture, Error;
    };
    const Case cases[] = {
        {0, picture, true, false},  // the picture
        {1, picture, false, false}, // the user declined: no picture, nothing to report
        {2, picture, false, true},  // failed
        {0, missing, false, true},  // a file that is not there
        {0, QVariantMap(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Response);
        QString error;
        const QImage image = PortalPicture(c.Response, c.Results, QSize(400, 300), &error);
        EXPECT_EQ(!image.isNull(), c.Picture);
        EXPECT_EQ(!error.isEmpty(), c.Error);
        if (c.Picture) {
            // A high-density picture comes to the desktop's size.
            EXPECT_EQ(image.size(), QSize(400, 300));
            EXPECT_EQ(image.pixelColor(200, 150), QColor(10, 200, 30));
        }
    }
}

} // namespace
