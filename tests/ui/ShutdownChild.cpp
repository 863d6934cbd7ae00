// A scan in the real window, offscreen, in the folder given as the argument, that runs on the
// event loop as the program does, catching the requests to end it as the program does.
// Prints "scanning <scan folder>" once the scan has started.
#include "ScanRig.h"
#include "common/ChildOutput.h"

#include <QApplication>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString appDir = ChildAppDir(argc, argv);
    if (appDir.isEmpty())
        return 2;
    TMainForm form(appDir);
    form.CatchShutdownRequests();
    MemorySource source;
    source.Frame.fill(QColor(40, 60, 200));
    if (!StartFullScan(form, source))
        return 3;
    Say(QStringLiteral("scanning ") + form.Scan.ScanDir());
    return app.exec();
}
