// The baseline of the start-up benchmark: a minimal Qt Widgets program that shows one empty
// window and waits.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    window.resize(260, 560);
    window.show();
    return QApplication::exec();
}
