// Update: started by Brevio with the version being installed as its only argument.
#include "updater/UpdateMainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // Without the version there is nothing to install: end at once, showing nothing.
    if (argc < 2 || argv[1][0] == '\0')
        return 0;
    const QString version = QString::fromLocal8Bit(argv[1]);
    QApplication application(argc, argv);
    QApplication::setApplicationName(TUpdateMainForm::ApplicationTitle);
    TUpdateMainForm form(version);
    form.show();
    return application.exec();
}
