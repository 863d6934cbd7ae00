#include "journal/JournalWriter.h"

#include "app/AppNames.h"
#include "journal/JournalIndex.h"
#include "platform/Console.h"
#include "platform/FileIdentity.h"
#include "scan/ScanIni.h"

#include <QDir>
#include <QSqlQuery>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSendBatch = 200;
constexpr std::chrono::milliseconds kFirstRetry { 1000 };
constexpr std::chrono::milliseconds kLongestRetry { 5000 };
// How long Close waits for the sender once the station's file has every row: a server that
// hangs keeps the rest in the outbox for the next start instead of holding up the exit.
constexpr std::chrono::milliseconds kSenderGrace { 1000 };
// How long Close waits for a writer that has given its rows up: SQLite's own wait for another
// program's lock on the station's file (QSQLITE_BUSY_TIMEOUT) and a second more.
constexpr std::chrono::milliseconds kAbandonGrace { 6000 };
// How long Close waits for a sender whose socket it cut: a connection being made (libpq's
// connect_timeout) and a second more.
constexpr std::chrono::milliseconds kCutGrace { (kServerConnectTimeoutS + 1) * 1000 };

// The pause before the next attempt after a failure, doubled up to a limit.
struct Backoff
{
    Clock::time_point Next {};
    std::chrono::milliseconds Delay {};
    bool Pending = false; // a failure waits for its retry

    void Failed()
    {
        Delay = Delay.count() == 0 ? kFirstRetry : std::min(Delay * 2, kLongestRetry);
        Next = Clock::now() + Delay;
        Pending = true;
    }
    void Succeeded()
    {
        Delay = {};
        Pending = false;
    }
};

} // namespace

// Two threads share it: the writer puts the queue into the station's file; the sender takes the
// station file's outbox to the lab's server, so a server that hangs never holds up a row on its
// way into the station's file.
class JournalWriter::Worker
{
public:
    // A Reading is kept raw and becomes a row only in WriteBatch, on the worker's thread; Rows
    // arrive ready made.
    enum class Kind { Rows, Reading };
    struct Item
    {
        Kind What = Kind::Rows;
        QUuid Scan;
        int Seq = 0;
        ScanReading Reading;
        std::vector<JournalRow> Rows;
        QUuid Ends; // the scan whose row these rows complete; null for the others
    };

    explicit Worker(JournalSettings settings)
        : settings_(std::move(settings))
        , stationName_(QStringLiteral("journal-station-") + QUuid::createUuid().toString())
        , senderStationName_(
              QStringLiteral("journal-sender-station-") + QUuid::createUuid().toString())
        , serverName_(QStringLiteral("journal-server-") + QUuid::createUuid().toString())
    {
        // what the last run left in the outbox is sent first
        outboxChanges_ = settings_.Server.isEmpty() ? 0 : 1;
    }

    bool HasServer() const { return !settings_.Server.isEmpty(); }

