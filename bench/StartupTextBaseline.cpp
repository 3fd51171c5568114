// A second baseline of the start-up benchmark: the least a messenger's window has. A main
// window with a menu bar and one line of text (so fonts are set up, which the empty window never
// does) and one bound UDP socket (so the network library is loaded).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QUdpSocket>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Text baseline"));
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"));
    window.setCentralWidget(new QLabel(QStringLiteral("Online User List")));
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0);
    window.resize(260, 560);
    window.show();
    return QApplication::exec();
}
