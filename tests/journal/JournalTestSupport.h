#pragma once

#include "journal/JournalWriter.h"
#include "measure/uGBlur.h"
#include "scan/ProtocolFile.h"
#include "scan/ReadingsFile.h"
#include "scan/RecordFiles.h"
#include "scan/ScanControl.h"
#include "scan/ScanFolder.h"
#include "scan/ScanIni.h"
#include "scan/ScanSession.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

// The note an operator may type, which must be stored as typed and run nothing.
inline const QString kSqlNote = QStringLiteral("'); DROP TABLE scans; --");

// A demo-camera scan described as the window describes it.
inline ScanDescription TestScan(const QString& scanDir = {})
{
    ScanDescription d;
    d.Start = QDateTime(QDate(2026, 12, 25), QTime(7, 9, 40, 123));
    d.PeriodSeconds = 1;
    d.Note = kSqlNote;
    d.Passport.Id = QStringLiteral("П-17");
    d.Passport.Batch = QStringLiteral("Партия 4");
    d.Passport.TemperatureTenths = 205;
    d.NormMinutes = 10;
    d.CameraSource = QStringLiteral("demo");
    d.Demo = true;
    d.ScanDir = scanDir;
    return d;
}

// The reading number seq (from 1) of a scan whose hue rises through the Lange window at 6.
inline ScanReading TestReading(int seq)
{
    ScanReading r;
    r.ElapsedMs = (seq - 1) * 1000 + 37;
    r.Sample = { 200, uint8_t(40 + 10 * seq), 90 };
    r.White = { 250, 251, 252 };
    r.Black = { 5, 6, 7 };
    RgbToHue(r.Sample.R, r.Sample.G, r.Sample.B, r.Hue255, r.Hue360);
    r.Hue = r.Hue360 + 0.25;
    r.LangeNow = seq == 6;
    SetNormalisedColour(r);
    return r;
}

// Three tubes timed at once: tube 2 with a sample code of its own, tube 3 with a batch of its
// own; not a demo, so each tube is judged against the norm of 10 minutes (the two that find
// their points within seconds fail it, the third ends before it).
inline ScanDescription ThreeTubeScan(const QString& scanDir = {})
{
    ScanDescription d = TestScan(scanDir);
    d.Demo = false;
    d.Tubes = { { { 120, 110 }, QStringLiteral("П-18"), {} },
        { { 200, 110 }, {}, QStringLiteral("Партия 9") } };
    return d;
}

// Tube n's reading number seq of ThreeTubeScan: tube 1's TestReading (its end point at reading
// 6), tube 2 three readings ahead (at reading 3), tube 3 at the colour of the first reading
// throughout, never finding its point.
inline ScanReading TubeReading(int tube, int seq)
{
    if (tube == 1)
        return TestReading(seq);
    ScanReading r = TestReading(tube == 2 ? seq + 3 : 1);
    r.ElapsedMs = TestReading(seq).ElapsedMs;
    r.LangeNow = tube == 2 && seq == 3;
    return r;
}

// The tubes 2…N's readings of seq readings, tube n's at [n - 2].
inline std::vector<std::vector<ScanReading>> TubeReadings(int tubes, int readings)
{
    std::vector<std::vector<ScanReading>> all(size_t(tubes - 1));
    for (int tube = 2; tube <= tubes; ++tube)
        for (int seq = 1; seq <= readings; ++seq)
            all[size_t(tube - 2)].push_back(TubeReading(tube, seq));
    return all;
}

// ThreeTubeScan's records as the program leaves them in the scan folder of dataDir, ended by
// Lange after eight readings: scan.ini with its tubes' keys, tube 1's protocol and readings.csv
// at the root and each further tube's in its own folder, its note the tube's.
inline ScanDescription RecordedThreeTubeScan(const QString& dataDir)
{
    ScanDescription d = ThreeTubeScan();
    d.Id = QUuid::createUuid();
    d.ScanDir = ScanDirFor(dataDir, d.Start);
    d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = d.Records.IsSaveH360 = true;
    MakeScanFolders(d.ScanDir, false, false);
    const QString section = WriteScanStart(d.ScanDir, d, QStringLiteral("photocolorimeter 0.1"));
    for (int tube = 1; tube <= 3; ++tube) {
        const QString dir = tube == 1 ? d.ScanDir : TubeDir(d.ScanDir, tube);
        QDir().mkpath(dir);
        const QString note = tube == 1 ? d.Note : TubeNote(d.Note, tube, d.Tubes[size_t(tube - 2)]);
        for (int seq = 1; seq <= 8; ++seq) {
            const ScanReading r = TubeReading(tube, seq);
            AppendReadingsRow(ReadingsPath(dir), ScanStartStamp(d.Start), r);
            AppendProtocolRow(ProtocolPath(dir), note, ProtocolHeader(d.Records),
                ProtocolRow(RecordValuesOf(r), d.Records));
        }
    }
    std::vector<ScanReading> readings;
    for (int seq = 1; seq <= 8; ++seq)
        readings.push_back(TestReading(seq));
    ScanEndDetails details;
    details.TubeReadings = TubeReadings(3, 8);
    WriteScanEnd(d.ScanDir, section, d, ScanEnd::Lange, 8000, readings, details);
    return d;
}

