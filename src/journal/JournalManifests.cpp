/*
 * Turns a manifest already on disk into journal rows, and reads the same two tables back to check
 * a folder against them. ManifestRows stores digests and keys as hex text and ReadVerifyJournal
 * decodes them again, so both directions must keep one format. RunVerifyCommand chooses the folder
 * and its journal, reads the journal, gathers the keys and passes all three to VerifyTree, then
 * prints what comes back. The journal has to be read before the keys, because some of them come
 * from its chains.
 */
#include "journal/JournalManifests.h"

#include "app/AppNames.h"
#include "journal/JournalConnection.h"
#include "manifest/StationKey.h"
#include "platform/Console.h"
#include "settings/JournalPlace.h"
#include "settings/SettingsFiles.h"

#include <QDir>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Undoes Hex. A NULL or empty column gives an empty array, which TrustedStationKeys relies on to
// leave out chains without a key.
QByteArray Digest(const QVariant& value)
{
    return QByteArray::fromHex(value.toString().toLatin1());
}

} // namespace

// Both rows carry the same key, digest, file and sequence, so the stations row points at exactly
// the manifest the other row describes. A null scan id or a manifest without a predecessor is
// stored as NULL.
std::vector<JournalRow> ManifestRows(const ManifestRecord& record)
{
    const Manifest& m = record.Contents;
    const QString key = Hex(m.PublicKey);
    // Works on the path text alone: /data/scan7/m.json gives /data/scan7.
    const QString scanFolder = QFileInfo(record.Path).path();
    return {
        { QStringLiteral("manifests"),
            { { QStringLiteral("sha256"), Hex(record.Sha256) },
                { QStringLiteral("public_key"), key }, { QStringLiteral("station"), m.Station },
                { QStringLiteral("scan_id"), m.ScanId.isNull() ? QVariant() : IdText(m.ScanId) },
                { QStringLiteral("scan_folder"), scanFolder },
                { QStringLiteral("file"), record.File }, { QStringLiteral("kind"), m.Kind },
                { QStringLiteral("sequence"), m.Sequence },
                { QStringLiteral("previous_sha256"),
                    m.Previous ? QVariant(Hex(m.Previous->Sha256)) : QVariant() },
                { QStringLiteral("written_at"), JournalTimestamp(m.Written.toLocalTime()) } } },
        { QStringLiteral("stations"),
            { { QStringLiteral("public_key"), key }, { QStringLiteral("station"), m.Station },
                { QStringLiteral("chain_folder"), record.ChainFolder },
                { QStringLiteral("head_sha256"), Hex(record.Sha256) },
                { QStringLiteral("head_folder"), record.Folder },
                { QStringLiteral("head_file"), record.File },
                { QStringLiteral("head_scan"), m.Scan },
                { QStringLiteral("head_sequence"), m.Sequence },
                { QStringLiteral("updated_at"), JournalTimestamp(m.Written.toLocalTime()) } } },
    };
}

VerifyJournal ReadVerifyJournal(const QString& sqliteFile, QString* problem)
{
    VerifyJournal journal;
    // *problem stays untouched here, so an absent file produces no message.
    if (!QFileInfo(sqliteFile).isFile())
        return journal;
    // Connection names are global to the process. The address of this local differs between calls
    // running at the same time, so their names do not clash.
    const QString name = QStringLiteral("verify-%1").arg(quintptr(&journal));
    try {
        QSqlDatabase db = OpenStationJournal(sqliteFile, name);
        {
            // The queries live in this inner block so that they are gone before close().
            QSqlQuery rows(db);
            if (rows.exec(QStringLiteral("SELECT scan_folder, file, sha256 FROM manifests"))) {
                // Set by the select succeeding, not by finding rows, so an empty table still
                // counts as read.
                journal.Read = true;
                while (rows.next())
                    journal.Manifests.push_back({ rows.value(0).toString(),
                        rows.value(1).toString(), Digest(rows.value(2)) });
            }
            QSqlQuery chains(db);
            if (chains.exec(QStringLiteral(
                    "SELECT station, public_key, chain_folder, head_sha256, head_folder, "
                    "head_file, head_scan FROM stations"))) {
                while (chains.next())
                    journal.Chains.push_back({ chains.value(0).toString(), Digest(chains.value(1)),
                        chains.value(2).toString(),
                        { Digest(chains.value(3)), chains.value(4).toString(),
                            chains.value(5).toString(), chains.value(6).toString() } });
            }
        }
        db.close();
    } catch (const JournalError& error) {
        if (problem)
            *problem = error.Text();
    }
    // Runs after a caught error too. It stands outside the try block because db must be destroyed
    // before its connection is removed; Qt warns about a connection still in use otherwise.
    QSqlDatabase::removeDatabase(name);
    return journal;
}

// The own key comes first, when there is one, then the chains' keys in the order read. Duplicates
// stay in, so the own key appears twice when the journal also holds its chain.
std::vector<QByteArray> TrustedStationKeys(const VerifyJournal& journal)
{
    std::vector<QByteArray> keys;
    const QByteArray own = StationKey::PublicKeyIn(CurrentManifestSetup().ConfigDir);
    if (!own.isEmpty())
        keys.push_back(own);
    for (const JournalChainRow& chain : journal.Chains)
        if (!chain.PublicKey.isEmpty())
            keys.push_back(chain.PublicKey);
    return keys;
}

int RunVerifyCommand(const QString& dir, const QString& dataDir, FILE* out, FILE* err)
{
    const QString folder = dir.isEmpty() ? dataDir : dir;
    if (!QFileInfo(folder).isDir()) {
        WriteConsole(err,
            CommandMessage(QStringLiteral("«%1» — не папка, в ней нечего проверять.")
                               .arg(QDir::toNativeSeparators(folder))));
        return 2;
    }
    // A data folder of its own is held to its own journal.
    QString journalFile = StationJournalFile(QDir(folder).absolutePath() + u'/');
    // Checking D:/copy uses the journal inside D:/copy if that file exists, and otherwise the one
    // the settings of dataDir name.
    if (!QFileInfo(journalFile).isFile())
        journalFile = ReadJournalSettings(dataDir, ProgramIniPath(dataDir)).SqliteFile;
    QString problem;
    const VerifyJournal journal = ReadVerifyJournal(journalFile, &problem);
    // A journal that could not be read is reported but does not stop the check: VerifyTree runs
    // with whatever rows were read, and the differences alone set the exit code.
    if (!problem.isEmpty())
        WriteConsole(err, CommandMessage(problem));
    const VerifyResult result = VerifyTree(folder, journal, TrustedStationKeys(journal));
    for (const VerifyLine& line : result.Differences)
        WriteConsole(out, line.Text + u'\n');
    WriteConsole(out, VerifySummary(result) + u'\n');
    return result.Differences.empty() ? 0 : 1;
}
