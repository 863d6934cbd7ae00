#pragma once

#include "analysis/RecordingAnalysis.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

// One analysis at a time on a thread of its own, at low priority: planned and run there, its
// plan, result or error kept for the owner's thread to read once Finished comes. The thread is
// the runner's own: a runner that goes away cancels its analysis and waits for it.
class AnalysisRunner : public QObject
{
    Q_OBJECT
public:
    AnalysisRunner();
    ~AnalysisRunner() override;

    // False, and nothing started, while one runs.
    bool Start(const AnalysisRequest& request);
    // Asks the analysis to stop early; Finished still comes.
    void Cancel();
    bool Running() const { return thread_ != nullptr; }

    // What the last analysis left, read after Finished.
    const QDateTime& Started() const { return start_; }
    const AnalysisPlan& Plan() const { return plan_; }
    const AnalysisResult& Result() const { return result_; }
    // The sentence of a fault that ended it; empty when it ran.
    const QString& Error() const { return error_; }
    // Cancelled, also when the cancel came after its last reading.
    bool Cancelled() const { return result_.Cancelled || cancel_; }

Q_SIGNALS:
    // The share done, in thousandths, each figure once.
    void Progress(int permille);
    void Finished();

private:
    void Done();

    std::unique_ptr<QThread> thread_;
    std::atomic<bool> cancel_ { false };
    QDateTime start_;
    // Only the thread touches these until it has finished.
    AnalysisPlan plan_;
    AnalysisResult result_;
    QString error_;
};
