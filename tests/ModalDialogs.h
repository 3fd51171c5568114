#pragma once

// Answering the program's modal dialogs in window tests, as a person would.
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Runs `answer` on the next modal dialog once it is up; the polling ends with `context`.
inline void WhenModalIsUp(std::function<void(QWidget*)> answer, QObject* context = nullptr) {
    QObject* owner = context ? context : QCoreApplication::instance();
    QTimer::singleShot(0, owner, [answer, context] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            WhenModalIsUp(answer, context);
            return;
        }
        answer(modal);
    });
}

// Clicks the dialog's button with that caption.
inline void ClickButton(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text) {
            button->click();
            return;
        }
    ADD_FAILURE() << "no button " << qPrintable(text);
}

// Chooses `fileName` in the file dialog that is up and accepts it.
inline void ChooseFile(QWidget* modal, const QString& fileName) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(fileName);
    static_cast<QDialog*>(dialog)->accept();
}