// count scans of three readings each, one after another in one scan folder of dataDir (the
// program's folder of 07:minute), ended by Lange; their ids in order.
inline std::vector<QUuid> RecordedScansInOneFolder(
    const QString& dataDir, int count, int minute = 9)
{
    std::vector<QUuid> ids;
    for (int n = 0; n < count; ++n) {
        ScanDescription d = TestScan();
        d.Start.setTime(QTime(7, minute, n, 123));
        d.Id = QUuid::createUuid();
        d.ScanDir = ScanDirFor(dataDir, d.Start);
        d.Records.IsSaveR = d.Records.IsSaveG = d.Records.IsSaveB = d.Records.IsSaveH360 = true;
        MakeScanFolders(d.ScanDir, false, false);
        const QString section
            = WriteScanStart(d.ScanDir, d, QStringLiteral("photocolorimeter 0.1"));
        std::vector<ScanReading> readings;
        for (int seq = 1; seq <= 3; ++seq) {
            readings.push_back(TestReading(seq));
            AppendReadingsRow(ReadingsPath(d.ScanDir), ScanStartStamp(d.Start), readings.back());
            AppendProtocolRow(ProtocolPath(d.ScanDir), d.Note, ProtocolHeader(d.Records),
                ProtocolRow(RecordValuesOf(readings.back()), d.Records));
        }
        WriteScanEnd(d.ScanDir, section, d, ScanEnd::Lange, 3000, readings);
        ids.push_back(d.Id);
    }
    return ids;
}

// The first value of a query's first row on a fresh connection; invalid when there is none.
inline QVariant QueryValue(const QString& driver, const QString& target, const QString& sql,
    const QVariantList& values = {})
{
    const QString name = QUuid::createUuid().toString();
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        if (driver == QLatin1String("QPSQL"))
            db.setConnectOptions(target);
        else
            db.setDatabaseName(target);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant& v : values)
            query.addBindValue(v);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        if (query.next())
            result = query.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// A scan with the standard tube on and one held control, whose readings are TestReading's
// with the standard's ΔE00 falling through the threshold of 3 at reading 5 (4 at reading 4:
// crossing at 3.70 s) and its least at reading 6, and the white card dimmed from reading 5 on.
// Where the standard decides, its match is the Lange reading.
inline ScanDescription StandardScan(bool decides, const QString& scanDir = {})
{
    ScanDescription d = TestScan(scanDir);
    d.Standard.Enabled = true;
    d.Standard.Marker = { 150, 40 };
    d.Standard.Decides = decides;
    d.Controls = QStringLiteral("auto_exposure=1, exposure_time_absolute=250");
    d.ControlsHeld = true;
    return d;
}

inline ScanReading StandardReading(int seq, bool decides)
{
    static const double deltaE[] = { 12, 9, 6, 4, 2.5, 1.5, 2, 3.5, 5 };
    ScanReading r = TestReading(seq);
    if (seq >= 5)
        r.White = { 200, 200, 200 };
    if (decides)
        r.LangeNow = seq == 5;
    r.Standard = ColorTriple { 210, 120, 100 };
    r.DeltaE = deltaE[(seq - 1) % 9];
    SetNormalisedColour(r);
    return r;
}

// The control StandardScan's camera moved three seconds in.
inline ControlChange TestControlChange()
{
    return { QStringLiteral("white_balance_temperature"), QStringLiteral("Баланс белого"), 4600,
        5000, 3037 };
}

// One journal value of a scan (the query binds the scan's id) and what it must be: a null, a
// number, a boolean or a text.
struct JournalCase
{
    const char* Sql;
    QVariant Expected;
};

inline QVariant Null()
{
    return {};
}

