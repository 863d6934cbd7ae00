// One station's program: a scan of N readings journalled into its own file and a shared server.
// Arguments: the station's file, the server's connection string, the station's name, N.
#include "journal/JournalWriter.h"
#include "measure/uGBlur.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 3;
    JournalSettings settings;
    settings.SqliteFile = args[1];
    settings.Server = args[2];
    settings.Station = args[3];
    ScanSession session;
    JournalWriter writer(settings);
    writer.Attach(session);
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    d.PeriodSeconds = 1;
    session.Begin(d);
    const int readings = args[4].toInt();
    for (int i = 0; i < readings; ++i) {
        ScanReading r;
        r.ElapsedMs = i * 1000;
        r.Sample = { 200, uint8_t(i), 90 };
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
        session.Announce(r);
    }
    session.Finish(ScanEnd::Stopped, readings * 1000);
    return writer.WaitWritten(QDeadlineTimer(60000), true) ? 0 : 1;
}
