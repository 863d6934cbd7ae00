/*
 * Runs the built program as a child process with --journal or --validation and checks its exit
 * code, both output streams and the files it leaves. The fixture puts two scans into a station
 * journal in a temporary folder; a test may add scans, an ini file or a server before it starts
 * the program on that folder. What comes out is read back by separate readers, among them
 * ParseCsv, QJsonDocument and Python. Database connections live in a block of their own and are
 * removed after it, since SqlWarnings.h fails a test that removes one still in use.
 */
#include "common/JournalRows.h"
#include "common/PdfText.h"
#include "common/PostgresServer.h"
#include "common/SilentServer.h"
#include "common/SqlWarnings.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalSchema.h"
#include "settings/JournalPlace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What one run left behind. out stays raw bytes, because tests look at its byte-order mark and
// line ends.
struct ProgramRun
{
    // Also the value for a crash or a timeout; it matches none of the codes 0, 1 and 2 that the
    // tests expect.
    int code = -1;
    QByteArray out;
    QString err;
};

// The real program, without a display: --journal needs none.
ProgramRun RunProgram(const QStringList& args, const QString& tz = QStringLiteral("Europe/Moscow"))
{
    QProcess process;
    // Starts from the caller's environment, so that library paths and the like still reach the
    // program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Qt aborts a GUI application whose platform plugin it cannot load, so a run that ends
    // normally shows that none was created.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    // A fixed zone keeps local times and --since days the same on machines in other zones.
    // Moscow's +03:00 is also the offset the fixture's times are written in.
    env.insert(QStringLiteral("TZ"), tz);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PROGRAM), args);
    // On a timeout the default result goes back, with code -1 and empty texts, and QProcess kills
    // the child as it is destroyed.
    if (!process.waitForFinished(60000))
        return {};
    // exitCode() means nothing after a crash, hence the check of exitStatus() first.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError()) };
}

// RFC 4180 read back: fields, quoted ones with their quotes doubled, CR LF after each record.
std::vector<QStringList> ParseCsv(const QString& text, bool* wellFormed, QChar separator = u',')
{
    // One pass over the text with three pieces of state: the field being built, the row it belongs
    // to, and whether a quoted field is open. Inside quotes, separators and line breaks are plain
    // text.
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    *wellFormed = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Must be tested before the closing quote: a pair stands for one quote, so "a""b"
            // reads as a"b, and the second of the pair is skipped.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            // A quote opens a field at its start; further on, in an unquoted field, it falls
            // through to the malformed case below.
            quoted = true;
        } else if (c == separator) {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // The record's last field has no separator after it, so it is stored here, and the LF
            // is stepped over. A CR or LF alone outside quotes is malformed.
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
    // Anything still held means the text stopped inside quotes or without a final CR LF. That
    // unfinished record is not among the rows returned.
    if (quoted || !field.isEmpty() || !row.isEmpty())
        *wellFormed = false;
    return rows;
}

// Holds a comma, a line break, quotes and non-ASCII letters, so a field written without proper
// quoting cannot come back equal.
const QString kAwkward = QStringLiteral("партия 7, «ночная»\nсказал \"стоп\"");
// The comma between the two changes makes this text need quotes in CSV as well.
const QString kChanged = QStringLiteral("00:03:12 white_balance_temperature 4600→5000, "
                                        "00:04:00 exposure_time_absolute 250→300");

class JournalCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the folder there is nowhere to put the journal, so the test stops here.
        ASSERT_TRUE(dir_.isValid());
        // Qt keeps connection names for the whole process; a fresh UUID avoids a clash with a
        // connection of another test.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            // Few columns are set on purpose: tests use the rest to see how NULL is exported.
            older_ = InsertScan(db,
                { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "note", kAwkward },
                    { "demo", true }, { "temperature", 19.75 }, { "elapsed_ms", 600000 } });
            // Half an hour before midnight, to test the day limits of --since, and with a fraction
            // of a second. 750007 ms is no round number of minutes, so rounding shows.
            newer_ = InsertScan(db,
                { { "started_at", "2026-12-24T23:30:00.250+03:00" }, { "note", "вторая" },
                    { "demo", false }, { "lange_ms", 750007 }, { "verdict", "complies" },
                    { "controls_changed", kChanged }, { "lighting_delta_e", 12.34 },
                    { "standard_match_ms", 690007 }, { "standard_min_delta_e", 1.5 },
                    { "standard_decides", false } });
        }
        // db has gone out of scope by now, as removing a connection requires.
        QSqlDatabase::removeDatabase(name);
    }
    // Options for a run on the fixture's folder; more follows them, so a test names just what it
    // is about.
    QStringList Args(const QStringList& more) const
    {
        return QStringList { QStringLiteral("--journal"), QStringLiteral("--data-dir"),
            dir_.path() }
        + more;
    }
    void WriteIni(const QString& text)
    {
        // Opening for writing empties the file, so a second call replaces the settings and an
        // empty text clears them. The file is closed on return, before the program reads it.
        QFile ini(dir_.filePath(QStringLiteral("photocolorimeter.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    // The ids InsertScan returned, by which tests recognise the two rows in the output.
    QString older_;
    QString newer_;
};

TEST_F(JournalCommand, CsvHasEveryColumnQuotedAsRfc4180NewestFirst)
{
    const ProgramRun run = RunProgram(Args({}));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Standard error must stay empty on success, so warnings fail here too.
    EXPECT_EQ(run.err, QString());
    bool wellFormed = false;
    const std::vector<QStringList> rows = ParseCsv(QString::fromUtf8(run.out), &wellFormed);
    EXPECT_TRUE(wellFormed) << run.out.toStdString();
    // The header and two scans. The line break inside the older note must not count as the end of
    // a record.
    ASSERT_EQ(rows.size(), 3u);
    const QStringList header = ColumnNames(ScanColumns());
    EXPECT_EQ(rows[0], header);
    // Finds the cell by column name, not by position. A name that is not in the header gives index
    // -1 and value() then returns an empty string, so a misspelt name would pass a check for an
    // empty field.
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
    // An empty field still takes its place: rows have the header's width whatever is NULL in them.
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), header.size());
}

// A spreadsheet runs a cell that starts with = + - @ (or reads past a tab or CR): such a text
// gets an apostrophe in CSV, a number stays a number, and JSON keeps the text as it is.
TEST_F(JournalCommand, CsvTextsThatASpreadsheetWouldRunStartWithAnApostrophe)
{
    const struct
    {
        // The text as stored in the journal.
        QString note;
        // The field after ParseCsv has taken off the CSV quoting, so the apostrophe seen here
        // belongs to the value itself.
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
        // Gives each case a start one minute after the one before, 10:00 to 10:06, so the order of
        // the output is certain. The date lies after both scans of the fixture.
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
    // The header, the cases and the fixture's two scans: 7 + 3 = 10 rows.
    ASSERT_EQ(rows.size(), std::size(cases) + 3);
    // newest first: the last case is row 1
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Case 0 is the oldest of the seven and lands in row 7; case 6 lands in row 1.
        const QStringList& row = rows[std::size(cases) - i];
        EXPECT_EQ(row.value(note), cases[i].csv) << i;
        // Starts with a minus like the third note, yet gets no apostrophe because the column is
        // numeric.
        EXPECT_EQ(row.value(temperature), QStringLiteral("-5.5")) << i;
    }
    const ProgramRun json
        = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    // JSON lines have no header, so case 0 is at index 6 here, one less than its CSV row.
    const QJsonObject first
        = QJsonDocument::fromJson(json.out.split('\n').value(std::size(cases) - 1)).object();
    EXPECT_EQ(first[QStringLiteral("note")].toString(), cases[0].note);
}

// The same instant reads alike from the station's file and the lab's server: "+00:00" at UTC,
// never Qt's "Z", to the millisecond.
TEST_F(JournalCommand, StartedAtHasOneFormatFromEitherDatabase)
{
    // A PostgreSQL server for this test; a non-empty Problem() ends the test with the reason.
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenServerJournal(server.ConnectionString(), name);
        // 07:09:40.120 at +03:00 is 04:09:40.120 at UTC. The trailing zero of the milliseconds has
        // to survive.
        InsertScan(db, { { "started_at", "2026-12-25T07:09:40.120+03:00" } });
    }
    QSqlDatabase::removeDatabase(name);
    {
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
        // The same time of day as the server's row but another date, so the answer also tells
        // which database was read.
        InsertScan(db, { { "started_at", "2027-01-02T04:09:40.120Z" } });
    }
    QSqlDatabase::removeDatabase(name);
    const QStringList header = ColumnNames(ScanColumns());
    const qsizetype started = header.indexOf(QStringLiteral("started_at"));
    // The start of the first record after the header, from a run in the UTC zone. EXPECT is used
    // because ASSERT cannot leave a lambda that returns a value; with no record, at(1) throws and
    // the test fails.
    const auto newest = [&]() {
        const ProgramRun run = RunProgram(Args({}), QStringLiteral("UTC"));
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        bool wellFormed = false;
        return ParseCsv(QString::fromUtf8(run.out), &wellFormed).at(1).value(started);
    };
    // There is no ini file yet, so this comes from the station's file, where the 2027 scan is
    // newer than the fixture's.
    EXPECT_EQ(newest(), QStringLiteral("2027-01-02T04:09:40.120+00:00"));
    // The data folder stays the same; this setting alone moves the program to the server.
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(server.ConnectionString()));
    EXPECT_EQ(newest(), QStringLiteral("2026-12-25T04:09:40.120+00:00"));
}

