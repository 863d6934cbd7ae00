#include "common/JournalRows.h"
#include "common/PostgresServer.h"
#include "common/SilentServer.h"
#include "journal/JournalConnection.h"
#include "journal/JournalSchema.h"
#include "settings/JournalPlace.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    int code = -1;
    QByteArray out;
    QString err;
};

// The real program, without a display: --journal needs none.
ProgramRun RunProgram(const QStringList& args, const QString& tz = QStringLiteral("Europe/Moscow"))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    env.insert(QStringLiteral("TZ"), tz);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PROGRAM), args);
    if (!process.waitForFinished(60000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()) };
}

// RFC 4180 read back: fields, quoted ones with their quotes doubled, CR LF after each record.
std::vector<QStringList> ParseCsv(const QString& text, bool* wellFormed)
{
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    *wellFormed = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else if (c == u'\n' || c == u'\r' || c == u'"') {
            *wellFormed = false;
        } else {
            field += c;
        }
    }
    if (quoted || !field.isEmpty() || !row.isEmpty())
        *wellFormed = false;
    return rows;
}

const QString kAwkward = QStringLiteral("партия 7, «ночная»\nсказал \"стоп\"");
const QString kChanged = QStringLiteral("00:03:12 white_balance_temperature 4600→5000, "
                                        "00:04:00 exposure_time_absolute 250→300");

class JournalCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            older_ = InsertScan(db,
                { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "note", kAwkward },
                    { "demo", true }, { "temperature", 19.75 }, { "elapsed_ms", 600000 } });
            newer_ = InsertScan(db,
                { { "started_at", "2026-12-24T23:30:00.250+03:00" }, { "note", "вторая" },
                    { "demo", false }, { "lange_ms", 750007 }, { "verdict", "complies" },
                    { "controls_changed", kChanged }, { "lighting_delta_e", 12.34 },
                    { "standard_match_ms", 690007 }, { "standard_min_delta_e", 1.5 },
                    { "standard_decides", false } });
        }
        QSqlDatabase::removeDatabase(name);
    }
    QStringList Args(const QStringList& more) const
    {
        return QStringList { QStringLiteral("--journal"), QStringLiteral("--data-dir"),
            dir_.path() }
        + more;
    }
    void WriteIni(const QString& text)
    {
        QFile ini(dir_.filePath(QStringLiteral("photocolorimeter.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    QString older_;
    QString newer_;
};

TEST_F(JournalCommand, CsvHasEveryColumnQuotedAsRfc4180NewestFirst)
{
    const ProgramRun run = RunProgram(Args({}));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    bool wellFormed = false;
    const std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(run.out), &wellFormed);
    EXPECT_TRUE(wellFormed) << run.out.toStdString();
    ASSERT_EQ(rows.size(), 3u);
    const QStringList header = ColumnNames(ScanColumns());
    EXPECT_EQ(rows[0], header);
    const auto at = [&](size_t row, const char* column) {
        return rows[row].value(header.indexOf(QLatin1String(column)));
    };
    EXPECT_EQ(at(1, "id"), newer_);
    EXPECT_EQ(at(2, "id"), older_);
    EXPECT_EQ(at(2, "note"), kAwkward);
    EXPECT_EQ(at(2, "demo"), QStringLiteral("true"));
    EXPECT_EQ(at(2, "temperature"), QStringLiteral("19.75"));
    EXPECT_EQ(at(1, "started_at"), QStringLiteral("2026-12-24T23:30:00.250+03:00"));
    EXPECT_EQ(at(1, "lange_ms"), QStringLiteral("750007"));
    EXPECT_EQ(at(1, "temperature"), QString()) << "NULL is an empty field";
    EXPECT_EQ(at(1, "controls_changed"), kChanged);
    EXPECT_EQ(at(1, "lighting_delta_e"), QStringLiteral("12.34"));
    EXPECT_EQ(at(1, "standard_match_ms"), QStringLiteral("690007"));
    EXPECT_EQ(at(1, "standard_decides"), QStringLiteral("false"));
    EXPECT_EQ(at(2, "standard_decides"), QString());
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), header.size());
}

