#pragma once

#include "audit/AuditTrail.h"
#include "audit/ReportVersions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// Electronic signatures of a finished scan's report, given by a person of the system's
// accounts with their own password, and what each means.
enum class SignMeaning { Reviewed, Approved };
// "Проверил", "Утвердил"
QString MeaningWord(SignMeaning meaning);

// [Access] of photocolorimeter.ini: the Unix group whose members alone may sign each meaning;
// empty: anyone but (for Reviewed) the scan's own operator.
struct SignAccess
{
    QString Reviewers;
    QString Approvers;
};
SignAccess ReadSignAccess(const QString& iniPath);

// Three wrong passwords in a row lock an account's signing for five minutes.
inline constexpr int kSigningTries = 3;
inline constexpr int kSigningLockMinutes = 5;

// Until when the trail says login's signing is locked; nullopt when it is not at now.
std::optional<QDateTime> SigningLockedUntil(
    const std::vector<AuditRecord>& trail, const QString& login, const QDateTime& now);

struct SignTarget
{
    QString ScanId;
    QString ScanDir;
    QDateTime StartedAt;
    QString ReportFile; // the journal's report_file
    QString OsUser; // who ran the scan, as the journal's os_user holds it
};

struct SignOutcome
{
    bool Signed = false;
    QString Message; // in Russian: why it was refused, or what was issued
    QString Report; // the version issued with the signature
};

// Signs the scan as login with password (wiped before this returns, as it is never kept) under
// the PAM service: refused while login's signing is locked, for the scan's own account signing
// as Reviewed, for an account outside the meaning's group, for a wrong password (three in a row
// lock it); the refusals and the lock are recorded in the trail. Once PAM accepts: a row of the
// signatures table with the SHA-256 of the newest version of the report, the trail's row, and
// the next version of the report with the signature block filled.
SignOutcome SignScan(const AuditContext& context, const SignAccess& access,
    const SignTarget& target, const QString& login, QByteArray& password, SignMeaning meaning,
    const QString& service, const QDateTime& now = QDateTime::currentDateTime());