    // queued_ grows under the same lock as the queue, so WaitWritten never sees an item that is
    // not yet counted.
    void Push(Item item)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(item));
            ++queued_;
        }
        wake_.notify_one();
    }

    // indexing_ is raised together with the queued folder, so a wait that starts right after this
    // call already covers the indexing.
    void Index(const QString& dir, bool onlyWhenEmpty)
    {
        {
            const std::lock_guard lock(mutex_);
            indexDirs_.push_back({ dir, onlyWhenEmpty });
            indexing_ = true;
        }
        wake_.notify_one();
    }

    // Callbacks run with mutex_ held, so once this returns the former one is neither running nor
    // called again. Close relies on that.
    void SetFault(std::function<void(const QString&)> fault)
    {
        const std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
    }

    void SetEndWritten(std::function<void(const QUuid&)> written)
    {
        const std::lock_guard lock(mutex_);
        endWritten_ = std::move(written);
    }

    void Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        senderWake_.notify_one();
    }

    // The close gave up waiting: what is not yet in the station's file stays out of it, and the
    // writer ends once the statement it is in returns (SQLite's wait for a lock included).
    void Abandon()
    {
        {
            const std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        wake_.notify_one();
    }

    bool WaitFinished(QDeadlineTimer deadline)
    {
        std::unique_lock lock(mutex_);
        return progress_.wait_until(lock, deadline.deadline<Clock>(), [&] { return finished_; });
    }

    // A sender blocked on a server gone silent returns at once.
    void CutServer() { serverLine_.Cut(); }

    bool WaitSenderFinished(QDeadlineTimer deadline)
    {
        std::unique_lock lock(mutex_);
        return progress_.wait_until(
            lock, deadline.deadline<Clock>(), [&] { return senderFinished_; });
    }

    bool WaitWritten(QDeadlineTimer deadline, bool sent)
    {
        std::unique_lock lock(mutex_);
        const uint64_t target = queued_;
        return progress_.wait_until(lock, deadline.deadline<Clock>(), [&] {
            return finished_
                || (written_ >= target && !indexing_
                    && (!sent || !HasServer() || sentChanges_ >= outboxChanges_));
        });
    }

    void Run();
    void Send();

private:
    enum class Cause { Settings, Station, Unconfirmed, Server, Index, Count };

    void Say(Cause cause, const QString& text);
    void Settle(Cause cause)
    {
        const std::lock_guard lock(mutex_);
        said_[int(cause)].clear();
    }
    // The outbox got rows: the sender looks again.
    void OutboxChanged()
    {
        if (!HasServer())
            return;
        {
            const std::lock_guard lock(mutex_);
            ++outboxChanges_;
        }
        senderWake_.notify_one();
    }
    bool OpenStation();
    void CloseStation();
    // Whether the files written are still the journal's: another program may have removed or
    // replaced them under the connection, which then writes into files nobody will read.
    bool StationConfirmed() const;
    void WriteBatch(std::deque<Item>& batch);
    void SendOnce();
    void CloseServer();
    // False when a stop cut it short.
    bool IndexFolders(const QString& dir, bool onlyWhenEmpty);
    // The indexings asked and not begun are marked in the station's file for the next start.
    void KeepUnread();
    void RequeueIndex(std::pair<QString, bool> index)
    {
        const std::lock_guard lock(mutex_);
        indexDirs_.push_front(std::move(index));
    }
    bool Abandoned()
    {
        const std::lock_guard lock(mutex_);
        return abandoned_;
    }
    // The scans' own rows go in between the folders of an indexing; true to end it.
    bool BetweenFolders()
    {
        std::deque<Item> batch;
        bool stopping = false;
        {
            const std::lock_guard lock(mutex_);
            batch.swap(queue_);
            stopping = stop_;
        }
        WriteBatch(batch);
        return stopping;
    }
    bool Stopping()
    {
        const std::lock_guard lock(mutex_);
        return stop_;
    }

    const JournalSettings settings_;
    const QString stationName_;
    const QString senderStationName_;
    const QString serverName_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable senderWake_;
    std::condition_variable progress_;
    std::deque<Item> queue_;
    uint64_t queued_ = 0; // items ever queued
    uint64_t written_ = 0; // of them, in the station's file
    uint64_t outboxChanges_ = 0; // writes that put rows in the outbox
    uint64_t sentChanges_ = 0; // of them, the last whose rows the server is known to have
    bool stop_ = false;
    bool abandoned_ = false; // the close waited long enough: nothing more is written
    bool finished_ = false;
    bool senderFinished_ = false;
    bool stationTried_ = false; // the writer has opened the station's file, or tried to
    bool indexing_ = false;
    std::deque<std::pair<QString, bool>> indexDirs_; // and whether only into an empty journal
    std::function<void(const QString&)> fault_;
    std::function<void(const QUuid&)> endWritten_;
    QString said_[int(Cause::Count)];

    // the writer's thread only
    bool stationOpen_ = false;
    QString stationFile_; // the file the connection opened
    std::optional<FileIdentity> stationId_, stationLogId_; // its file and log when it opened
    JournalStatements stationStatements_;
    std::deque<Item> unwritten_; // refused by the station's file, tried again with the next
    Backoff stationRetry_;

    // the sender's thread only
    bool senderStationOpen_ = false;
    bool serverOpen_ = false;
    ServerLine serverLine_; // the sender's connection's socket, cut by Close
    JournalStatements serverStatements_;
    Backoff serverRetry_;
};

