#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "main/MainUnit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(TUtilities::ApplicationTitle);
    QApplication::setApplicationDisplayName(TUtilities::ApplicationTitle);
    UtilsUi::InstallWindowServices();
    ApplicationParams();
    UserInterfaceLang();

    TMainForm mainForm;
    mainForm.show();
    const int exitCode = QApplication::exec();
    ReleaseUserInterfaceLang();
    ReleaseApplicationParams();
    return exitCode;
}
