#include "messaging/BRVEmotionGrid.h"

#include <QFile>
#include <QMovie>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An emotion folder whose cells 3, 33 and 42 have no picture.
class EmotionGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        for (int n = 0; n < 60; ++n) {
            if (n == 3 || n == 33 || n == 42)
                continue;
            const QString name = QStringLiteral("%1.gif").arg(n);
            ASSERT_TRUE(QFile::copy(QStringLiteral(BREVIO_SOURCE_DIR "/resources/Emotions/") + name,
                                    Folder.filePath(name)));
        }
        Owner.resize(300, 200);
        Owner.show();
        Grid = new TBRVEmotions(&Owner, Folder.path() + QStringLiteral("/"));
        Spy = std::make_unique<QSignalSpy>(Grid.data(), &TBRVEmotions::EmotionChosen);
        Grid->DropDown(QRect(10, 10, 60, 20));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid));
    }

    void Key(Qt::Key key) { QTest::keyClick(Grid, key); }
    QPoint CellCentre(int index) { return TBRVEmotions::CellRect(index).center(); }
    void Hover(int index) { QTest::mouseMove(Grid->Grid(), CellCentre(index)); }

    // The one result sent: chosen index and file name.
    std::pair<int, QString> Result() {
        EXPECT_EQ(Spy->count(), 1);
        if (Spy->isEmpty())
            return {-2, {}};
        const QList<QVariant> args = Spy->first();
        return {args.at(0).toInt(), args.at(1).toString()};
    }

    QTemporaryDir Folder;
    QWidget Owner;
    QPointer<TBRVEmotions> Grid;
    std::unique_ptr<QSignalSpy> Spy;
};

} // namespace

TEST_F(EmotionGridTest, WindowIsPlacedUnderTheButtonAndKeptOnTheDesktop) {
    const QRect desktop(0, 0, 1024, 768);
    const struct {
        const char* Name;
        QRect Button;
        QRect Desktop;
        QPoint Expected;
    } cases[] = {
        {"below the button", QRect(100, 100, 30, 20), desktop, QPoint(100, 120)},
        {"above when it would end below the desktop", QRect(100, 700, 30, 20), desktop,
         QPoint(100, 549)},
        {"left of it when it would end right of the desktop", QRect(900, 100, 30, 20), desktop,
         QPoint(649, 120)},
        {"right of it when the left then leaves the desktop", QRect(200, 100, 30, 20),
         QRect(0, 0, 400, 768), QPoint(230, 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TBRVEmotions::DropDownPosition(c.Button, c.Desktop), c.Expected);
    }
    EXPECT_EQ(Grid->size(), QSize(251, 151));
    EXPECT_EQ(Grid->pos(), QPoint(10, 30));
    EXPECT_EQ(Grid->SelectedIndex(), -1);
    EXPECT_FALSE(Grid->accessibleName().isEmpty());
    EXPECT_FALSE(Grid->Grid()->accessibleName().isEmpty());
    EXPECT_FALSE(Grid->PreviewPanel()->accessibleName().isEmpty());
}

TEST_F(EmotionGridTest, ArrowKeysMoveTheSelectionWithinTheGrid) {
    Key(Qt::Key_Down); // nothing selected yet: row 0, column 2
    EXPECT_EQ(Grid->SelectedIndex(), 2);
    const struct {
        Qt::Key Key;
        int Times;
        int Expected;
    } steps[] = {
        {Qt::Key_Left, 5, 0},    {Qt::Key_Up, 1, 0},  {Qt::Key_Down, 9, 50},
        {Qt::Key_Right, 12, 59}, {Qt::Key_Up, 2, 39}, {Qt::Key_Left, 1, 38},
    };
    for (const auto& step : steps) {
        for (int i = 0; i < step.Times; ++i)
            Key(step.Key);
        EXPECT_EQ(Grid->SelectedIndex(), step.Expected);
    }
    EXPECT_TRUE(Spy->isEmpty());
}

TEST_F(EmotionGridTest, EnterOrSpaceChoosesTheSelectedCellEscapeChoosesNothing) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        Key(key); // no cell selected: stays open
        EXPECT_TRUE(Spy->isEmpty());
        EXPECT_TRUE(Grid->isVisible());
    }
    Key(Qt::Key_Right);
    Key(Qt::Key_Space);
    EXPECT_EQ(Result(), std::make_pair(2, Folder.filePath(QStringLiteral("2.gif"))));
    EXPECT_FALSE(Grid && Grid->isVisible());

    auto second = new TBRVEmotions(&Owner, Folder.path() + QStringLiteral("/"));
    QSignalSpy escape(second, &TBRVEmotions::EmotionChosen);
    second->DropDown(QRect(10, 10, 60, 20));
    QTest::keyClick(second, Qt::Key_Right);
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_EQ(escape.count(), 1);
    EXPECT_EQ(escape.first().at(0).toInt(), -1);
    EXPECT_TRUE(escape.first().at(1).toString().isEmpty());
}