void JournalWriter::Worker::Say(Cause cause, const QString& text)
{
    const std::lock_guard lock(mutex_);
    // a server that fails while the program closes is no news: the outbox keeps its rows
    if (cause == Cause::Server && stop_)
        return;
    // Once per cause until that part works again: an outage that changes its words as the
    // server goes down and comes back up is still one outage.
    QString& said = said_[int(cause)];
    if (!said.isEmpty())
        return;
    said = text;
    WriteConsole(stderr, text + u'\n');
    if (fault_)
        fault_(text);
}

bool JournalWriter::Worker::OpenStation()
{
    if (stationOpen_)
        return true;
    try {
        const QSqlDatabase station = OpenStationJournal(settings_.SqliteFile, stationName_);
        stationOpen_ = true;
        stationFile_ = station.databaseName();
        stationId_ = IdentityOf(stationFile_);
        stationLogId_ = IdentityOf(JournalLogFile(stationFile_));
        Settle(Cause::Station);
    } catch (const JournalError& error) {
        Say(Cause::Station, error.Text());
        stationRetry_.Failed();
    }
    return stationOpen_;
}

void JournalWriter::Worker::CloseStation()
{
    stationStatements_.clear();
    if (!stationOpen_)
        return;
    stationOpen_ = false;
    {
        QSqlDatabase station = QSqlDatabase::database(stationName_, false);
        station.close();
    }
    QSqlDatabase::removeDatabase(stationName_);
}

bool JournalWriter::Worker::StationConfirmed() const
{
    return stationId_ && IdentityOf(stationFile_) == stationId_
        && IdentityOf(JournalLogFile(stationFile_)) == stationLogId_;
}

void JournalWriter::Worker::WriteBatch(std::deque<Item>& batch)
{
    for (Item& item : batch)
        unwritten_.push_back(std::move(item));
    batch.clear();
    if (unwritten_.empty() || Abandoned() || !OpenStation())
        return;
    std::vector<JournalRow> rows;
    for (Item& item : unwritten_) {
        if (item.What == Kind::Reading)
            rows.push_back(
                { QStringLiteral("readings"), ReadingValues(item.Scan, item.Seq, item.Reading) });
        else
            for (JournalRow& row : item.Rows)
                rows.push_back(row);
    }
    {
        QSqlDatabase station = QSqlDatabase::database(stationName_, false);
        try {
            WriteStationRows(station, rows, HasServer(), &stationStatements_);
        } catch (const JournalError& error) {
            Say(Cause::Station, error.Text());
            stationRetry_.Failed();
            return;
        }
    }
    Settle(Cause::Station);
    if (!StationConfirmed()) {
        // the rows are kept and written again into the journal as it now stands
        Say(Cause::Unconfirmed,
            JournalSentence(
                QStringLiteral("Запись в журнал «%1» не подтверждена").arg(stationFile_),
                QStringLiteral("его файл или журнал WAL удалён или подменён другой программой; "
                               "журнал открыт заново и строки пишутся снова, но записанные "
                               "раньше могли пропасть")));
        CloseStation();
        stationRetry_.Failed();
        return;
    }
    Settle(Cause::Unconfirmed);
    stationRetry_.Succeeded();
    OutboxChanged();
    {
        const std::lock_guard lock(mutex_);
        written_ += unwritten_.size();
        if (endWritten_)
            for (const Item& item : unwritten_)
                if (!item.Ends.isNull())
                    endWritten_(item.Ends);
    }
    unwritten_.clear();
    progress_.notify_all();
}