// The columns that the corrected colour, the light, the standard and the held controls fill,
// for a scan of nine StandardReadings, or of nine TestReadings (standard off, steady light, no
// controls held), whose columns are NULL.
inline std::vector<JournalCase> StandardCases(bool standardScan, bool decides)
{
    const auto on = [&](QVariant v) { return standardScan ? v : Null(); };
    const auto Written = [](double value, int decimals) {
        return QVariant(QString::number(value, 'f', decimals).toDouble());
    };
    const LabColour third = TestReading(3).NormalisedLab; // the white card is steady till 5
    std::vector<JournalCase> cases {
        { "SELECT standard_match_ms FROM scans WHERE id = ?", on(4037LL) },
        { "SELECT standard_match_interpolated_ms FROM scans WHERE id = ?", on(3700LL) },
        { "SELECT standard_min_delta_e FROM scans WHERE id = ?", on(1.5) },
        { "SELECT standard_min_at_ms FROM scans WHERE id = ?", on(5037LL) },
        { "SELECT standard_decides FROM scans WHERE id = ?", on(decides) },
        { "SELECT lighting_changed_ms FROM scans WHERE id = ?", on(4037LL) },
        { "SELECT CASE WHEN lighting_delta_e > 5 THEN 1 ELSE 0 END FROM scans WHERE id = ?",
            standardScan ? 1LL : 0LL },
        { "SELECT controls FROM scans WHERE id = ?",
            on(QStringLiteral("auto_exposure=1, exposure_time_absolute=250")) },
        { "SELECT controls_changed FROM scans WHERE id = ?",
            on(QStringLiteral("00:00:03 white_balance_temperature 4600→5000")) },
        // the end point is the match where the standard decides, the hue window's otherwise
        { "SELECT lange_ms FROM scans WHERE id = ?", decides ? 4037LL : 5037LL },
        { "SELECT delta_e FROM readings WHERE scan_id = ? AND seq = 3", on(6.0) },
        { "SELECT std_g FROM readings WHERE scan_id = ? AND seq = 3", on(120LL) },
        { "SELECT COUNT(delta_e) FROM readings WHERE scan_id = ?", standardScan ? 9LL : 0LL },
        // (200 - 5) / (250 - 5) × 255 and (70 - 6) / (251 - 6) × 255, to two decimals
        { "SELECT norm_r FROM readings WHERE scan_id = ? AND seq = 3", 202.96 },
        { "SELECT norm_g FROM readings WHERE scan_id = ? AND seq = 3", 66.61 },
        // each to the decimals readings.csv keeps
        { "SELECT lab_l FROM readings WHERE scan_id = ? AND seq = 3", Written(third.L, 2) },
        { "SELECT lab_a FROM readings WHERE scan_id = ? AND seq = 3", Written(third.A, 2) },
        { "SELECT lab_b FROM readings WHERE scan_id = ? AND seq = 3", Written(third.B, 2) },
        { "SELECT norm_hue FROM readings WHERE scan_id = ? AND seq = 3",
            Written(TestReading(3).NormalisedHue, 3) },
        { "SELECT COUNT(norm_b) FROM readings WHERE scan_id = ?", 9LL },
    };
    if (!standardScan)
        cases.push_back({ "SELECT lighting_delta_e FROM scans WHERE id = ?", 0.0 });
    if (decides)
        cases.push_back({ "SELECT lange_interpolated_ms FROM scans WHERE id = ?", 3700LL });
    return cases;
}

// Every case against one database.
inline void ExpectCases(const QString& driver, const QString& where, const QUuid& scan,
    const std::vector<JournalCase>& cases)
{
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        const QVariant got
            = QueryValue(driver, where, QString::fromLatin1(c.Sql), { IdText(scan) });
        const QVariant& want = c.Expected;
        if (!want.isValid()) {
            EXPECT_TRUE(got.isNull()) << got.toString().toStdString();
        } else if (want.metaType().id() == QMetaType::Double) {
            EXPECT_NEAR(got.toDouble(), want.toDouble(), 1e-9);
        } else if (want.metaType().id() == QMetaType::Bool) {
            ASSERT_FALSE(got.isNull());
            EXPECT_EQ(got.toBool(), want.toBool());
        } else if (want.metaType().id() == QMetaType::LongLong) {
            ASSERT_FALSE(got.isNull());
            EXPECT_EQ(got.toLongLong(), want.toLongLong());
        } else {
            EXPECT_EQ(got.toString(), want.toString());
        }
    }
}

