// Electronic signatures through PAM, under pam_wrapper with a service and accounts of the
// test's own: root and daemon are real accounts of the system (their groups are), their
// passwords pam_matrix's.
#include "audit/Signing.h"

#include "common/FinishedScan.h"
#include "common/PdfText.h"
#include "common/TestFiles.h"
#include "journal/JournalConnection.h"
#include "settings/JournalPlace.h"

// libpamtest's header declares C functions without saying so
extern "C" {
#include <libpamtest.h>
}

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Signs finished scans' reports through PAM and checks what a signature or a refusal leaves
// behind. The fixture makes a fresh password file, scan, journal and signing target for each test,
// and Sign passes them to SignScan with a time the test chooses. A signature must add a row and
// issue the next report version; a refusal must add only an audit record. The service name here
// has to match the one in the password file, or no account would be known.
const QString kService = QStringLiteral("photocolorimeter-test");

class Signing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Each line is account, password and service; pam_matrix accepts a password only for the
        // service named beside it.
        WriteAll(QStringLiteral(PAM_PASSDB),
            "root:корень-пароль:photocolorimeter-test\n"
            "daemon:daemon-pass:photocolorimeter-test\n");
        scan_ = MakeFinishedScan(dir_.path(), QStringLiteral("daemon (Daemon)"));
        context_ = { StationJournalFile(dir_.path() + u'/'), false, QStringLiteral("Пост 1"),
            QStringLiteral("daemon") };
        // The operator is written with a full name in brackets while the account signs as plain
        // daemon; the refusal to review one's own scan depends on the two being matched.
        target_ = { scan_.Id.toString(QUuid::WithoutBraces), scan_.ScanDir, scan_.Start, {},
            QStringLiteral("daemon (Daemon)") };
    }

    // The time is passed in, so tests can move through a lock of minutes without waiting. The
    // password is copied into a local buffer because SignScan empties the one it is given.
    SignOutcome Sign(const QString& login, const char* password, SignMeaning meaning,
        const QDateTime& at, const SignAccess& access = {})
    {
        QByteArray secret(password);
        const SignOutcome outcome
            = SignScan(context_, access, target_, login, secret, meaning, kService, at);
        EXPECT_TRUE(secret.isEmpty()) << "the password does not outlive the call";
        return outcome;
    }

    std::vector<AuditRecord> Trail() const { return ReadAudit(context_.SqliteFile); }
    int SignatureRows() const
    {
        const QString name = QStringLiteral("count-") + QUuid::createUuid().toString();
        // Stays -1 if the query fails, so a broken journal cannot pass for one with no signatures.
        int count = -1;
        {
            // A new connection name for each call avoids replacing an open connection, and the
            // inner block lets the query and connection go before the name is removed.
            QSqlDatabase db = OpenStationJournal(context_.SqliteFile, name);
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM signatures")) && query.next())
                count = query.value(0).toInt();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    QTemporaryDir dir_;
    FinishedScanFolder scan_;
    AuditContext context_;
    SignTarget target_;
    const QDateTime now_ = QDateTime(QDate(2027, 1, 3), QTime(10, 15));
};

TEST_F(Signing, TheTestsOwnServiceKnowsItsAccounts)
{
    // the fixture itself, through libpamtest: a wrong answer here is no fault of the program's
    const char* right[] = { "корень-пароль", nullptr };
    // The answers to PAM's hidden prompts, in order and ended by a null pointer.
    pamtest_conv_data conversation {};
    conversation.in_echo_off = right;
    pam_testcase cases[] = { pam_test(PAMTEST_AUTHENTICATE, PAM_SUCCESS) };
    EXPECT_EQ(run_pamtest("photocolorimeter-test", "root", &conversation, cases, nullptr),
        PAMTEST_ERR_OK);
}

TEST_F(Signing, TheRightPasswordSignsTheNewestVersionAndIssuesTheNext)
{
    // Taken before signing, since the new version has to quote the digest of the report that was
    // signed, not its own.
    const QByteArray firstDigest = FileSha256(scan_.Report);
    const SignOutcome reviewed
        = Sign(QStringLiteral("root"), "корень-пароль", SignMeaning::Reviewed, now_);
    ASSERT_TRUE(reviewed.Signed) << reviewed.Message.toStdString();
    EXPECT_EQ(QFileInfo(reviewed.Report).fileName(), QStringLiteral("Отчёт 10-15-20 (ред. 2).pdf"));
    const QString text = PdfText(reviewed.Report);
    EXPECT_TRUE(
        text.contains(QStringLiteral("Проверил: root, 03.01.2027 10:15 — электронная подпись; "
                                     "отчёт ред. 1, SHA-256"))
        && text.contains(QString::fromLatin1(firstDigest)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Утвердил"))) << "a review fills the review's line";
    EXPECT_EQ(SignatureRows(), 1);

    // an approval signs version 2 and lists both signatures in version 3
    const QByteArray secondDigest = FileSha256(reviewed.Report);
    // One minute after the review, hence 10:16 in the text below; what is signed now is version 2,
    // so that file's digest was taken just above.
    const SignOutcome approved
        = Sign(QStringLiteral("daemon"), "daemon-pass", SignMeaning::Approved, now_.addSecs(60));
    ASSERT_TRUE(approved.Signed) << approved.Message.toStdString();
    EXPECT_EQ(QFileInfo(approved.Report).fileName(), QStringLiteral("Отчёт 10-15-20 (ред. 3).pdf"));
    const QString third = PdfText(approved.Report);
    EXPECT_TRUE(third.contains(QStringLiteral("Проверил: root"))) << third.toStdString();
    // Once in the list of signatures and once in the report's own line for the approver.
    EXPECT_EQ(third.count(QStringLiteral("Утвердил:")), 2) << "its own line to sign, filled in";
    EXPECT_TRUE(
        third.contains(QStringLiteral("Утвердил: daemon, 03.01.2027 10:16 — электронная подпись; "
                                      "отчёт ред. 2, SHA-256"))
        && third.contains(QString::fromLatin1(secondDigest)))
        << third.toStdString();
    QStringList kinds;
    for (const AuditRecord& r : Trail())
        kinds << r.Kind;
    // Each signing writes its signature record first and then the record of the report version it
    // issued.
    EXPECT_EQ(kinds, (QStringList { "signature", "report", "signature", "report" }));
    EXPECT_EQ(SignaturesByScan(context_.SqliteFile).at(target_.ScanId),
        QStringLiteral("Проверил: root; Утвердил: daemon"));
}

TEST_F(Signing, AVersionGoneFromTheFolderIsNeitherSignedOverNorIssuedAgain)
{
    const SignOutcome first
        = Sign(QStringLiteral("root"), "корень-пароль", SignMeaning::Reviewed, now_);
    ASSERT_TRUE(first.Signed) << first.Message.toStdString();
    // The trail still names version 2, so the folder and the trail now disagree about which report
    // is the newest.
    ASSERT_TRUE(QFile::remove(first.Report));
    QByteArray password("daemon-pass");
    try {
        // Called directly rather than through Sign, because the throw would skip the check there;
        // the password buffer lives outside the try so that it can be examined afterwards.
        SignScan(context_, {}, target_, QStringLiteral("daemon"), password, SignMeaning::Approved,
            kService, now_);
        ADD_FAILURE() << "signed the first report past a version the trail knows";
    } catch (const AmendError& e) {
        EXPECT_TRUE(e.Text().contains(QStringLiteral("«Отчёт 10-15-20 (ред. 2).pdf» нет")))
            << e.Text().toStdString();
    }
    EXPECT_TRUE(password.isEmpty()) << "wiped on a refusal thrown too";
    // Still the review's signature alone: the refused approval stored nothing.
    EXPECT_EQ(SignatureRows(), 1);
    // an amendment goes on from the highest number the trail knows
    FinishedScan scan = FindFinishedScan(scan_.ScanDir, target_.ScanId, scan_.Start);
    SamplePassport passport = scan.Section().Passport;
    passport.Batch = QStringLiteral("Б-9");
    // Version 2 is missing from the folder, but its number is not given out again: the trail's
    // highest is 2, so the next is 3.
    EXPECT_EQ(AmendPassport(context_, scan, target_.ScanId, passport, scan.Section().Note,
                  QStringLiteral("опечатка"))
                  .Version,
        3);
}

TEST_F(Signing, RefusalsAreRecordedAndSignNothing)
{
    // In Access the reviewers' group comes first and the approvers' second; an empty one sets no
    // limit. The last three cases give the right password, so they are refused for the role or
    // group and not by PAM.
    const struct
    {
        const char* Case;
        QString Login;
        const char* Password;
        SignMeaning Meaning;
        SignAccess Access;
        const char* Said;
    } cases[] = {
        { "a wrong password", QStringLiteral("root"), "не тот", SignMeaning::Reviewed, {},
            "неверное имя или пароль" },
        { "an account PAM does not know", QStringLiteral("nobody"), "x", SignMeaning::Approved, {},
            "неверное имя или пароль" },
        { "the scan's own operator as reviewer", QStringLiteral("daemon"), "daemon-pass",
            SignMeaning::Reviewed, {}, "не может подписать его как «Проверил»" },
        { "a reviewer outside the reviewers' group", QStringLiteral("root"), "корень-пароль",
            SignMeaning::Reviewed, { QStringLiteral("daemon"), {} },
            "не входит в группу «daemon»" },
        { "an approver outside the approvers' group", QStringLiteral("daemon"), "daemon-pass",
            SignMeaning::Approved, { {}, QStringLiteral("root") }, "не входит в группу «root»" },
    };
    size_t rows = 0;
    for (const auto& c : cases) {
        const SignOutcome outcome = Sign(c.Login, c.Password, c.Meaning, now_, c.Access);
        EXPECT_FALSE(outcome.Signed) << c.Case;
        EXPECT_TRUE(outcome.Message.contains(QString::fromUtf8(c.Said)))
            << c.Case << ": " << outcome.Message.toStdString();
        const std::vector<AuditRecord> trail = Trail();
        // Counts up by one for each case, so a refusal that left no record, or more than one,
        // fails at the case that caused it.
        ASSERT_EQ(trail.size(), ++rows) << c.Case;
        EXPECT_EQ(trail.back().Kind, QStringLiteral("signing_refused")) << c.Case;
    }
    EXPECT_EQ(SignatureRows(), 0);
    // No refusal may issue a report either, so version 2 must not exist yet.
    EXPECT_FALSE(QFileInfo::exists(ReportVersionPath(scan_.Report, 2)));
    // a member of the group signs; the operator may still approve
    EXPECT_TRUE(Sign(QStringLiteral("root"), "корень-пароль", SignMeaning::Reviewed, now_,
        { QStringLiteral("root"),
            {} }).Signed);
    // The account refused as reviewer of its own scan signs here as approver: the rule on
    // operators concerns the review alone.
    EXPECT_TRUE(Sign(QStringLiteral("daemon"), "daemon-pass", SignMeaning::Approved, now_).Signed);
    // no password is kept anywhere in the journal
    for (const QString& file : QDir(QFileInfo(context_.SqliteFile).path()).entryList(QDir::Files)) {
        // Reads raw bytes of each listed file in the journal's folder, so side files that SQLite
        // may keep next to the database are searched too.
        const QByteArray bytes = ReadAll(QFileInfo(context_.SqliteFile).path() + u'/' + file);
        for (const char* password : { "корень-пароль", "daemon-pass", "не тот" })
            EXPECT_FALSE(bytes.contains(password)) << file.toStdString() << " holds " << password;
    }
}

TEST_F(Signing, ThreeWrongPasswordsInARowLockSigningForFiveMinutes)
{
    // The three failures fall at 10:15:00, 10:15:10 and 10:15:20; the lock runs from the last of
    // them.
    EXPECT_FALSE(Sign(QStringLiteral("root"), "1", SignMeaning::Reviewed, now_).Signed);
    EXPECT_FALSE(Sign(QStringLiteral("root"), "2", SignMeaning::Reviewed, now_.addSecs(10)).Signed);
    const SignOutcome third
        = Sign(QStringLiteral("root"), "3", SignMeaning::Reviewed, now_.addSecs(20));
    EXPECT_TRUE(third.Message.contains(QStringLiteral("заблокировано на 5 минут")))
        << third.Message.toStdString();
    EXPECT_EQ(Trail().back().Kind, QStringLiteral("signing_locked"));

    // the right password is refused while the lock lasts, another account is not held
    const SignOutcome locked = Sign(
        QStringLiteral("root"), "корень-пароль", SignMeaning::Reviewed, now_.addSecs(4 * 60));
    EXPECT_FALSE(locked.Signed);
    // 10:15:20 plus five minutes is 10:20:20, and this try comes at 10:19:00.
    EXPECT_TRUE(locked.Message.contains(QStringLiteral("заблокировано до 10:20:20")))
        << locked.Message.toStdString();
    // Same moment, other account: the lock belongs to a login and not to the station or the scan.
    EXPECT_TRUE(
        Sign(QStringLiteral("daemon"), "daemon-pass", SignMeaning::Approved, now_.addSecs(4 * 60))
            .Signed);

    // after five minutes a wrong password counts from one again
    EXPECT_FALSE(
        Sign(QStringLiteral("root"), "4", SignMeaning::Reviewed, now_.addSecs(6 * 60)).Signed);
    // At 10:21:00 the lock has run out. Had the old failures still counted, this fourth one would
    // lock the account again and the right password five seconds later would be refused.
    EXPECT_NE(Trail().back().Kind, QStringLiteral("signing_locked"));
    EXPECT_TRUE(Sign(
        QStringLiteral("root"), "корень-пароль", SignMeaning::Reviewed, now_.addSecs(6 * 60 + 5))
                    .Signed);
}

} // namespace