void JournalWriter::Worker::CloseServer()
{
    if (!serverOpen_) {
        serverStatements_.clear();
        return;
    }
    serverOpen_ = false;
    serverLine_.Release();
    QSqlDatabase server = QSqlDatabase::database(serverName_, false);
    CloseServerConnection(server, serverStatements_);
}

void JournalWriter::Worker::SendOnce()
{
    uint64_t changes = 0;
    {
        const std::lock_guard lock(mutex_);
        changes = outboxChanges_;
    }
    if (!senderStationOpen_) {
        try {
            OpenStationJournal(settings_.SqliteFile, senderStationName_);
            senderStationOpen_ = true;
        } catch (const JournalError& error) {
            Say(Cause::Station, error.Text());
            serverRetry_.Failed();
            return;
        }
    }
    if (!serverOpen_) {
        // Qt's driver would block in the connection past any Close: a silent server is found
        // out first by a connection that can stop
        QString why;
        if (!ServerAnswers(
                settings_.Server, [this] { return Stopping(); }, &why)) {
            Say(Cause::Server,
                JournalSentence(QStringLiteral("Сервер журнала (%1) недоступен")
                                    .arg(ConnectionStringForDisplay(settings_.Server)),
                    why));
            serverRetry_.Failed();
            return;
        }
        try {
            OpenServerJournal(settings_.Server, serverName_, &serverLine_);
            serverOpen_ = true;
        } catch (const JournalError& error) {
            Say(Cause::Server, error.Text());
            serverRetry_.Failed();
            return;
        }
    }
    QSqlDatabase station = QSqlDatabase::database(senderStationName_, false);
    QSqlDatabase server = QSqlDatabase::database(serverName_, false);
    try {
        while (!Stopping()) {
            if (SendOutbox(station, server, kSendBatch, &serverStatements_) == 0) {
                {
                    const std::lock_guard lock(mutex_);
                    sentChanges_ = std::max(sentChanges_, changes);
                }
                progress_.notify_all();
                break;
            }
        }
        Settle(Cause::Server);
        serverRetry_.Succeeded();
    } catch (const JournalError& error) {
        // the connection is as good as gone: a new one next time, after the pause
        station = {};
        server = {};
        CloseServer();
        Say(Cause::Server, error.Text());
        serverRetry_.Failed();
    }
}

bool JournalWriter::Worker::IndexFolders(const QString& dir, bool onlyWhenEmpty)
{
    bool whole = true;
    if (OpenStation()) {
        QSqlDatabase station = QSqlDatabase::database(stationName_, false);
        try {
            // What an earlier run was asked to read and had not finished (a close or a kill cut
            // it short) is read first, then the data folder when the journal holds no scan yet:
            // only what the journal lacks, so rows written meanwhile stand.
            std::vector<PendingIndex> todo;
            if (onlyWhenEmpty) {
                todo = PendingIndexes(station);
                QSqlQuery count(station);
                const bool empty = count.exec(QStringLiteral("SELECT COUNT(*) FROM scans"))
                    && count.next() && count.value(0).toLongLong() == 0;
                count.finish();
                if (empty && std::none_of(todo.begin(), todo.end(), [](const PendingIndex& index) {
                        return index.OnlyNew;
                    })) {
                    todo.push_back({ dir, true });
                    MarkIndexPending(station, todo.back());
                }
            } else {
                todo.push_back({ dir, false });
                MarkIndexPending(station, todo.back());
            }
            for (const PendingIndex& index : todo) {
                const JournalIndexResult result = IndexScanFolders(
                    index.Folder, station, settings_.Station, HasServer(),
                    [this] { return BetweenFolders(); }, settings_.MethodsFile, index.OnlyNew);
                if (!result.Problems.isEmpty())
                    Say(Cause::Index,
                        QStringLiteral("Не все папки сканов прочитаны в журнал: %1")
                            .arg(result.Problems.join(u' ')));
                if (result.Interrupted) {
                    whole = false;
                    break;
                }
                ClearIndexPending(station, index.Folder);
            }
        } catch (const JournalError& error) {
            Say(Cause::Station, error.Text());
        }
    }
    OutboxChanged();
    {
        const std::lock_guard lock(mutex_);
        indexing_ = !indexDirs_.empty();
    }
    progress_.notify_all();
    return whole;
}

