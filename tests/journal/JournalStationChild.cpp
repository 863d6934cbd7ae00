// One station's program: a scan of N readings journalled into its own file and a shared server.
// Arguments: the station's file, the server's connection string, the station's name, N.
// With a fifth argument "pause": once the first scan is on the server, says "sent" and waits for
// a line on its input (the server is frozen meanwhile), journals a second scan, closes the writer
// and says "closed <ms>"; exits 0 only when the close joined every thread of the writer's.
#include "journal/JournalWriter.h"
#include "measure/uGBlur.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int Threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

void Scan(ScanSession& session, int readings)
{
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    d.PeriodSeconds = 1;
    session.Begin(d);
    for (int i = 0; i < readings; ++i) {
        ScanReading r;
        r.ElapsedMs = i * 1000;
        r.Sample = { 200, uint8_t(i), 90 };
        RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
        session.Announce(r);
    }
    session.Finish(ScanEnd::Stopped, readings * 1000);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pause = args.size() == 6 && args[5] == QLatin1String("pause");
    if (args.size() != 5 && !pause)
        return 3;
    JournalSettings settings;
    settings.SqliteFile = args[1];
    settings.Server = args[2];
    settings.Station = args[3];
    const int readings = args[4].toInt();
    const int threads = Threads();
    ScanSession session;
    JournalWriter writer(settings);
    writer.Attach(session);
    Scan(session, readings);
    if (!writer.WaitWritten(QDeadlineTimer(60000), true))
        return 1;
    if (!pause)
        return 0;
    std::cout << "sent" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    Scan(session, readings);
    if (!writer.WaitWritten(QDeadlineTimer(60000)))
        return 4;
    QElapsedTimer closing;
    closing.start();
    const bool closed = writer.Close();
    std::cout << "closed " << closing.elapsed() << " threads " << threads << " " << Threads()
              << (closed ? " written" : " unwritten") << std::endl;
    return closed && Threads() == threads ? 0 : 5;
}