TEST_F(JournalCommand, JsonLinesKeepTypesAndSinceTakesTheLocalDay)
{
    const ProgramRun run = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Two objects, each ended by a line feed, split into three parts, the last one empty.
    const QList<QByteArray> lines = run.out.split('\n');
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[2], QByteArray()) << "every object ends its line";
    QJsonParseError error;
    const QJsonObject newer = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
    const QJsonObject older = QJsonDocument::fromJson(lines[1], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[1].toStdString();
    // Checked on the raw line, since QJsonObject sorts its keys and no longer knows the order they
    // were written in.
    EXPECT_TRUE(lines[0].startsWith("{\"id\":\"" + newer_.toUtf8() + "\",\"station\":"))
        << "the columns in their order";
    // A column that is NULL appears as null and is not left out, so the count matches the table's.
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
    // NULL must stay apart from false, which the newer scan has in this column.
    EXPECT_TRUE(older[QStringLiteral("standard_decides")].isNull());
    EXPECT_TRUE(older[QStringLiteral("lighting_changed_ms")].isNull());
    EXPECT_EQ(older[QStringLiteral("note")].toString(), kAwkward);
    EXPECT_TRUE(older[QStringLiteral("demo")].toBool());
    EXPECT_DOUBLE_EQ(older[QStringLiteral("temperature")].toDouble(), 19.75);

    // 23:30 in Moscow on the 24th is the 24th, whatever the hour in UTC
    for (const auto& [since, count] :
        { std::pair { "2026-12-20", 2 }, std::pair { "2026-12-21", 1 },
            std::pair { "2026-12-24", 1 }, std::pair { "2026-12-25", 0 } }) {
        // The scans fall on the 20th and the 24th in Moscow. The day given is included, so the
        // 20th lists two, the 21st and the 24th list one, and the 25th lists none.
        SCOPED_TRACE(since);
        // Gives the format as --format=json, where the run above used two arguments; both
        // spellings must work.
        const ProgramRun listed = RunProgram(Args({ QStringLiteral("--since"),
            QString::fromLatin1(since), QStringLiteral("--format=json") }));
        ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
        // An object ends with one line feed, so counting them counts scans. No scans is still a
        // success with code 0.
        EXPECT_EQ(listed.out.count('\n'), count);
    }
}

// The scans' titles in the table's order, as the spreadsheet formats head their columns.
QStringList SheetTitles()
{
    QStringList titles;
    // Taken from the exporter's own table, so a new or renamed column does not need a change here.
    for (const SheetColumn& column : kScanSheetColumns)
        titles << QString::fromUtf8(column.Title);
    return titles;
}

// What a lab's spreadsheet shows beside the fixture's two rows: a text it would run, a
// semicolon, a negative number, an ended scan of a second tube.
void InsertSheetCases(const QString& dataDir)
{
    const QString name = QUuid::createUuid().toString();
    {
        // Its start on the 22nd lies between the fixture's scans, which makes it row 2 of a
        // newest-first sheet, with the newer scan in row 1 and the older in row 3.
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dataDir + u'/'), name);
        InsertScan(db,
            { { "started_at", "2026-12-22T12:00:00.000+03:00" }, { "note", "=1+1" },
                { "batch", "7; ночная" }, { "temperature", -5.5 }, { "ended_by", "Lange" },
                { "verdict", "fails" }, { "tube", 2 }, { "lange_interpolated_ms", 90000 },
                { "sample_received", "2027-01-02" }, { "instrument_valid_until", "до замены" } });
    }
    QSqlDatabase::removeDatabase(name);
}

// A scan with just its EndedBy code set, enough for JournalEndWords to give the expected wording.
// The test thus compares with the program's own words and does not repeat them.
JournalScan EndedBy(const char* code)
{
    JournalScan scan;
    scan.EndedBy = QString::fromLatin1(code);
    return scan;
}