void JournalWriter::Worker::KeepUnread()
{
    std::deque<std::pair<QString, bool>> left;
    {
        const std::lock_guard lock(mutex_);
        left.swap(indexDirs_);
    }
    // the data folder's own is asked again at every start
    std::erase_if(left, [](const auto& request) { return request.second; });
    if (left.empty() || Abandoned() || !OpenStation())
        return;
    QSqlDatabase station = QSqlDatabase::database(stationName_, false);
    try {
        for (const auto& [dir, onlyWhenEmpty] : left)
            MarkIndexPending(station, { dir, false });
    } catch (const JournalError& error) {
        Say(Cause::Station, error.Text());
    }
}

void JournalWriter::Worker::Run()
{
    if (!settings_.Problem.isEmpty())
        Say(Cause::Settings,
            QStringLiteral("%1; журнал пишется только в файл станции.").arg(settings_.Problem));
    OpenStation();
    {
        const std::lock_guard lock(mutex_);
        stationTried_ = true;
    }
    senderWake_.notify_one();
    bool first = true;
    for (;;) {
        std::deque<Item> batch;
        std::optional<std::pair<QString, bool>> index;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [&] { return stop_ || !queue_.empty() || !indexDirs_.empty(); };
            if (!first) {
                if (!unwritten_.empty())
                    wake_.wait_until(lock, std::max(stationRetry_.Next, Clock::now()), ready);
                else
                    wake_.wait(lock, ready);
            }
            batch.swap(queue_);
            if (!indexDirs_.empty()) {
                index = std::move(indexDirs_.front());
                indexDirs_.pop_front();
            }
            stopping = stop_;
        }
        first = false;
        WriteBatch(batch);
        if (stopping) {
            if (index)
                RequeueIndex(std::move(*index));
            break;
        }
        if (index && !IndexFolders(index->first, index->second))
            break;
    }
    KeepUnread();
    const size_t lost = unwritten_.size();
    CloseStation();
    bool abandoned = false;
    {
        const std::lock_guard lock(mutex_);
        abandoned = abandoned_;
        finished_ = true;
        indexing_ = false;
    }
    // said even when the close gave up: the records of those scans are whole in their folders
    if (lost > 0)
        WriteConsole(stderr,
            CommandMessage(QStringLiteral("записей, не принятых журналом «%1» до выхода "
                                          "программы%2: %3; их сканы читаются в журнал командой "
                                          "«--index»")
                               .arg(QDir::toNativeSeparators(settings_.SqliteFile),
                                   abandoned ? QStringLiteral(" (его файл занят другой "
                                                              "программой или не отвечает)")
                                             : QString())
                               .arg(lost)));
    progress_.notify_all();
}

void JournalWriter::Worker::Send()
{
    uint64_t looked = 0; // the outbox changes the last attempt took in
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // new rows are tried at once; after a failure, again when its pause is over
            const auto ready = [&] { return stop_ || (stationTried_ && outboxChanges_ > looked); };
            if (serverRetry_.Pending)
                senderWake_.wait_until(lock, std::max(serverRetry_.Next, Clock::now()), ready);
            else
                senderWake_.wait(lock, ready);
            if (stop_)
                break;
            if (!stationTried_)
                continue;
            looked = outboxChanges_;
        }
        SendOnce();
    }
    CloseServer();
    if (senderStationOpen_) {
        {
            QSqlDatabase station = QSqlDatabase::database(senderStationName_, false);
            station.close();
        }
        QSqlDatabase::removeDatabase(senderStationName_);
    }
    {
        const std::lock_guard lock(mutex_);
        senderFinished_ = true;
    }
    progress_.notify_all();
}

