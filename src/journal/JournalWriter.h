#pragma once

#include "journal/JournalConnection.h"
#include "journal/JournalSync.h"
#include "scan/ScanSession.h"
#include "settings/JournalPlace.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// Writes every scan into the journal: the scan's row at its start, each reading as it is taken,
// the row completed at its end. The caller's thread only puts a copy of the row on a queue; a
// worker thread of the writer's own, with its own connections, writes the queue into the
// station's file (one transaction per batch); a second one sends it from there, in order, to the
// lab's server when one is configured, so a server that hangs never holds a row back from the
// station's file: as soon as it can be reached, again after every outage (retried every few
// seconds and on every new row), what the last run left unsent included. A fault never stops a
// scan: it is said once per cause (until that part works again) through Fault and on stderr; so
// is a write the journal cannot confirm (its file or log removed or replaced under the
// connection by another program), whose rows are written again through a new connection.
// The worker starts at the first call (Attach or a row), so what is connected before that hears
// every fault, the first ones included.
class JournalWriter : public QObject
{
    Q_OBJECT
public:
    explicit JournalWriter(JournalSettings settings, QObject* parent = nullptr);
    // Close with its default wait.
    ~JournalWriter() override;
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Journals the session's scans from its Started, ReadingTaken, TubeReadingTaken and Ended.
    void Attach(const ScanSession& session);

    // A row for each tube of the scan.
    void ScanStarted(const ScanDescription& description);
    void ReadingTaken(const ScanReading& reading);
    // Tube n's reading (n from 2), under its own row.
    void TubeReadingTaken(int tube, const ScanReading& reading);
    // Reads each tube's protocol digest; once per scan, not on the tick. Tube n's readings are
    // tubeReadings[n - 2].
    void ScanEnded(const ScanDescription& description, ScanEnd how, int64_t elapsedMs,
        const std::vector<ScanReading>& readings,
        const std::vector<ControlChange>& controlChanges = {},
        const std::vector<std::vector<ScanReading>>& tubeReadings = {});
    // An analysis of recorded material, written into its output folder (description.ScanDir),
    // as a scan of its own: its rows whole, ended by RecordingEnd, and their readings.
    void AnalysisWritten(const ScanDescription& description,
        const std::vector<ScanReading>& readings, int64_t elapsedMs,
        const std::vector<std::vector<ScanReading>>& tubeReadings = {});
    // The report is the whole scan's: every tube's row names it.
    void ReportWritten(const QUuid& scan, const QString& path);
    // What went wrong while the scan ended on the way out (a signal, a logout, the session's
    // end), one sentence each, into every tube's row: nobody was there to read a box.
    void EndErrors(const QUuid& scan, const QStringList& errors);

    // Rows of any table (a manifest's, say), in order with the others.
    void RowsWritten(std::vector<JournalRow> rows);
    // When the station's journal holds no scan, the scan folders of dataDir are read into it
    // by the worker, between its other rows; first the indexings an earlier run was asked for
    // and did not complete.
    void IndexWhenEmpty(const QString& dataDir);
    // The scan folders at or under dir read into the journal again (a scan finished from its
    // records after a kill, say), by the worker.
    void Index(const QString& dir);

    // Ends the worker once the queue is in the station's file, waiting at most wait (and for the
    // sender to the server at most a second of it; a sender still held by a server gone silent
    // then has its connection's socket shut down and is joined within its connect timeout);
    // what the server has not got stays in the outbox for the next start. An indexing stops
    // at the next scan, and it and the indexings not yet begun are completed at the next start.
    // A writer the station's file holds past the wait gives up what it has not written (said
    // on stderr) and is joined once its statement returns. True when all was written into the
    // station's file in time.
    bool Close(std::chrono::milliseconds wait = std::chrono::seconds(5));

    // For tests and the benchmark: waits until everything queued so far is in the station's
    // file (and, with sent, on the server too), or the deadline passes.
    bool WaitWritten(QDeadlineTimer deadline, bool sent = false);

Q_SIGNALS:
    // What the journal cannot write, in one Russian sentence; from the worker's thread.
    void Fault(const QString& text);
    // A scan's completed row (a scan's end, an analysis) is in the station's file; from the
    // worker's thread, so a receiver of another thread gets it queued.
    void EndWritten(const QUuid& scan);

private:
    class Worker;

    void Start();
    // One column of each tube's row of the scan.
    void SetScanColumn(const QUuid& scan, const QString& column, const QVariant& value);

    const QString station_;
    // the caller's thread only
    QUuid scan_;
    std::vector<int> seq_; // the last reading's number of each tube, tube n's at [n - 1]
    std::shared_ptr<Worker>
        worker_; // shared with its thread, which may outlive a Close that gave up
    std::thread thread_; // the station's file
    std::thread sender_; // the lab's server, when there is one
    bool closed_ = false; // no worker starts again after Close
};