// The workbook as Python's openpyxl reads it, the reader a lab's own scripts would use.
TEST_F(JournalCommand, TheWorkbookReadsBackWithRussianTitlesDatesNumbersAndWords)
{
    InsertSheetCases(dir_.path());
    {
        // two samples of the newer scan: one judged, one that diverged
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            // Sample 2 is inserted before sample 1, so their order in the sheet has to come from
            // the export and not from the order of insertion. mean_min is left NULL, as the
            // parallels diverged.
            InsertRow(db, QStringLiteral("results"),
                { { QStringLiteral("scan_id"), newer_ }, { QStringLiteral("sample"), 2 },
                    { QStringLiteral("parallels"), 2 }, { QStringLiteral("time1_min"), 26.7 },
                    { QStringLiteral("time2_min"), 21.0 }, { QStringLiteral("status"), "diverged" },
                    { QStringLiteral("accepted"), false } });
            InsertRow(db, QStringLiteral("results"),
                { { QStringLiteral("scan_id"), newer_ }, { QStringLiteral("sample"), 1 },
                    { QStringLiteral("method"), "ГОСТ Р 55878-2013" },
                    { QStringLiteral("parallels"), 2 }, { QStringLiteral("time1_min"), 21.2 },
                    { QStringLiteral("time2_min"), 20.8 }, { QStringLiteral("mean_min"), 21.0 },
                    { QStringLiteral("status"), "accepted" }, { QStringLiteral("accepted"), true },
                    { QStringLiteral("result_min"), 21.0 },
                    { QStringLiteral("verdict"), "соответствует сорту «Экстра»" },
                    { QStringLiteral("reagent_lead_s"), 18.0 } });
        }
        QSqlDatabase::removeDatabase(name);
    }
    // A Cyrillic name, so the path has to survive the command line and the file system too.
    const QString book = dir_.filePath(QStringLiteral("журнал.xlsx"));
    const ProgramRun run = RunProgram(Args(
        { QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--output"), book }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // With --output nothing goes to standard output.
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(run.err, QString());
    // The two patterns also catch a temporary file that has a suffix after .xlsx or a leading dot,
    // hence QDir::Hidden.
    EXPECT_EQ(QDir(dir_.path())
                  .entryList({ QStringLiteral("*.xlsx*"), QStringLiteral(".*xlsx*") },
                      QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("журнал.xlsx") })
        << "nothing of the making is left beside it";

    QProcess python;
    // The script prints one JSON object: sheets with the names in order, and rows with the cells
    // of each sheet. A cell is an array of its kind, its value and, for numbers and dates, its
    // number format.
    python.start(QStringLiteral(PYTHON), { QStringLiteral(READ_WORKBOOK), book });
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // Compares the names in order: scans first, then results.
    EXPECT_EQ(read[QStringLiteral("sheets")].toArray(),
        (QJsonArray { QString::fromUtf8(kScanSheetName), QString::fromUtf8(kResultSheetName) }));
    {
        const QJsonArray results
            = read[QStringLiteral("rows")][QString::fromUtf8(kResultSheetName)].toArray();
        ASSERT_EQ(results.size(), 1 + 2) << "the header and the newer scan's two samples";
        QStringList header;
        for (const QJsonValue& cell : results[0].toArray())
            header << cell[1].toString();
        // The results sheet begins with the start of the scan, which is not a column of the
        // results table itself.
        QStringList titles { QStringLiteral("Начало") };
        for (const SheetColumn& column : kResultSheetColumns)
            titles << QString::fromUtf8(column.Title);
        EXPECT_EQ(header, titles);
        // The + 1 steps over the leading start column. An unknown name gives -1 and therefore
        // reads the start cell.
        const auto cell = [&](int row, const char* column) {
            const qsizetype c = ColumnNames(ResultColumns()).indexOf(QLatin1String(column));
            return results[row].toArray()[c + 1].toArray();
        };
        EXPECT_EQ(results[1].toArray()[0][0], QStringLiteral("datetime")) << "the scan's start";
        EXPECT_EQ(cell(1, "sample")[1].toInt(), 1) << "samples in their order";
        // A whole result is stored as the number 21, not as text, in the General format.
        EXPECT_EQ(cell(1, "result_min"), (QJsonArray { "number", 21, "General" }));
        EXPECT_EQ(cell(1, "status")[1], QStringLiteral("результат принят"));
        EXPECT_EQ(cell(1, "accepted")[1], QStringLiteral("да"));
        EXPECT_EQ(cell(1, "verdict")[1], QStringLiteral("соответствует сорту «Экстра»"));
        // Two parallels of 26.7 and 21.0 minutes; the measured times are shown even though the
        // sample has no accepted result.
        EXPECT_DOUBLE_EQ(cell(2, "time1_min")[1].toDouble(), 26.7);
        EXPECT_EQ(cell(2, "status")[1], QStringLiteral("расхождение больше допускаемого"));
        EXPECT_EQ(cell(2, "mean_min")[0], QStringLiteral("empty"));
    }
    const QJsonArray rows
        = read[QStringLiteral("rows")][QString::fromUtf8(kScanSheetName)].toArray();
    // The fixture's two scans and the one from InsertSheetCases.
    ASSERT_EQ(rows.size(), 1 + 3) << "the header and every scan";
    const QStringList titles = SheetTitles();
    QStringList header;
    for (const QJsonValue& cell : rows[0].toArray())
        header << cell[1].toString();
    EXPECT_EQ(header, titles);
    // newest first: the fixture's newer, the cases, the older
    const auto at = [&](int row, const char* column) {
        // Titles are Russian, so cells are looked up by the journal's column names. This works
        // because the sheet keeps the columns in the order of ScanColumns().
        const qsizetype c = ColumnNames(ScanColumns()).indexOf(QLatin1String(column));
        return rows[row].toArray()[c].toArray();
    };
    const auto kind = [&](int row, const char* column) { return at(row, column)[0].toString(); };

    EXPECT_EQ(at(1, "started_at")[0], QStringLiteral("datetime"));
    // Workbook times carry no zone, so the text has no offset.
    EXPECT_EQ(at(1, "started_at")[1], QStringLiteral("2026-12-24T23:30:00.250"))
        << "the station's local time";
    EXPECT_TRUE(at(1, "started_at")[2].toString().contains(QStringLiteral("hh:mm:ss")));
    EXPECT_EQ(kind(1, "lange_ms"), QStringLiteral("number"));
    // 750007 / 60000 is about 12.50012. The workbook keeps full precision, where csv-ru rounds to
    // four decimals.
    EXPECT_NEAR(at(1, "lange_ms")[1].toDouble(), 750007 / 60000.0, 1e-12) << "in minutes";
    EXPECT_EQ(kind(1, "lighting_delta_e"), QStringLiteral("number"));
    EXPECT_DOUBLE_EQ(at(1, "lighting_delta_e")[1].toDouble(), 12.34);
    // The fixture sets no tube, and the sheet shows 1.
    EXPECT_EQ(at(1, "tube")[1].toInt(), 1);
    EXPECT_EQ(at(1, "verdict")[1], QStringLiteral("соответствует"));
    EXPECT_EQ(at(1, "demo")[1], QStringLiteral("нет"));
    EXPECT_EQ(at(1, "standard_decides")[1], QStringLiteral("нет"));
    EXPECT_EQ(kind(1, "temperature"), QStringLiteral("empty")) << "NULL";
    EXPECT_EQ(kind(1, "report_file"), QStringLiteral("empty"));
    EXPECT_EQ(at(1, "id")[1], newer_);

    // Comparing the whole array checks the kind as well: the note is a text cell that starts with
    // =, without the apostrophe the CSV needs.
    EXPECT_EQ(at(2, "note"), (QJsonArray { "text", "=1+1" })) << "never a formula";
    EXPECT_EQ(at(2, "batch")[1], QStringLiteral("7; ночная"));
    EXPECT_DOUBLE_EQ(at(2, "temperature")[1].toDouble(), -5.5);
    // 90000 ms are 1.5 minutes.
    EXPECT_DOUBLE_EQ(at(2, "lange_interpolated_ms")[1].toDouble(), 1.5);
    EXPECT_EQ(at(2, "verdict")[1], QStringLiteral("не соответствует"));
    EXPECT_EQ(at(2, "ended_by")[1], JournalEndWords(EndedBy("Lange")));
    EXPECT_EQ(at(2, "tube")[1].toInt(), 2);
    // openpyxl gives a date as midnight; the number format checked next is what keeps the time
    // from being shown.
    EXPECT_EQ(at(2, "sample_received")[1], QStringLiteral("2027-01-02T00:00:00.000"));
    EXPECT_EQ(at(2, "sample_received")[2], QStringLiteral("dd.mm.yyyy")) << "a date, no time";
    EXPECT_EQ(at(2, "instrument_valid_until"), (QJsonArray { "text", "до замены" }))
        << "a text that is no date stays text";

    EXPECT_EQ(at(3, "note")[1], kAwkward);
    EXPECT_EQ(at(3, "demo")[1], QStringLiteral("да"));
    EXPECT_DOUBLE_EQ(at(3, "temperature")[1].toDouble(), 19.75);
    // 600000 ms are 10 minutes.
    EXPECT_DOUBLE_EQ(at(3, "elapsed_ms")[1].toDouble(), 10.0);
    // The older scan has no ended_by, yet the cell holds words and is not empty. The verdict below
    // does stay empty.
    EXPECT_EQ(at(3, "ended_by")[1], QStringLiteral("не закончено")) << "as the window says";
    EXPECT_EQ(kind(3, "verdict"), QStringLiteral("empty"));

    // the same filter as the CSV, and a second export replaces the first whole
    const ProgramRun since
        = RunProgram(Args({ QStringLiteral("--since"), QStringLiteral("2026-12-23"),
            QStringLiteral("--format=xlsx"), QStringLiteral("--output=") + book }));
    // From the 23rd on just the scan of the 24th remains, so the sheet must have a header and one
    // row. Rows left over from the first export would raise the count.
    ASSERT_EQ(since.code, 0) << since.err.toStdString();
    python.start(QStringLiteral(PYTHON), { QStringLiteral(READ_WORKBOOK), book });
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QJsonDocument::fromJson(python.readAllStandardOutput())[QStringLiteral(
                  "rows")][QString::fromUtf8(kScanSheetName)]
                  .toArray()
                  .size(),
        2);
}

TEST_F(JournalCommand, TheSpreadsheetCsvHasAMarkSemicolonsDecimalCommasAndRussianWords)
{
    InsertSheetCases(dir_.path());
    const ProgramRun run
        = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("csv-ru") }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // The mark tells a spreadsheet that the Cyrillic text is UTF-8.
    ASSERT_TRUE(run.out.startsWith("\xEF\xBB\xBF")) << "UTF-8's byte-order mark";
    bool wellFormed = false;
    // The mark's three bytes are cut off first, or they would become part of the first title.
    const std::vector<QStringList> rows
        = ParseCsv(QString::fromUtf8(run.out.mid(3)), &wellFormed, u';');
    EXPECT_TRUE(wellFormed) << run.out.toStdString();
    ASSERT_EQ(rows.size(), 1u + 3);
    EXPECT_EQ(rows[0], SheetTitles());
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), SheetTitles().size());
    // The header row holds Russian titles, so positions come from the journal's own names, as in
    // the workbook test.
    const QStringList names = ColumnNames(ScanColumns());
    const auto at = [&](size_t row, const char* column) {
        return rows[row].value(names.indexOf(QLatin1String(column)));
    };
    // The 250 ms of the stored time are dropped in this format.
    EXPECT_EQ(at(1, "started_at"), QStringLiteral("24.12.2026 23:30:00"));
    // 750007 / 60000 = 12.500116..., rounded to 12,5001.
    EXPECT_EQ(at(1, "lange_ms"), QStringLiteral("12,5001")) << "minutes to four decimals";
    EXPECT_EQ(at(1, "lighting_delta_e"), QStringLiteral("12,34"));
    EXPECT_EQ(at(1, "verdict"), QStringLiteral("соответствует"));
    EXPECT_EQ(at(1, "demo"), QStringLiteral("нет"));
    EXPECT_EQ(at(1, "temperature"), QString());
    // CSV has no cell types, so here the text does need the apostrophe.
    EXPECT_EQ(at(2, "note"), QStringLiteral("'=1+1"));
    // The semicolon is the separator of this format, so the field has to be quoted to come back
    // whole.
    EXPECT_EQ(at(2, "batch"), QStringLiteral("7; ночная"));
    EXPECT_EQ(at(2, "temperature"), QStringLiteral("-5,5")) << "a number, unguarded";
    EXPECT_EQ(at(2, "lange_interpolated_ms"), QStringLiteral("1,5"));
    EXPECT_EQ(at(2, "sample_received"), QStringLiteral("02.01.2027"));
    EXPECT_EQ(at(2, "instrument_valid_until"), QStringLiteral("до замены"));
    EXPECT_EQ(at(3, "note"), kAwkward);
    EXPECT_EQ(at(3, "temperature"), QStringLiteral("19,75"));
    // Ten whole minutes, without trailing zeros or a comma.
    EXPECT_EQ(at(3, "elapsed_ms"), QStringLiteral("10"));
    EXPECT_EQ(at(3, "demo"), QStringLiteral("да"));

    // Python's csv reads it as a spreadsheet would; under a Russian locale, where the machine
    // has one, its numbers and dates read as the locale's own.
    const QString file = dir_.filePath(QStringLiteral("журнал.csv"));
    {
        // The block closes the file, so that its content is on disk before Python opens it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(run.out);
    }
    QProcess python;
    // The script's indices are fixed: row 3 is the older scan, and columns 3, 5 and 9 are
    // started_at, note and temperature. A column added before them in the journal shifts these
    // numbers. utf-8-sig takes off the mark, and newline='' leaves line breaks inside fields to
    // the csv reader.
    python.start(QStringLiteral(PYTHON),
        { QStringLiteral("-c"),
            QStringLiteral(
                "import csv, datetime, json, locale, sys\n"
                "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig'), "
                "delimiter=';'))\n"
                "out = {'rows': len(rows), 'title': rows[0][0], 'note': rows[3][5]}\n"
                "try:\n"
                "    locale.setlocale(locale.LC_ALL, 'ru_RU.UTF-8')\n"
                "    out['temperature'] = locale.atof(rows[3][9])\n"
                "    out['started'] = datetime.datetime.strptime(rows[1][3], "
                "'%d.%m.%Y %H:%M:%S').isoformat()\n"
                "except locale.Error:\n"
                "    pass\n"
                "print(json.dumps(out, ensure_ascii=False))\n"),
            file });
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    // The header and three scans; the line break in the older note does not make a fifth row.
    EXPECT_EQ(read[QStringLiteral("rows")].toInt(), 4);
    EXPECT_EQ(read[QStringLiteral("title")].toString(), SheetTitles().front());
    EXPECT_EQ(read[QStringLiteral("note")].toString(), kAwkward);
    // Without the Russian locale on the machine the script leaves these keys out, and the check is
    // skipped.
    if (read.contains(QStringLiteral("temperature"))) {
        EXPECT_DOUBLE_EQ(read[QStringLiteral("temperature")].toDouble(), 19.75);
        EXPECT_EQ(
            read[QStringLiteral("started")].toString(), QStringLiteral("2026-12-24T23:30:00"));
    }
}