// station_ is declared before worker_ and so is initialised first; swapping them would read
// Station from settings already moved away.
JournalWriter::JournalWriter(JournalSettings settings, QObject* parent)
    : QObject(parent)
    , station_(settings.Station)
    , worker_(std::make_shared<Worker>(std::move(settings)))
{
    worker_->SetFault([this](const QString& text) { Q_EMIT Fault(text); });
    worker_->SetEndWritten([this](const QUuid& scan) { Q_EMIT EndWritten(scan); });
}

void JournalWriter::Start()
{
    if (thread_.joinable() || closed_)
        return;
    thread_ = std::thread([worker = worker_] { worker->Run(); });
    if (worker_->HasServer())
        sender_ = std::thread([worker = worker_] { worker->Send(); });
}

JournalWriter::~JournalWriter()
{
    Close();
}

void JournalWriter::Attach(const ScanSession& session)
{
    Start();
    connect(&session, &ScanSession::Started, this, &JournalWriter::ScanStarted);
    connect(&session, &ScanSession::ReadingTaken, this, &JournalWriter::ReadingTaken);
    connect(&session, &ScanSession::TubeReadingTaken, this, &JournalWriter::TubeReadingTaken);
    connect(&session, &ScanSession::Ended, this, [this, &session](ScanEnd how, int64_t elapsedMs) {
        ScanEnded(session.Description(), how, elapsedMs, session.Readings(),
            session.ControlChanges(), session.TubeReadings());
    });
}

