/*
 * Decides whether an account may sign a scan's report and, if so, issues the next report version
 * carrying the signature. Failed attempts are remembered only as audit trail rows, from which the
 * failure count and the lock are worked out anew on each call. SignScan checks lock, authorship,
 * group and report version first, then asks PAM, and only after a match hashes the report, issues
 * the new version and records it. Refusals come back as a message; a missing or unreadable report
 * version is thrown as AmendError.
 */
#include "audit/Signing.h"

#include "ini/IniFile.h"
#include "platform/OsAccount.h"
#include "platform/PamCheck.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// "подпись «Проверил»: petrov": what a signing row is about, whose account it was.
QString SigningWhat(SignMeaning meaning, const QString& login)
{
    // IsSigningOf and the ReadAudit filters in SignScan search for this exact wording; changed
    // here alone, it would hide new failures and locks from them.
    return QStringLiteral("подпись «%1»: %2").arg(MeaningWord(meaning), login);
}

bool IsSigningOf(const AuditRecord& r, const QString& login)
{
    // The closing quote, colon and space make the login match whole: rows of ipetrov do not count
    // for petrov. The meaning is not compared, so failures under both meanings add up to one lock.
    return r.What.startsWith(QStringLiteral("подпись «"))
        && r.What.endsWith(QStringLiteral("»: ") + login);
}

void Wipe(QByteArray& password)
{
    // Overwritten first, because clear alone lets go of the buffer with the password still in it.
    password.fill('\0');
    password.clear();
}

} // namespace

QString MeaningWord(SignMeaning meaning)
{
    return meaning == SignMeaning::Reviewed ? QStringLiteral("Проверил")
                                            : QStringLiteral("Утвердил");
}

SignAccess ReadSignAccess(const QString& iniPath)
{
    IniFile ini(iniPath);
    const QString section = QStringLiteral("Access");
    // A value of blanks trims to empty, which SignScan takes as no group restriction.
    return { ini.ReadString(section, QStringLiteral("Reviewers"), QString()).trimmed(),
        ini.ReadString(section, QStringLiteral("Approvers"), QString()).trimmed() };
}

