#include "ui/AppIcon.h"
#include "ui/Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The name only: a display name would be appended to every window title.
    QCoreApplication::setApplicationName(QStringLiteral("Фотоколориметр"));
    QApplication::setWindowIcon(AppIcon());
    TMainForm MainForm(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    MainForm.show();
    return app.exec();
}