// --output writes what standard output would have shown, whole, in any format; a file it
// cannot write is said in one sentence and leaves nothing.
TEST_F(JournalCommand, OutputWritesTheFileStandardOutputWouldShow)
{
    // xlsx is not in the list because the program refuses to write it to standard output.
    for (const char* format : { "csv", "json", "csv-ru" }) {
        SCOPED_TRACE(format);
        // The same name in all three rounds, so the second and third run also have to replace an
        // existing file.
        const QString file = dir_.filePath(QStringLiteral("вывод"));
        const ProgramRun shown
            = RunProgram(Args({ QStringLiteral("--format"), QString::fromLatin1(format) }));
        const ProgramRun written = RunProgram(Args({ QStringLiteral("--format"),
            QString::fromLatin1(format), QStringLiteral("--output"), file }));
        ASSERT_EQ(written.code, 0) << written.err.toStdString();
        EXPECT_EQ(written.out, QByteArray());
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        // Byte for byte, so the mark of csv-ru and the line ends count as well.
        EXPECT_EQ(read.readAll(), shown.out);
    }
    // The folder in this path does not exist, and the program must not create the file in some
    // other way.
    const QString missing = dir_.filePath(QStringLiteral("нет такой/журнал.xlsx"));
    const ProgramRun run = RunProgram(
        Args({ QStringLiteral("--format=xlsx"), QStringLiteral("--output"), missing }));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: журнал не записан в «")))
        << run.err.toStdString();
    // One line feed means one line: a single sentence for the user, without a trail of library
    // messages.
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    // a workbook that cannot be made leaves the file that was there as it was
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
        // 40000 characters, more than the 32767 an xlsx cell can hold, so making the workbook
        // fails after the options have been accepted.
        InsertScan(db, { { "note", QString(40000, u'ж') } });
    }
    QSqlDatabase::removeDatabase(name);
    const QString book = dir_.filePath(QStringLiteral("журнал.xlsx"));
    {
        QFile before(book);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        // Content that is no workbook, so any write to the file would show in the comparison at
        // the end.
        before.write("прежний");
    }
    const ProgramRun tooLong
        = RunProgram(Args({ QStringLiteral("--format=xlsx"), QStringLiteral("--output"), book }));
    EXPECT_EQ(tooLong.code, 1);
    EXPECT_TRUE(tooLong.err.contains(QStringLiteral("32 767 знаков"))) << tooLong.err.toStdString();
    EXPECT_EQ(tooLong.err.count(u'\n'), 1) << tooLong.err.toStdString();
    QFile after(book);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The failed export has neither emptied nor replaced the earlier file.
    EXPECT_EQ(after.readAll(), QByteArray("прежний"));
}