// Walks back from the newest row and lets the first signature or lock of this login decide,
// stepping over refusals. A lock at 10:00:00 lasts until 10:05:00 and at exactly that moment no
// longer holds.
std::optional<QDateTime> SigningLockedUntil(
    const std::vector<AuditRecord>& trail, const QString& login, const QDateTime& now)
{
    for (auto it = trail.rbegin(); it != trail.rend(); ++it) {
        if (!IsSigningOf(*it, login))
            continue;
        if (it->Kind == QLatin1String(kAuditSignature))
            return std::nullopt;
        if (it->Kind == QLatin1String(kAuditSigningLocked)) {
            const QDateTime until = QDateTime::fromString(it->At, Qt::ISODateWithMs)
                                        .addSecs(kSigningLockMinutes * 60);
            return until > now ? std::optional(until) : std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// The wrong passwords since login's last signature or lock.
int FailuresInARow(const std::vector<AuditRecord>& trail, const QString& login)
{
    int failures = 0;
    for (auto it = trail.rbegin(); it != trail.rend(); ++it) {
        if (!IsSigningOf(*it, login))
            continue;
        // A signature or a lock ends the run, so once a lock has expired the count starts again
        // from zero.
        if (it->Kind != QLatin1String(kAuditSigningRefused))
            break;
        // Refusals for authorship or group carry other reasons: they neither count nor break the
        // run.
        if (it->Reason.startsWith(QStringLiteral("неверный пароль")))
            ++failures;
    }
    return failures;
}

QString LoginOf(const QString& accountText)
{
    // Takes the part before the first space, or the whole text when it has none.
    return accountText.section(u' ', 0, 0).trimmed();
}

} // namespace

SignOutcome SignScan(const AuditContext& context, const SignAccess& access,
    const SignTarget& target, const QString& login, QByteArray& password, SignMeaning meaning,
    const QString& service, const QDateTime& now)
{
    // wiped on every way out, a thrown error's included
    struct WipeAtExit
    {
        QByteArray& Password;
        ~WipeAtExit() { Wipe(Password); }
    } wipe { password };
    SignOutcome outcome;
    const QString what = SigningWhat(meaning, login);
    const auto refuse = [&](const QString& why, const QString& kind = kAuditSigningRefused) {
        RecordAudit(context, { { kind, what, target.ScanId, {}, {}, why } }, {}, now);
        outcome.Message = why;
        return outcome;
    };
    const std::vector<AuditRecord> trail
        = ReadAudit(context.SqliteFile, { {}, {}, {}, QStringLiteral("подпись «") });
    // Checked before the password, so even the right one is not tried while the lock holds.
    if (const auto until = SigningLockedUntil(trail, login, now)) {
        outcome.Message = QStringLiteral("Подписание для «%1» заблокировано до %2 после %3 "
                                         "неверных паролей подряд.")
                              .arg(login, until->toString(QStringLiteral("HH:mm:ss")))
                              .arg(kSigningTries);
        return outcome;
    }
    // With no operator recorded there is nobody to compare with, so the check is passed over.
    if (meaning == SignMeaning::Reviewed && !target.OsUser.isEmpty()
        && LoginOf(target.OsUser) == login)
        return refuse(QStringLiteral("Автор сканирования («%1») не может подписать его как "
                                     "«Проверил».")
                          .arg(login));
    const QString group = meaning == SignMeaning::Reviewed ? access.Reviewers : access.Approvers;
    if (!group.isEmpty() && !InUnixGroup(login, group))
        return refuse(QStringLiteral("«%1» не входит в группу «%2», которой разрешено подписывать "
                                     "как «%3».")
                          .arg(login, group, MeaningWord(meaning)));
    const FinishedScan scan
        = FindFinishedScan(target.ScanDir, target.ScanId, target.StartedAt, target.ReportFile);
    // the version signed is the newest that stands, its digest taken before the next is made
    const int signedVersion = LastReportVersion(scan.FirstReport);
    const int recordedVersion = RecordedReportVersion(context.SqliteFile, target.ScanId);
    // The journal knows a later version than the folder holds, say 3 against 2, so signing 2 would
    // sign a superseded report. Thrown before PAM is asked, so no attempt is counted.
    if (recordedVersion > signedVersion)
        throw AmendError(
            QStringLiteral("Редакции отчёта «%1» нет в папке сканирования: подписать "
                           "можно только последнюю редакцию.")
                .arg(QFileInfo(ReportVersionPath(scan.FirstReport, recordedVersion)).fileName()));
    const QString signedPath = signedVersion == 1
        ? scan.FirstReport
        : ReportVersionPath(scan.FirstReport, signedVersion);
    const PamOutcome pam = CheckPassword(service, login, password);
    Wipe(password);
    // PAM gave no verdict on the password, so no row is written and the attempt does not count
    // towards the lock.
    if (pam.Verdict == PamVerdict::Unavailable) {
        outcome.Message = QStringLiteral("Пароль не проверен: %1.").arg(pam.Cause);
        return outcome;
    }
    if (pam.Verdict == PamVerdict::Refused) {
        // FailuresInARow recognises a wrong password by the opening words of this reason.
        const QString why = QStringLiteral("неверный пароль или учётная запись: %1").arg(pam.Cause);
        RecordAudit(
            context, { { kAuditSigningRefused, what, target.ScanId, {}, {}, why } }, {}, now);
        outcome.Message = QStringLiteral("Подпись не принята: неверное имя или пароль.");
        // Read again because the earlier copy of the trail lacks the row just written: two earlier
        // failures and this one make three, which locks.
        if (FailuresInARow(
                ReadAudit(context.SqliteFile, { {}, {}, {}, QStringLiteral("подпись «") }), login)
            >= kSigningTries) {
            RecordAudit(context,
                { { kAuditSigningLocked, what, target.ScanId, {}, {},
                    QStringLiteral("%1 неверных пароля подряд: подписание заблокировано на %2 мин")
                        .arg(kSigningTries)
                        .arg(kSigningLockMinutes) } },
                {}, now);
            outcome.Message += QStringLiteral(" Подписание заблокировано на %1 минут.")
                                   .arg(kSigningLockMinutes);
        }
        return outcome;
    }
    const QByteArray digest = FileSha256(signedPath);
    if (digest.isEmpty())
        throw AmendError(
            QStringLiteral("Отчёт «%1» не читается.").arg(QFileInfo(signedPath).fileName()));
    const OsAccount signer = OsAccountOf(login);
    const QString fullName = signer.FullName.isEmpty() ? login : signer.FullName;
    // The new version's signature block is given the scan's earlier signatures as well as this
    // one.
    std::vector<GivenSignature> lines = ScanSignatures(context.SqliteFile, target.ScanId);
    lines.push_back({ MeaningWord(meaning), fullName, now, signedVersion, digest });
    const IssuedVersion issued = IssueReportVersion(scan,
        ReadJournalFacts(context.SqliteFile, target.ScanId), recordedVersion,
        QStringLiteral("подписан «%1» (%2)").arg(MeaningWord(meaning), fullName), lines);
    // The version number and digest describe the report that was signed, signed_report the one
    // issued from it.
    JournalRow row { QStringLiteral("signatures"),
        {
            { QStringLiteral("id"), IdText(QUuid::createUuid()) },
            { QStringLiteral("scan_id"), target.ScanId },
            { QStringLiteral("at"), JournalTimestamp(now) },
            { QStringLiteral("station"), context.Station },
            { QStringLiteral("login"), login },
            { QStringLiteral("full_name"), fullName },
            { QStringLiteral("meaning"), MeaningWord(meaning) },
            { QStringLiteral("report_version"), signedVersion },
            { QStringLiteral("report_sha256"), QString::fromLatin1(digest) },
            { QStringLiteral("signed_report"), issued.Path },
        } };
    RecordAudit(
        context,
        { { kAuditSignature, what, target.ScanId, {},
              QStringLiteral("%1, отчёт ред. %2, SHA-256 %3")
                  .arg(fullName)
                  .arg(signedVersion)
                  .arg(QString::fromLatin1(digest)),
              {} },
            { kAuditReport, QStringLiteral("отчёт"), target.ScanId,
                QFileInfo(signedPath).fileName(), QFileInfo(issued.Path).fileName(),
                QStringLiteral("подпись «%1»").arg(MeaningWord(meaning)) } },
        [&] {
            std::vector<JournalRow> rows { row };
            rows.insert(rows.end(), issued.ChainRows.begin(), issued.ChainRows.end());
            return rows;
        }(),
        now);
    // Set only after recording, so an error thrown while issuing or recording never yields a
    // signed outcome.
    outcome.Signed = true;
    outcome.Report = issued.Path;
    outcome.Message = QStringLiteral("Подписано: «%1», %2; выпущен «%3».")
                          .arg(MeaningWord(meaning), fullName, QFileInfo(issued.Path).fileName());
    return outcome;
}