void JournalWriter::ScanStarted(const ScanDescription& description)
{
    scan_ = description.Id;
    // Tube 1 is not listed in Tubes, hence the extra place: two listed tubes give three counters
    // and the rows of tubes 1 to 3.
    seq_.assign(description.Tubes.size() + 1, 0);
    Worker::Item item;
    for (int tube = 1; tube <= int(seq_.size()); ++tube)
        item.Rows.push_back(
            { QStringLiteral("scans"), ScanStartValues(description, station_, tube) });
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::ReadingTaken(const ScanReading& reading)
{
    TubeReadingTaken(1, reading);
}

void JournalWriter::TubeReadingTaken(int tube, const ScanReading& reading)
{
    // Without a start there is room for tube 1 only.
    if (seq_.empty())
        seq_.assign(1, 0);
    // a tube the scan's start did not name has no row to hold its readings
    if (tube < 1 || tube > int(seq_.size()))
        return;
    Worker::Item item;
    item.What = Worker::Kind::Reading;
    item.Scan = TubeRowId(scan_, tube);
    // Numbers start at 1 and run separately for each tube: the third reading of tube 2 gets 3 from
    // seq_[1].
    item.Seq = ++seq_[size_t(tube - 1)];
    item.Reading = reading;
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::ScanEnded(const ScanDescription& description, ScanEnd how, int64_t elapsedMs,
    const std::vector<ScanReading>& readings, const std::vector<ControlChange>& controlChanges,
    const std::vector<std::vector<ScanReading>>& tubeReadings)
{
    Worker::Item item;
    item.Rows = ScanEndRows(description, how, elapsedMs, readings, tubeReadings, controlChanges);
    // The scan's own id, not a tube's, so EndWritten comes once for the item however many rows it
    // holds.
    item.Ends = description.Id;
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::AnalysisWritten(const ScanDescription& description,
    const std::vector<ScanReading>& readings, int64_t elapsedMs,
    const std::vector<std::vector<ScanReading>>& tubeReadings)
{
    // scan_ and seq_ are left alone, so the numbering of a scan in progress is not disturbed.
    Worker::Item item;
    item.Rows = WholeScanRows(description, station_, ScanEndWord(ScanEnd::RecordingEnd), elapsedMs,
        readings, TubeProtocolSha256(description.ScanDir, 1), {}, true, tubeReadings);
    item.Ends = description.Id;
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::ReportWritten(const QUuid& scan, const QString& path)
{
    SetScanColumn(scan, QStringLiteral("report_file"), path);
}

void JournalWriter::EndErrors(const QUuid& scan, const QStringList& errors)
{
    if (!errors.isEmpty())
        SetScanColumn(scan, QStringLiteral("end_errors"), errors.join(u' '));
}

void JournalWriter::SetScanColumn(const QUuid& scan, const QString& column, const QVariant& value)
{
    Worker::Item item;
    const int tubes = scan == scan_ ? std::max(int(seq_.size()), 1) : 1;
    for (int tube = 1; tube <= tubes; ++tube)
        item.Rows.push_back({ QStringLiteral("scans"),
            { { QStringLiteral("id"), IdText(TubeRowId(scan, tube)) }, { column, value } } });
    item.Ends = scan;
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::RowsWritten(std::vector<JournalRow> rows)
{
    Worker::Item item;
    item.Rows = std::move(rows);
    Start();
    worker_->Push(std::move(item));
}

void JournalWriter::IndexWhenEmpty(const QString& dataDir)
{
    Start();
    worker_->Index(dataDir, true);
}

void JournalWriter::Index(const QString& dir)
{
    Start();
    worker_->Index(dir, false);
}

bool JournalWriter::Close(std::chrono::milliseconds wait)
{
    closed_ = true;
    if (!thread_.joinable())
        return true;
    worker_->Stop();
    const QDeadlineTimer deadline(wait);
    const bool inTime = worker_->WaitFinished(deadline);
    bool finished = inTime;
    bool sent = !sender_.joinable()
        || worker_->WaitSenderFinished(QDeadlineTimer(
            std::min(std::chrono::milliseconds(deadline.remainingTime()), kSenderGrace)));
    if (!finished) {
        // the station's file holds the writer past the wait (another program's lock, a disk
        // that stalls): what it still holds is given up, said, and it ends with its statement
        worker_->Abandon();
        finished = worker_->WaitFinished(QDeadlineTimer(kAbandonGrace));
    }
    if (!sent) {
        // a server silent mid-statement: its socket shut down, the driver's call returns; one
        // still connecting gives up within its connect timeout
        worker_->CutServer();
        sent = worker_->WaitSenderFinished(QDeadlineTimer(kCutGrace));
    }
    worker_->SetFault({});
    worker_->SetEndWritten({});
    // Each thread is joined. Only one the kernel itself holds (a disk or a network that never
    // returns a call) is let go, said: it has given its work up and holds nothing of the
    // program's but its half of the worker.
    if (finished)
        thread_.join();
    else {
        WriteConsole(stderr,
            CommandMessage(QStringLiteral("запись журнала не закончилась за %1 с после "
                                          "закрытия программы; не записанное в него читается "
                                          "в журнал командой «--index»")
                               .arg((wait + kAbandonGrace).count() / 1000)));
        thread_.detach();
    }
    if (sender_.joinable()) {
        if (sent)
            sender_.join();
        else {
            WriteConsole(stderr,
                CommandMessage(QStringLiteral("отправка на сервер журнала не закончилась после "
                                              "закрытия программы; неотправленное осталось в "
                                              "очереди станции и уйдёт при следующем запуске")));
            sender_.detach();
        }
    }
    return inTime;
}

bool JournalWriter::WaitWritten(QDeadlineTimer deadline, bool sent)
{
    Start();
    return worker_->WaitWritten(deadline, sent);
}
