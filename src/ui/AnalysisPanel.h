#pragma once

#include "analysis/AnalysisRunner.h"
#include "analysis/RecordingAnalysis.h"
#include "scan/ScanSession.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QProgressBar;
class QPushButton;
class QWidget;

// What the main window lends a video's analysis: its markers and its period N.
struct AnalysisDefaults
{
    MarkerSet Markers;
    int32_t PeriodSeconds = kDefaultAnalysisPeriod;
    std::optional<MarkerPos> Standard; // the standard's marker while it is on
};

// The chart window's "Анализ записи...": the choice of a scan folder or a video file, the run
// in the background with its progress bar and "Отмена", and its output folder written beside
// the recording; the window draws what it read.
class AnalysisPanel : public QObject
{
    Q_OBJECT
public:
    // The button and its menu, children of window; runDialog is the window's dialog runner.
    // The window owns the panel and ends it before its controls.
    AnalysisPanel(QWidget* window, const ScanSession& session, const QString& iniPath,
        const std::function<int(QDialog&)>& runDialog);
    // The progress bar and "Отмена", hidden until a run starts; made after the window's other
    // controls, which keeps the window's focus order.
    void MakeProgress();

    QPushButton* Button = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;

    // A scan folder or a video file, chosen through the dialog runner; nothing while a scan or
    // an analysis runs.
    void ChooseFolder();
    void ChooseVideo();
    void SetDefaults(std::function<AnalysisDefaults()> defaults)
    {
        defaults_ = std::move(defaults);
    }
    // False when one is running already.
    bool Start(const AnalysisRequest& request);
    bool Running() const { return runner_.Running(); }
    void Cancel();
    // "Анализ записи..." is there while neither a scan nor an analysis runs.
    void UpdateButton();
    // The folder the last analysis wrote, empty when it failed or was cancelled.
    QString LastFolder() const { return folder_; }

Q_SIGNALS:
    // Cancelled: nothing was written.
    void Cancelled();
    // The output folder was written; before Analysed.
    void Written(const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start,
        const QString& outputDir);
    // What was read, to be drawn (also when its folder could not be written).
    void Analysed(const AnalysisPlan& plan, const AnalysisResult& result);
    // Drawn, failed or cancelled; last.
    void Ended();

private:
    void Done();

    QWidget* window_;
    const ScanSession& session_;
    QString iniPath_;
    const std::function<int(QDialog&)>& runDialog_;
    std::function<AnalysisDefaults()> defaults_;
    AnalysisRunner runner_;
    QString folder_;
};

// The status line's words for an analysis shown: the recording, its note, the readings, the
// period of a video, the damage and where the results went (outputDir, empty: nowhere).
QString AnalysisNote(
    const AnalysisPlan& plan, const AnalysisResult& result, const QString& outputDir);