// A spreadsheet runs a cell that starts with = + - @ (or reads past a tab or CR): such a text
// gets an apostrophe in CSV, a number stays a number, and JSON keeps the text as it is.
TEST_F(JournalCommand, CsvTextsThatASpreadsheetWouldRunStartWithAnApostrophe)
{
    const struct
    {
        QString note;
        QString csv;
    } cases[] = {
        { "=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")" },
        { "+1", "'+1" },
        { "-5 градусов", "'-5 градусов" },
        { "@SUM(A1)", "'@SUM(A1)" },
        { "\tтаб", "'\tтаб" },
        { "\rвозврат", "'\rвозврат" },
        { "a=b", "a=b" },
    };
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
        int minute = 0;
        for (const auto& c : cases)
            InsertScan(db,
                { { "started_at",
                      QStringLiteral("2027-01-01T10:%1:00.000+03:00")
                          .arg(minute++, 2, 10, QLatin1Char('0')) },
                    { "note", c.note }, { "temperature", -5.5 } });
    }
    QSqlDatabase::removeDatabase(name);
    const ProgramRun csv = RunProgram(Args({}));
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    bool wellFormed = false;
    const std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(csv.out), &wellFormed);
    EXPECT_TRUE(wellFormed) << csv.out.toStdString();
    const QStringList header = ColumnNames(ScanColumns());
    const qsizetype note = header.indexOf(QStringLiteral("note"));
    const qsizetype temperature = header.indexOf(QStringLiteral("temperature"));
    ASSERT_EQ(rows.size(), std::size(cases) + 3);
    // newest first: the last case is row 1
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QStringList& row = rows[std::size(cases) - i];
        EXPECT_EQ(row.value(note), cases[i].csv) << i;
        EXPECT_EQ(row.value(temperature), QStringLiteral("-5.5")) << i;
    }
    const ProgramRun json
        = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject first
        = QJsonDocument::fromJson(json.out.split('\n').value(std::size(cases) - 1)).object();
    EXPECT_EQ(first[QStringLiteral("note")].toString(), cases[0].note);
}

// The same instant reads alike from the station's file and the lab's server: "+00:00" at UTC,
// never Qt's "Z", to the millisecond.
TEST_F(JournalCommand, StartedAtHasOneFormatFromEitherDatabase)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenServerJournal(server.ConnectionString(), name);
        InsertScan(db, { { "started_at", "2026-12-25T07:09:40.120+03:00" } });
    }
    QSqlDatabase::removeDatabase(name);
    {
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
        InsertScan(db, { { "started_at", "2027-01-02T04:09:40.120Z" } });
    }
    QSqlDatabase::removeDatabase(name);
    const QStringList header = ColumnNames(ScanColumns());
    const qsizetype started = header.indexOf(QStringLiteral("started_at"));
    const auto newest = [&]() {
        const ProgramRun run = RunProgram(Args({}), QStringLiteral("UTC"));
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        bool wellFormed = false;
        return ParseCsv(QString::fromUtf8(run.out), &wellFormed).at(1).value(started);
    };
    EXPECT_EQ(newest(), QStringLiteral("2027-01-02T04:09:40.120+00:00"));
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(server.ConnectionString()));
    EXPECT_EQ(newest(), QStringLiteral("2026-12-25T04:09:40.120+00:00"));
}

