// A scan in the real window, offscreen, in the folder given as the argument, that runs on the
// event loop as the program does, catching the requests to end it as the program does.
// It journals its scans as the program does.
// Prints "scanning <scan folder>" once the scan has started, and "notice <text>" for each
// message box shown.
#include "ScanRig.h"
#include "common/ChildOutput.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class BoxSayer : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                Say(QStringLiteral("notice ") + box->text());
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString appDir = ChildAppDir(argc, argv);
    if (appDir.isEmpty())
        return 2;
    TMainForm form(appDir);
    form.CatchShutdownRequests();
    form.StartJournal();
    MemorySource source;
    source.Frame.fill(QColor(40, 60, 200));
    if (!StartFullScan(form, source))
        return 3;
    BoxSayer sayer;
    app.installEventFilter(&sayer);
    Say(QStringLiteral("scanning ") + form.Scan.ScanDir());
    return app.exec();
}