TEST_F(JournalCommand, BadOptionsExitTwoWithOneSentence)
{
    const struct
    {
        // The complete command line. Cases built without Args() lack --journal, which is itself
        // the mistake under test.
        QStringList args;
        // A part of the expected sentence that tells this mistake from the others.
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
        { Args({ "--format", "xlsx" }), "формату xlsx нужен файл" },
        { Args({ "--format=xlsx", "--since", "2026-12-01" }), "--output ФАЙЛ" },
        { Args({ "--output" }), "нужен путь файла" },
        { Args({ "--output=" }), "нужен путь файла" },
        { Args({ "--output", "a.csv", "--output=b.csv" }), "параметр --output дан дважды" },
        { { "--output", "a.csv" }, "только вместе с --journal" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const ProgramRun run = RunProgram(c.args);
        // Code 2 is for a command line that cannot be used; a journal or file that fails gives 1.
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, QByteArray());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: ")));
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        // With the count of line feeds above, this makes the message exactly one line that ends in
        // a full stop.
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(".\n"))) << run.err.toStdString();
    }
}

TEST_F(JournalCommand, AJournalThatCannotBeOpenedExitsOneAndNeverFallsBackToTheStation)
{
    // No server listens on a socket in an empty folder.
    QTemporaryDir empty;
    // libpq takes a host that starts with a slash as the folder of a Unix socket, so the
    // connection fails at once and needs no network.
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:host=%1 port=5 dbname=lange "
                            "password=geheim\n")
                 .arg(empty.path()));
    ProgramRun run = RunProgram(Args({}));
    EXPECT_EQ(run.code, 1);
    // The station's file in the same folder still holds two scans; falling back to it would print
    // them here.
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("photocolorimeter: Сервер журнала")))
        << run.err.toStdString();
    // The connection string has a password in it, and the error must not repeat it.
    EXPECT_FALSE(run.err.contains(QStringLiteral("geheim")));

    // Clears the [Journal] setting, so the next run opens the station's own file.
    WriteIni(QString());
    const QString journal = StationJournalFile(dir_.path() + u'/');
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Overwrites the journal with bytes that are no database.
    file.write(QByteArray(4096, 'x'));
    // Flushes the bytes before the program opens the file.
    file.close();
    // The journal's log and index files are removed too, so the overwritten file stands alone.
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
        // Gives no started_at; the time compared at the end is the one InsertScan fills in.
        remote = InsertScan(db, { { "station", "ПК-2" }, { "demo", true } });
    }
    QSqlDatabase::removeDatabase(name);
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(server.ConnectionString()));
    const ProgramRun run = RunProgram(Args({ QStringLiteral("--format"), QStringLiteral("json") }));
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Parses the whole output as a single object. Were the station's scans listed as well, there
    // would be several objects, parsing would fail and the id would be empty.
    const QJsonObject only = QJsonDocument::fromJson(run.out.trimmed()).object();
    EXPECT_EQ(only[QStringLiteral("id")].toString(), remote);
    EXPECT_EQ(only[QStringLiteral("station")].toString(), QStringLiteral("ПК-2"));
    EXPECT_TRUE(only[QStringLiteral("demo")].toBool()) << "a boolean of the server's own";
    // Compares instants, not texts, so the offset the program writes does not matter.
    EXPECT_EQ(
        QDateTime::fromString(only[QStringLiteral("started_at")].toString(), Qt::ISODateWithMs),
        QDateTime::fromString(QStringLiteral("2026-12-25T07:09:40.123+03:00"), Qt::ISODateWithMs));
}