// The three scans StandardCases tells apart, which the writer and the index are both held to.
struct StandardKind
{
    const char* What;
    bool Standard;
    bool Decides;
};
inline constexpr StandardKind kStandardKinds[] = {
    { "the standard on and a light step", true, false },
    { "the standard deciding", true, true },
    { "the standard off", false, false },
};

// Each of kStandardKinds' scans, ids in its order, against one database.
inline void ExpectStandardKinds(
    const QString& driver, const QString& where, const std::vector<QUuid>& ids)
{
    ASSERT_EQ(ids.size(), std::size(kStandardKinds));
    for (size_t i = 0; i < ids.size(); ++i) {
        const StandardKind& kind = kStandardKinds[i];
        SCOPED_TRACE(driver.toStdString() + ", " + kind.What);
        ExpectCases(driver, where, ids[i], StandardCases(kind.Standard, kind.Decides));
    }
}

// The rows of RecordedThreeTubeScan's tubes in one database, as journalled live or indexed:
// each tube's own row, passport, readings, end point, verdict and protocol, and the scan's
// report on every row.
inline void ExpectThreeTubeRows(const QString& driver, const QString& where,
    const ScanDescription& d, const QString& reportFile)
{
    const auto sha = [&](const QString& dir) {
        QFile file(ProtocolPath(dir));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << dir.toStdString();
        return QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    };
    const QString scan = IdText(d.Id);
    const struct
    {
        int Tube;
        QVariant TubeOf, Sample, Batch, LangeMs, Verdict;
        QString Protocol;
    } tubes[] = {
        { 1, Null(), QStringLiteral("П-17"), QStringLiteral("Партия 4"), 5037LL,
            QStringLiteral("fails"), sha(d.ScanDir) },
        { 2, scan, QStringLiteral("П-18"), QStringLiteral("Партия 4"), 2037LL,
            QStringLiteral("fails"), sha(TubeDir(d.ScanDir, 2)) },
        { 3, scan, QStringLiteral("П-17"), QStringLiteral("Партия 9"), Null(),
            QStringLiteral("ended_early"), sha(TubeDir(d.ScanDir, 3)) },
    };
    EXPECT_EQ(QueryValue(driver, where,
                  QStringLiteral("SELECT COUNT(*) FROM scans WHERE id = ? OR tube_of = ?"),
                  { scan, scan })
                  .toInt(),
        3);
    for (const auto& t : tubes) {
        SCOPED_TRACE(driver.toStdString() + ", tube " + std::to_string(t.Tube));
        const ScanReading third = TubeReading(t.Tube, 3);
        ExpectCases(driver, where, TubeRowId(d.Id, t.Tube),
            {
                { "SELECT tube FROM scans WHERE id = ?", qlonglong(t.Tube) },
                { "SELECT tube_of FROM scans WHERE id = ?", t.TubeOf },
                { "SELECT sample_id FROM scans WHERE id = ?", t.Sample },
                { "SELECT batch FROM scans WHERE id = ?", t.Batch },
                { "SELECT note FROM scans WHERE id = ?", kSqlNote },
                { "SELECT lange_ms FROM scans WHERE id = ?", t.LangeMs },
                { "SELECT verdict FROM scans WHERE id = ?", t.Verdict },
                { "SELECT protocol_sha256 FROM scans WHERE id = ?", t.Protocol },
                { "SELECT report_file FROM scans WHERE id = ?", reportFile },
                { "SELECT ended_by FROM scans WHERE id = ?", QStringLiteral("Lange") },
                { "SELECT elapsed_ms FROM scans WHERE id = ?", 8000LL },
                { "SELECT readings FROM scans WHERE id = ?", 8LL },
                { "SELECT COUNT(*) FROM readings WHERE scan_id = ?", 8LL },
                { "SELECT MAX(seq) FROM readings WHERE scan_id = ?", 8LL },
                { "SELECT SUM(CASE WHEN lange THEN 1 ELSE 0 END) FROM readings WHERE scan_id = ?",
                    t.Tube == 3 ? 0LL : 1LL },
                { "SELECT sample_g FROM readings WHERE scan_id = ? AND seq = 3",
                    qlonglong(third.Sample.G) },
                { "SELECT elapsed_ms FROM readings WHERE scan_id = ? AND seq = 3", 2037LL },
                { "SELECT white_b FROM readings WHERE scan_id = ? AND seq = 3", 252LL },
            });
    }
}
