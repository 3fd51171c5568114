// The main of every test program: a Qt application object (a widget one for window tests, a GUI
// one for documents and images, both run offscreen) around GoogleTest.
#include <gtest/gtest.h>

#if defined(BREVIO_TEST_WIDGETS)
#include <QApplication>
using TTestApplication = QApplication;
#elif defined(BREVIO_TEST_GUI)
#include <QGuiApplication>
using TTestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TTestApplication = QCoreApplication;
#endif

int main(int argc, char* argv[]) {
#if defined(BREVIO_TEST_WIDGETS) || defined(BREVIO_TEST_GUI)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TTestApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
