#include "env/UtilsUiUnit.h"

#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

class UtilsUiTest : public TFreshInstallation {};

TEST_F(UtilsUiTest, MessageBoxesAreRealDialogsOfTheirKind) {
    TDialogMessageBoxPresenter presenter;
    const struct {
        int Kind;
        QMessageBox::Icon Icon;
        const char* Button;
        int Result;
    } cases[] = {
        {mbQuestion, QMessageBox::Question, "&Yes", mrYes},
        {mbQuestion, QMessageBox::Question, "&No", mrNo},
        {mbError, QMessageBox::Critical, "OK", mrOk},
        {mbInformation, QMessageBox::Information, "OK", mrOk},
        {7, QMessageBox::NoIcon, "OK", mrOk},
    };
    for (const auto& c : cases) {
        QMessageBox::Icon shownIcon = QMessageBox::Warning;
        QString caption;
        WhenModalIsUp([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shownIcon = box->icon();
            caption = box->windowTitle();
            ClickButton(box, QString::fromLatin1(c.Button));
        });
        EXPECT_EQ(presenter.Show(nullptr, false, c.Kind, QStringLiteral("Brevio"),
                                 QStringLiteral("Text")),
                  c.Result);
        EXPECT_EQ(shownIcon, c.Icon);
        EXPECT_EQ(caption, QStringLiteral("Brevio"));
    }
}

TEST_F(UtilsUiTest, InputTextReturnsTheEditOnlyOnOk) {
    QString text = QStringLiteral("Friends");
    QString shownText;
    int maxLength = 0;
    WhenModalIsUp([&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("InputTextEdit"));
        ASSERT_NE(edit, nullptr);
        shownText = edit->selectedText();
        maxLength = edit->maxLength();
        edit->setText(QStringLiteral("Colleagues"));
        ClickButton(dialog, QStringLiteral("OK"));
    });
    EXPECT_TRUE(UtilsUi::InputText(nullptr, QStringLiteral("Add New Group"),
                                   QStringLiteral("Name:"), text));
    EXPECT_EQ(text, QStringLiteral("Colleagues"));
    EXPECT_EQ(shownText, QStringLiteral("Friends")); // all selected at first
    EXPECT_EQ(maxLength, 20);

    WhenModalIsUp([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("InputTextEdit"))
            ->setText(QStringLiteral("Other"));
        ClickButton(dialog, QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(
        UtilsUi::InputText(nullptr, QStringLiteral("Rename"), QStringLiteral("Name:"), text));
    EXPECT_EQ(text, QStringLiteral("Colleagues"));
}

TEST(UtilsUiEdgeTest, TaskbarEdgeOfItsRectangle) {
    const struct {
        QRect Rect;
        int Edge;
    } cases[] = {
        {QRect(0, 0, 40, 1080), UtilsUi::teLeft},
        {QRect(0, 0, 1920, 30), UtilsUi::teTop},
        {QRect(0, 1050, 1920, 30), UtilsUi::teBottom},
        {QRect(1880, 0, 40, 1080), UtilsUi::teRight},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilsUi::TaskbarEdgeOfRect(c.Rect), c.Edge);
}

TEST_F(UtilsUiTest, ActivateExistingWindowRaisesARegisteredWindow) {
    QWidget window;
    window.showMinimized();
    UtilsUi::RegisterWindowClass(&window, QStringLiteral("WF_PC1"));
    EXPECT_TRUE(Utilities()->ActivateExistingWindow(ewFile, QStringLiteral("pc1")));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

} // namespace