TEST_F(JournalCommand, JsonLinesKeepTypesAndSinceTakesTheLocalDay)
{
    const ProgramRun run = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[2], QByteArray()) << "every object ends its line";
    QJsonParseError error;
    const QJsonObject newer = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
    const QJsonObject older = QJsonDocument::fromJson(lines[1], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].startsWith("{\"id\":\"" + newer_.toUtf8() + "\",\"station\":"))
        << "the columns in their order";
    EXPECT_EQ(newer.keys().size(), qsizetype(ScanColumns().size()));
    EXPECT_TRUE(newer[QStringLiteral("lange_ms")].isDouble());
    EXPECT_EQ(newer[QStringLiteral("lange_ms")].toInteger(), 750007);
    EXPECT_TRUE(newer[QStringLiteral("temperature")].isNull());
    EXPECT_TRUE(newer[QStringLiteral("demo")].isBool());
    EXPECT_FALSE(newer[QStringLiteral("demo")].toBool());
    EXPECT_EQ(newer[QStringLiteral("verdict")].toString(), QStringLiteral("complies"));
    // the light's, the standard's and the controls' columns as numbers, booleans and texts
    EXPECT_TRUE(newer[QStringLiteral("lighting_delta_e")].isDouble());
    EXPECT_DOUBLE_EQ(newer[QStringLiteral("lighting_delta_e")].toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(newer[QStringLiteral("standard_min_delta_e")].toDouble(), 1.5);
    EXPECT_EQ(newer[QStringLiteral("standard_match_ms")].toInteger(), 690007);
    EXPECT_TRUE(newer[QStringLiteral("standard_decides")].isBool());
    EXPECT_EQ(newer[QStringLiteral("controls_changed")].toString(), kChanged);
    EXPECT_TRUE(older[QStringLiteral("standard_decides")].isNull());
    EXPECT_TRUE(older[QStringLiteral("lighting_changed_ms")].isNull());
    EXPECT_EQ(older[QStringLiteral("note")].toString(), kAwkward);
    EXPECT_TRUE(older[QStringLiteral("demo")].toBool());
    EXPECT_DOUBLE_EQ(older[QStringLiteral("temperature")].toDouble(), 19.75);

    // 23:30 in Moscow on the 24th is the 24th, whatever the hour in UTC
    for (const auto& [since, count] :
        { std::pair { "2026-12-20", 2 }, std::pair { "2026-12-21", 1 },
            std::pair { "2026-12-24", 1 }, std::pair { "2026-12-25", 0 } }) {
        SCOPED_TRACE(since);
        const ProgramRun listed = RunProgram(Args({ QStringLiteral("--since"),
            QString::fromLatin1(since), QStringLiteral("--format=json") }));
        ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
        EXPECT_EQ(listed.out.count('\n'), count);
    }
}

TEST_F(JournalCommand, BadOptionsExitTwoWithOneSentence)
{
    const struct
    {
        QStringList args;
        const char* says;
    } cases[] = {
        { Args({ "--format", "xml" }), "формат «xml» не известен" },
        { Args({ "--format" }), "нужен формат" },
        { Args({ "--format=" }), "нужен формат" },
        { Args({ "--since", "2026-02-30" }), "не дата" },
        { Args({ "--since", "25.12.2026" }), "не дата" },
        { Args({ "--since" }), "нужна дата" },
        { { "--since", "2026-12-01" }, "только вместе с --journal" },
        { { "--format", "csv" }, "только вместе с --journal" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramRun run = RunProgram(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: ")));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(".\n"))) << run.err.toStdString();
    }
}

TEST_F(JournalCommand, AJournalThatCannotBeOpenedExitsOneAndNeverFallsBackToTheStation)
{
    // No server listens on a socket in an empty folder.
    QTemporaryDir empty;
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:host=%1 port=5 dbname=lange "
                            "password=geheim\n")
                 .arg(empty.path()));
    ProgramRun run = RunProgram(Args({}));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: Сервер журнала")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("geheim")));

    WriteIni(QString());
    const QString journal = StationJournalFile(dir_.path() + u'/');
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    QFile::remove(JournalLogFile(journal));
    QFile::remove(JournalIndexFile(journal));
    run = RunProgram(Args({}));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.contains(QStringLiteral("не открыт"))) << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
}

TEST_F(JournalCommand, WithAServerItListsTheServersScans)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    const QString name = QUuid::createUuid().toString();
    QString remote;
    {
        QSqlDatabase db = OpenServerJournal(server.ConnectionString(), name);
        remote = InsertScan(db, { { "station", "ПК-2" }, { "demo", true } });
    }
    QSqlDatabase::removeDatabase(name);
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(server.ConnectionString()));
    const ProgramRun run = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QJsonObject only = QJsonDocument::fromJson(run.out.trimmed()).object();
    EXPECT_EQ(only[QStringLiteral("id")].toString(), remote);
    EXPECT_EQ(only[QStringLiteral("station")].toString(), QStringLiteral("ПК-2"));
    EXPECT_TRUE(only[QStringLiteral("demo")].toBool()) << "a boolean of the server's own";
    EXPECT_EQ(
        QDateTime::fromString(only[QStringLiteral("started_at")].toString(), Qt::ISODateWithMs),
        QDateTime::fromString(QStringLiteral("2026-12-25T07:09:40.123+03:00"), Qt::ISODateWithMs));
}

TEST_F(JournalCommand, AServerThatNeverAnswersEndsInOneRussianSentence)
{
    const SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(silent.ConnectionString()));
    const ProgramRun run = RunProgram(Args({}));
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.contains(QStringLiteral("сервер не ответил вовремя")))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
}

} // namespace