TEST_F(EmotionGridTest, HoverSelectsAndPreviewsAnimatedAwayFromThePointer) {
    QWidget* preview = Grid->PreviewPanel();
    const int right = Grid->Grid()->x() + Grid->Grid()->width() - 74;
    const int left = Grid->Grid()->x();
    const struct {
        int Index;
        bool Shown;
        int PreviewX;
    } cases[] = {
        // Rows 0 to 3: columns 0 to 3 push it right, 6 to 9 left, 4 and 5 leave it; rows 4
        // and 5 leave it where it is.
        {16, true, left},  {13, true, right}, {14, true, right}, {17, true, left},
        {15, true, left},  {35, true, left},  {31, true, right}, {43, true, right},
        {46, true, right}, {59, true, right}, {9, true, left},   {5, true, left},
        {50, true, left},  {33, false, -1}, // no picture
        {0, true, right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        Hover(c.Index);
        EXPECT_EQ(Grid->SelectedIndex(), c.Index);
        EXPECT_EQ(preview->isVisible(), c.Shown);
        if (!c.Shown) {
            EXPECT_NE(Grid->Animator()->state(), QMovie::Running);
            continue;
        }
        EXPECT_EQ(preview->x(), c.PreviewX);
        EXPECT_EQ(preview->size(), QSize(74, 74));
        EXPECT_EQ(Grid->Animator()->fileName(), Grid->EmotionFileName(c.Index));
        EXPECT_EQ(Grid->Animator()->state(), QMovie::Running);
    }
    EXPECT_TRUE(Spy->isEmpty());
}

TEST_F(EmotionGridTest, AnyOfTheThreeButtonsChoosesTheCellUnderThePointer) {
    QTest::mouseClick(Grid->Grid(), Qt::LeftButton, {}, CellCentre(17));
    EXPECT_EQ(Result(), std::make_pair(17, Folder.filePath(QStringLiteral("17.gif"))));

    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button);
        auto grid = new TBRVEmotions(&Owner, Folder.path() + QStringLiteral("/"));
        QSignalSpy chosen(grid, &TBRVEmotions::EmotionChosen);
        grid->DropDown(QRect(10, 10, 60, 20));
        QTest::mouseMove(grid->Grid(), CellCentre(42));
        QTest::mousePress(grid->Grid(), button, {}, CellCentre(42));
        ASSERT_EQ(chosen.count(), 1); // an empty cell is chosen too; its file is missing
        EXPECT_EQ(chosen.first().at(0).toInt(), 42);
        EXPECT_EQ(chosen.first().at(1).toString(), Folder.filePath(QStringLiteral("42.gif")));
    }
}

TEST_F(EmotionGridTest, ClosingFromOutsideReportsNoChoiceOnce) {
    Hover(2);
    Grid->close();
    EXPECT_EQ(Result(), std::make_pair(-1, QString()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Grid.isNull());
}

TEST_F(EmotionGridTest, CellsShowFirstFramesAndTheSelectionFrame) {
    Hover(1);
    const QImage shot = Grid->Grid()->grab().toImage();
    const QColor base = Grid->palette().color(QPalette::Base);
    auto differs = [&](int index) {
        const QRect inner = TBRVEmotions::CellRect(index).adjusted(2, 2, -2, -2);
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                if (shot.pixelColor(x, y) != base)
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(0));
    EXPECT_FALSE(differs(3)); // missing file: empty
    const QRect selected = TBRVEmotions::CellRect(1);
    EXPECT_EQ(shot.pixelColor(selected.topLeft() + QPoint(1, 1)), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(TBRVEmotions::CellRect(0).topLeft() + QPoint(1, 1)), base);
}