TEST_F(JournalCommand, AServerThatNeverAnswersEndsInOneRussianSentence)
{
    // The connection itself succeeds, because the kernel accepts it; what stays out is the
    // server's first reply.
    const SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    // This connection string sets no connect_timeout, so the limit has to come from the program.
    WriteIni(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n").arg(silent.ConnectionString()));
    const ProgramRun run = RunProgram(Args({}));
    // Code 1 also shows that the program gave up by itself: had it run into the 60 second limit of
    // RunProgram, the code would be -1.
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_TRUE(run.err.contains(QStringLiteral("сервер не ответил вовремя")))
        << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
}

// --validation: the scans with both end points of the dates and method asked, their figures on
// stdout, the report a PDF that reads back and the pairs' CSV beside it; none is an error.
TEST_F(JournalCommand, ValidationWritesTheAgreementOfTheInstrumentWithTheEye)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
        // One sample in duplicate: the instrument 10 s late, then 10 s early.
        const QString scan = InsertScan(db,
            { { "started_at", "2026-12-22T09:00:00.000+03:00" }, { "sample_id", "=A" },
                { "method", "ГОСТ Р 55878" }, { "lange_interpolated_ms", 310000 },
                { "visual_match_ms", 300000 } });
        // The second tube of the scan above, tied to it by tube_of, so the two form one group of
        // parallels.
        InsertScan(db,
            { { "started_at", "2026-12-22T09:00:00.000+03:00" }, { "sample_id", "=A" },
                { "method", "ГОСТ Р 55878" }, { "tube", 2 }, { "tube_of", scan },
                { "lange_interpolated_ms", 290000 }, { "visual_match_ms", 300000 } });
        // Out of the dates asked, of another method, of the demo camera.
        InsertScan(db,
            { { "started_at", "2026-12-22T11:00:00.000+03:00" }, { "method", "ГОСТ Р 55878" },
                { "demo", true }, { "lange_interpolated_ms", 1000 },
                { "visual_match_ms", 99000 } });
        // This scan and its neighbours have the instrument 98 s before the eye. If the filters let
        // one of them in, the bias would move far from zero and the count of pairs would change.
        InsertScan(db,
            { { "started_at", "2026-12-28T09:00:00.000+03:00" }, { "method", "ГОСТ Р 55878" },
                { "lange_interpolated_ms", 1000 }, { "visual_match_ms", 99000 } });
        InsertScan(db,
            { { "started_at", "2026-12-22T10:00:00.000+03:00" }, { "method", "другая" },
                { "lange_interpolated_ms", 1000 }, { "visual_match_ms", 99000 } });
    }
    QSqlDatabase::removeDatabase(name);
    // The limit is written with a decimal comma, as a Russian user would type it.
    WriteIni(QStringLiteral("[Validation]\nMaxBias=0,5\nMaxLimits=1\n"));
    const QString pdf = dir_.filePath(QStringLiteral("согласие.pdf"));
    // The method is given in lower case while the journal has it in capitals, so matching must
    // ignore case in Cyrillic too.
    const QStringList args = { QStringLiteral("--validation"), QStringLiteral("--data-dir"),
        dir_.path(), QStringLiteral("--since"), QStringLiteral("2026-12-20"),
        QStringLiteral("--until"), QStringLiteral("2026-12-25"), QStringLiteral("--method"),
        QStringLiteral("гост р 55878"), QStringLiteral("--output"), pdf };
    const ProgramRun run = RunProgram(args);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString out = QString::fromUtf8(run.out);
    // Differences of 310 - 300 = 10 s and 290 - 300 = -10 s have a mean of 0,0 s.
    EXPECT_TRUE(out.startsWith(QStringLiteral("Пар: 2; смещение (прибор − глаз): 0,0 с")))
        << out.toStdString();
    // The instrument's parallels differ by 20 s, the eye's by none: its repeatability is worse.
    EXPECT_TRUE(out.contains(QStringLiteral("заключение: не подтверждено: повторяемость прибора")))
        << out.toStdString();
    // The report must name the dates and the method asked for, in the Russian date format.
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("с 20.12.2026 по 25.12.2026, методика")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Бланд — Альтман")));
    // The CSV takes the name of the PDF with another extension; no option asks for it.
    QFile csv(dir_.filePath(QStringLiteral("согласие.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4) << "a header, two pairs and the end";
    // The split at LF leaves the CR on the line, which shows that records end in CR LF.
    EXPECT_EQ(lines[0], "scan,group,instrument_s,eye_s,difference_s,mean_s\r");
    // Seconds with one decimal and a point: 310 - 300 = 10 for the difference and (310 + 300) / 2
    // = 305 for the mean.
    EXPECT_TRUE(lines[1].contains(",310.0,300.0,10.0,305.0\r")) << lines[1].constData();
    EXPECT_TRUE(lines[1].contains(",\"'=A ")) << "a spreadsheet does not run the code";

    const ProgramRun none = RunProgram({ QStringLiteral("--validation"),
        QStringLiteral("--data-dir"), dir_.path(), QStringLiteral("--method"),
        QStringLiteral("нет такой"), QStringLiteral("--output"), pdf });
    // The options are good but nothing matches them, so the code is 1; the run without --output
    // below is a wrong command line and gives 2.
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("нет сканирований с обеими конечными точками")))
        << none.err.toStdString();
    const ProgramRun bare = RunProgram({ QStringLiteral("--validation") });
    EXPECT_EQ(bare.code, 2);
    EXPECT_TRUE(bare.err.contains(QStringLiteral("--output"))) << bare.err.toStdString();
}

} // namespace
