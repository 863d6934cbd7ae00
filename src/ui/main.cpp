#include "analysis/AnalyseCommand.h"
#include "app/CommandLine.h"
#include "app/DataDir.h"
#include "audit/AuditCommand.h"
#include "audit/AuditTrail.h"
#include "audit/SettingsAudit.h"
#include "icon/AppIcon.h"
#include "journal/JournalCommand.h"
#include "journal/JournalIndex.h"
#include "journal/JournalManifests.h"
#include "journal/Validation.h"
#include "platform/Console.h"
#include "platform/FileLock.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"
#include "ui/QtTranslations.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

DataDirChoice ProgramDataDir(const CommandLine& commandLine)
{
    return ChooseDataDir({ QCoreApplication::applicationDirPath(), commandLine.DataDir,
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral(PC_INSTALLED_BINDIR) });
}

} // namespace

int main(int argc, char** argv)
{
    // Before any application object: --help and --version work without a display.
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    if (commandLine.Exit) {
        WriteConsole(stdout, commandLine.Out);
        WriteConsole(stderr, commandLine.Err);
        return commandLine.ExitCode;
    }

    if (commandLine.Analyse) {
        QString methodsIni;
        QString station;
        {
            // the data folder is found by the program's own folder, known to an application
            const QCoreApplication probe(argc, argv);
            const DataDirChoice dataDir = ProgramDataDir(commandLine);
            if (!dataDir.Dir.isEmpty()) {
                methodsIni = MethodsIniPath(dataDir.Dir);
                station = ReadJournalSettings(dataDir.Dir, ProgramIniPath(dataDir.Dir)).Station;
            }
        }
        // The analysis's manifest, signed under the journal's name of the station, is
        // journalled with its rows.
        std::vector<JournalRow> manifestRows;
        SetManifestSetup({ {}, station, [&manifestRows](const ManifestRecord& r) {
                              for (JournalRow& row : ManifestRows(r))
                                  manifestRows.push_back(std::move(row));
                          } });
        // the analysis is journalled where the program journals its scans
        return RunAnalyseCommand(
            *commandLine.Analyse, argc, argv, stdout, stderr,
            [&commandLine, &manifestRows](const AnalysisPlan& plan, const AnalysisResult& result,
                const QDateTime& start, const QString& outputDir) {
                const DataDirChoice dataDir = ProgramDataDir(commandLine);
                if (dataDir.Dir.isEmpty()) {
                    WriteConsole(stderr, CommandMessage(dataDir.Error));
                    return;
                }
                const ScanDescription analysis
                    = AnalysisScanDescription(plan, result, start, outputDir);
                JournalWholeScan(dataDir.Dir, analysis, ScanEnd::RecordingEnd, result.EndElapsedMs,
                    result.Readings, stderr, result.TubeReadings, std::exchange(manifestRows, {}));
                RecordAnalysisAudit(dataDir.Dir, analysis);
            },
            methodsIni);
    }

    if (commandLine.Verify) {
        // Qt's database drivers need an application object, not a display.
        QCoreApplication app(argc, argv);
        const DataDirChoice dataDir = ProgramDataDir(commandLine);
        if (dataDir.Dir.isEmpty() && commandLine.Verify->isEmpty()) {
            WriteConsole(stderr, CommandMessage(dataDir.Error));
            return 2;
        }
        return RunVerifyCommand(*commandLine.Verify, dataDir.Dir, stdout, stderr);
    }

    if (commandLine.Validation) {
        // the report's fonts need an application of the GUI, never a display
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QGuiApplication app(argc, argv);
        const DataDirChoice dataDir = ProgramDataDir(commandLine);
        if (dataDir.Dir.isEmpty()) {
            WriteConsole(stderr, CommandMessage(dataDir.Error));
            return 1;
        }
        const ValidationArguments& v = *commandLine.Validation;
        return RunValidationCommand(
            { v.Since, v.Until, v.Method }, v.Output, dataDir.Dir, stdout, stderr);
    }

    if (commandLine.Index || commandLine.Journal || commandLine.Audit) {
        // Qt's database drivers and the data folder need an application object, not a display;
        // --index draws the reports of the killed scans it finishes, offscreen.
        if (commandLine.Index && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        const std::unique_ptr<QCoreApplication> app = commandLine.Index
            ? std::make_unique<QGuiApplication>(argc, argv)
            : std::make_unique<QCoreApplication>(argc, argv);
        const DataDirChoice dataDir = ProgramDataDir(commandLine);
        if (dataDir.Dir.isEmpty()) {
            WriteConsole(stderr, CommandMessage(dataDir.Error));
            return 1;
        }
        if (commandLine.Index)
            return RunIndexCommand(*commandLine.Index, dataDir.Dir, stdout, stderr);
        if (commandLine.Audit)
            return RunAuditCommand(*commandLine.Audit, dataDir.Dir, stdout, stderr);
        const int status = RunJournalCommand(*commandLine.Journal, dataDir.Dir, stdout, stderr);
        if (status == 0 && !commandLine.Journal->Output.isEmpty())
            RecordExportAudit(dataDir.Dir, commandLine.Journal->Output);
        return status;
    }

    QApplication app(argc, argv);
    // The name only: a display name would be appended to every window title.
    QCoreApplication::setApplicationName(ProgramName());
    QGuiApplication::setDesktopFileName(QStringLiteral(PC_APP_ID));
    QApplication::setWindowIcon(AppIcon());
    // Qt's dialogs in the system's language; without a translation they stay in English.
    LoadQtTranslations(app);

    const DataDirChoice dataDir = ProgramDataDir(commandLine);
    if (dataDir.Dir.isEmpty()) {
        WriteConsole(stderr, CommandMessage(dataDir.Error));
        QMessageBox::critical(nullptr, ProgramName(),
            QStringLiteral("Программе негде хранить настройки и сканы: %1.").arg(dataDir.Error));
        return 1;
    }
    // One program per data folder, taken before any of its files is touched; the kernel lets
    // go of it when this process ends, however it ends.
    const FileLock dataDirLock = LockDataDir(dataDir.Dir);
    if (dataDirLock.Is() == FileLock::State::Busy) {
        const QString busy = DataDirBusyText(dataDir.Dir);
        WriteConsole(stderr, CommandMessage(busy));
        // offscreen and minimal have no one to answer a box
        if (!QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))
            && QGuiApplication::platformName() != QLatin1String("minimal"))
            QMessageBox::critical(nullptr, ProgramName(), busy);
        return 1;
    }
    if (dataDirLock.Is() == FileLock::State::Failed)
        WriteConsole(stderr,
            CommandMessage(QStringLiteral("папку данных не удалось занять (%1): прерванные "
                                          "сканирования не будут завершены")
                               .arg(dataDirLock.Error())));
    if (!dataDir.Notice.isEmpty())
        WriteConsole(stderr, CommandMessage(dataDir.Notice));

    // Settings changed while the program was not running are found before anything uses them.
    InstallSettingsAudit(
        dataDir.Dir, AuditContextOf(ReadJournalSettings(dataDir.Dir, ProgramIniPath(dataDir.Dir))));
    InstalledSettingsAudit()->Check();

    TMainForm MainForm(dataDir.Dir);
    MainForm.CatchShutdownRequests();
    MainForm.StartJournal();
    // While the lock is held no other copy writes here: every unfinished scan is a dead one.
    if (dataDirLock.Held())
        MainForm.FinishInterruptedScans();
    MainForm.show();
    return app.exec();
}
