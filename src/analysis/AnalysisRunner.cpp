/*
 * Runs one recording analysis at a time on a low-priority worker thread. Start refuses while
 * thread_ is set. The worker fills plan_, result_ and error_; then Done, back on the runner's
 * thread, releases it and emits Finished.
 */
#include "analysis/AnalysisRunner.h"

#include <QThread>

AnalysisRunner::AnalysisRunner() = default;

AnalysisRunner::~AnalysisRunner()
{
    if (!thread_)
        return;
    // The worker writes into this object's members, so it must end before they go.
    cancel_ = true;
    thread_->wait();
}

bool AnalysisRunner::Start(const AnalysisRequest& request)
{
    if (thread_)
        return false;
    cancel_ = false;
    plan_ = {};
    result_ = {};
    error_.clear();
    start_ = QDateTime::currentDateTime();
    thread_.reset(QThread::create([this, request] {
        int shown = -1;
        try {
            plan_ = PlanAnalysis(request);
            AnalysisCallbacks callbacks;
            callbacks.Progress = [this, &shown](double done) {
                const int permille = int(done * 1000);
                if (permille == shown)
                    return;
                shown = permille;
                // Queued to the runner's own thread; 0.4567 and 0.4569 both give 456 and one
                // signal.
                QMetaObject::invokeMethod(
                    this, [this, permille] { Q_EMIT Progress(permille); }, Qt::QueuedConnection);
            };
            result_ = RunAnalysis(plan_, callbacks, &cancel_);
        } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
        } catch (...) {
            error_ = QStringLiteral("Анализ записи прерван непредвиденной ошибкой.");
        }
    }));
    connect(thread_.get(), &QThread::finished, this, &AnalysisRunner::Done);
    thread_->start(QThread::LowPriority);
    return true;
}

void AnalysisRunner::Cancel()
{
    if (thread_)
        cancel_ = true;
}

void AnalysisRunner::Done()
{
    if (!thread_)
        return;
    thread_->wait();
    // Cleared before Finished, so that a slot may call Start again.
    thread_.reset();
    Q_EMIT Finished();
}
