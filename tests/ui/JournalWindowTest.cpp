// The journal window over a real SQLite journal: filters, sorting, export, opening a report
// and the compare drawn in the chart window.
#include "ui/JournalWindow.h"
#include "common/JournalRows.h"
#include "common/SilentServer.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalWriter.h"
#include "scan/LangeTime.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "ui/ChartWindow.h"
#include "ui/ScanChart.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

ScanDescription Started()
{
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    return d;
}

class JournalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stations' zone, which the times are shown in.
        qputenv("TZ", "Europe/Moscow");
        ASSERT_TRUE(dir_.isValid());
        report_ = dir_.filePath(QStringLiteral("2026-12-20 09-00/Отчёт 09-00-00.pdf"));
        QDir().mkpath(QFileInfo(report_).absolutePath());
        QFile pdf(report_);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();
        WithJournal([&](QSqlDatabase& db) {
            first_ = InsertScan(db,
                { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "sample_id", "123/45" },
                    { "operator", "Иванов" }, { "note", "утро" }, { "norm_min", 10 },
                    { "lange_ms", 750007 }, { "lange_interpolated_ms", 746512 },
                    { "verdict", "complies" }, { "ended_by", "Lange" }, { "elapsed_ms", 750100 },
                    { "report_file", report_ },
                    { "scan_folder", QFileInfo(report_).absolutePath() } });
            InsertReadings(db, first_, 6, 340, 8);
            second_ = InsertScan(db,
                { { "started_at", "2026-12-21T10:15:00.000+03:00" }, { "sample_id", "007" },
                    { "operator", "Петрова" }, { "verdict", "fails" }, { "ended_by", "TimeLimit" },
                    { "elapsed_ms", 600900 },
                    { "report_file", dir_.filePath(QStringLiteral("нет/отчёта.pdf")) } });
            InsertReadings(db, second_, 9, 300, 5);
            third_ = InsertScan(db,
                { { "started_at", "2026-12-22T11:30:00.000+03:00" }, { "sample_id", "ЯБ-2" },
                    { "operator", "иванов" }, { "verdict", "no_norm" } });
        });
        chart_ = std::make_unique<ChartWindow>(session_, Ini(), nullptr);
        window_ = std::make_unique<JournalWindow>(session_, DataDir(), Ini(), chart_.get());
        window_->SetUrlOpener([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
        Show();
    }

    QString DataDir() const { return dir_.path() + u'/'; }
    QString Ini() const { return dir_.filePath(QStringLiteral("photocolorimeter.ini")); }

    void WithJournal(const std::function<void(QSqlDatabase&)>& body)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            body(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    void Show()
    {
        QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
        window_->show();
        ASSERT_TRUE(loaded.wait(20000));
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        const auto& model = window_->Model();
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, column).data().toString();
        return texts;
    }

    void SelectRows(std::initializer_list<int> rows)
    {
        window_->Table->clearSelection();
        for (int row : rows)
            window_->Table->selectionModel()->select(window_->Model().index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window_->Table->selectionModel()->setCurrentIndex(
            window_->Model().index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    }

    QTemporaryDir dir_;
    QString report_;
    QString first_, second_, third_;
    ScanSession session_;
    std::unique_ptr<ChartWindow> chart_;
    std::unique_ptr<JournalWindow> window_;
    QList<QUrl> opened_;
};

TEST_F(JournalWindowTest, ShowsTheScansAsTheProgramWordsThemAndFilters)
{
    using C = JournalModel;
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Журнал сканирований"));
    EXPECT_EQ(Column(C::Sample), (QStringList { "ЯБ-2", "007", "123/45" })) << "newest first";
    EXPECT_TRUE(window_->Table->isColumnHidden(C::Station)) << "one station's own journal";
    EXPECT_TRUE(window_->Table->isColumnHidden(C::Tube)) << "no scan of several tubes";
    const auto& model = window_->Model();
    const auto cell
        = [&](int row, int column) { return model.index(row, column).data().toString(); };
    EXPECT_EQ(cell(2, C::Date), QStringLiteral("20.12.2026"));
    EXPECT_EQ(cell(2, C::Lange), FormatTime(u"HH:mm:ss", 750007));
    EXPECT_EQ(cell(2, C::Interpolated), TenthsText(7465));
    EXPECT_EQ(cell(2, C::Norm), QStringLiteral("10 мин"));
    EXPECT_EQ(cell(2, C::Verdict), QStringLiteral("соответствует"));
    EXPECT_EQ(cell(2, C::Ended), QStringLiteral("тест Ланга положительный, остановка при +Ланга"));
    EXPECT_EQ(cell(1, C::Verdict), QStringLiteral("не соответствует"));
    EXPECT_EQ(cell(1, C::Ended), QStringLiteral("истекло время сканирования (10 мин)"));
    EXPECT_EQ(cell(0, C::Ended), QStringLiteral("не закончено"));
    EXPECT_EQ(cell(0, C::Lange), QString());
    EXPECT_EQ(window_->From->date(), QDate(2026, 12, 20)) << "the range spans the journal";

    window_->Search->setText(QStringLiteral("ИВАНОВ"));
    EXPECT_EQ(Column(C::Sample), (QStringList { "ЯБ-2", "123/45" }));
    EXPECT_TRUE(window_->Status->text().startsWith(QStringLiteral("Показано 2 из 3.")))
        << window_->Status->text().toStdString();
    window_->VerdictFilter->setCurrentIndex(
        window_->VerdictFilter->findData(QStringLiteral("complies")));
    EXPECT_EQ(Column(C::Sample), QStringList { "123/45" });
    window_->Search->clear();
    window_->VerdictFilter->setCurrentIndex(0);
    window_->From->setDate(QDate(2026, 12, 21));
    window_->To->setDate(QDate(2026, 12, 21));
    EXPECT_EQ(Column(C::Sample), QStringList { "007" });
}

TEST_F(JournalWindowTest, AHeaderClickSortsAndTheExportWritesTheRowsShownInTheirOrder)
{
    using C = JournalModel;
    QHeaderView* header = window_->Table->horizontalHeader();
    const auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    click(C::Sample);
    const QStringList up = Column(C::Sample);
    click(C::Sample);
    const QStringList down = Column(C::Sample);
    EXPECT_EQ(up, (QStringList { "007", "123/45", "ЯБ-2" }));
    EXPECT_EQ(down, (QStringList { "ЯБ-2", "123/45", "007" }));
    click(C::Lange);
    EXPECT_EQ(Column(C::Sample).first(), QStringLiteral("ЯБ-2")) << "no Lange time is the least";

    click(C::Sample);
    window_->From->setDate(QDate(2026, 12, 20));
    window_->To->setDate(QDate(2026, 12, 21));
    const QString path = dir_.filePath(QStringLiteral("выгрузка.csv"));
    window_->SetDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
    window_->ExportButton->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << "a header, two rows and the last line's end";
    EXPECT_EQ(lines[0] + QStringLiteral("\r\n"), JournalCsvHeader());
    EXPECT_TRUE(lines[1].startsWith(second_ + u',')) << "by sample: 007 first";
    EXPECT_TRUE(lines[2].startsWith(first_ + u',')) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",Иванов,")));
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("выгрузка.csv")));
}

TEST_F(JournalWindowTest, EnterOpensTheReportAndAMissingOneIsSaid)
{
    window_->Table->setFocus();
    SelectRows({ 2 });
    QTest::keyClick(window_->Table, Qt::Key_Return);
    EXPECT_EQ(opened_, QList<QUrl> { QUrl::fromLocalFile(report_) });
    window_->FolderButton->click();
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(opened_[1], QUrl::fromLocalFile(QFileInfo(report_).absolutePath()));

    SelectRows({ 1 });
    const QRect cell = window_->Table->visualRect(window_->Model().index(1, 0));
    // a view takes a double click only after the press that began it
    QTest::mouseClick(window_->Table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window_->Table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("Отчёт не найден")))
        << window_->Status->text().toStdString();
    SelectRows({ 0 });
    window_->ReportButton->click();
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("нет отчёта")));
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(JournalWindowTest, CompareDrawsTheCurvesNamedAndTheNextScanEndsIt)
{
    SelectRows({ 1, 2 });
    ASSERT_TRUE(window_->CompareButton->isEnabled());
    window_->CompareButton->click();
    ScanChart& chart = chart_->Chart();
    ASSERT_TRUE(chart_->Comparing());
    EXPECT_TRUE(chart_->isVisible());
    ASSERT_EQ(chart.ComparedSeries().size(), 2u);
    EXPECT_EQ(chart.ComparedSeries()[0]->name(), QStringLiteral("21.12.2026 10:15 — 007"));
    EXPECT_EQ(chart.ComparedSeries()[1]->name(), QStringLiteral("20.12.2026 09:00 — 123/45"));
    const QList<QPointF> curve = chart.ComparedSeries()[1]->points();
    ASSERT_EQ(curve.size(), 6);
    // 340, 348, 356, 4, 12, 20 degrees: one rising line across 360
    EXPECT_DOUBLE_EQ(curve[0].y(), -20);
    EXPECT_DOUBLE_EQ(curve[3].y(), 4);
    EXPECT_DOUBLE_EQ(curve[5].x(), ChartMinutes(50007));
    EXPECT_EQ(chart.ComparedSeries()[0]->points().size(), 9);
    EXPECT_TRUE(chart.HueLine().Points().isEmpty());
    EXPECT_FALSE(chart.HueLine().Series().front()->isVisible()) << "not in the legend";
    EXPECT_TRUE(chart_->CloseCompareLink->isVisible());
    EXPECT_TRUE(chart_->Info->text().contains(QStringLiteral("2")));

    // The operator closes it: the session's scan again.
    ScanReading reading;
    reading.ElapsedMs = 400;
    reading.Hue360 = 300;
    session_.Begin(Started());
    EXPECT_FALSE(chart_->Comparing()) << "a scan's start ends the compare";
    EXPECT_TRUE(chart.ComparedSeries().empty());
    EXPECT_TRUE(chart.HueLine().Series().front()->isVisible());
    session_.Announce(reading);
    EXPECT_EQ(chart.HueLine().Points().size(), 1);

    window_->CompareButton->click();
    ASSERT_TRUE(chart_->Comparing());
    session_.Announce(reading);
    EXPECT_EQ(chart.ComparedSeries().size(), 2u) << "a reading leaves the compare alone";
    chart_->EndCompare();
    EXPECT_FALSE(chart_->CloseCompareLink->isVisible());
    EXPECT_EQ(chart.HueLine().Points().size(), 2) << "the scan's readings drawn again";
}

TEST_F(JournalWindowTest, TheTubesOfAScanAreRowsOfTheirOwnAndCompareTogether)
{
    using C = JournalModel;
    QString second;
    WithJournal([&](QSqlDatabase& db) {
        second = InsertScan(db,
            { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "sample_id", "123/46" },
                { "tube", 2 }, { "tube_of", first_ }, { "verdict", "fails" },
                { "ended_by", "Lange" } });
        InsertReadings(db, second, 4, 10, 3);
    });
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    window_->Reload();
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Tube));
    EXPECT_EQ(window_->Model().headerData(C::Tube, Qt::Horizontal, Qt::DisplayRole).toString(),
        QStringLiteral("Проба №"));
    // a scan's tubes stay together, in their order
    EXPECT_EQ(Column(C::Sample), (QStringList { "ЯБ-2", "007", "123/45", "123/46" }));
    EXPECT_EQ(Column(C::Tube), (QStringList { "1", "1", "1", "2" }));

    SelectRows({ 2, 3 });
    window_->CompareButton->click();
    ScanChart& chart = chart_->Chart();
    ASSERT_TRUE(chart_->Comparing());
    ASSERT_EQ(chart.ComparedSeries().size(), 2u);
    EXPECT_EQ(chart.ComparedSeries()[0]->name(), QStringLiteral("20.12.2026 09:00 — 123/45"));
    EXPECT_EQ(
        chart.ComparedSeries()[1]->name(), QStringLiteral("20.12.2026 09:00 — 123/46 — проба 2"));
    EXPECT_EQ(chart.ComparedSeries()[0]->points().size(), 6);
    ASSERT_EQ(chart.ComparedSeries()[1]->points().size(), 4);
    EXPECT_DOUBLE_EQ(chart.ComparedSeries()[1]->points()[1].y(), 13);
}

TEST_F(JournalWindowTest, AScansEndReloadsAndAServerAwayIsSaid)
{
    WithJournal([&](QSqlDatabase& db) {
        InsertScan(
            db, { { "started_at", "2026-12-23T08:00:00.000+03:00" }, { "sample_id", "новая" } });
    });
    QTemporaryDir empty;
    QFile ini(Ini());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Journal]\nDatabase=postgresql:host=%1 port=5 dbname=lange\n")
                  .arg(empty.path())
                  .toUtf8());
    ini.close();
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    session_.Begin(Started());
    session_.Finish(ScanEnd::Stopped, 1000);
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(Column(JournalModel::Sample).first(), QStringLiteral("новая"));
    EXPECT_FALSE(window_->FromServer());
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("Показан журнал этой станции.")))
        << window_->Status->text().toStdString();
}

TEST_F(JournalWindowTest, AServerThatNeverAnswersIsSaidInsteadOfReadingForever)
{
    WithJournal([&](QSqlDatabase& db) { InsertScan(db, { { "sample_id", "здесь" } }); });
    const SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    QFile ini(Ini());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n")
                  .arg(silent.ConnectionString())
                  .toUtf8());
    ini.close();
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    window_->Reload();
    EXPECT_TRUE(window_->Status->text().startsWith(QStringLiteral("Журнал читается")));
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_EQ(Column(JournalModel::Sample).first(), QStringLiteral("здесь"));
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("сервер не ответил вовремя")))
        << window_->Status->text().toStdString();
}

// With a writer followed, the window reloads once the scan's completed row is in the station's
// file, not at the session's end, when the row is still on its way.
TEST_F(JournalWindowTest, AScansRowIsReloadedOnceTheWriterHasWrittenItsEnd)
{
    JournalWriter writer(ReadJournalSettings(DataDir(), Ini()));
    window_->FollowWriter(writer);
    writer.Attach(session_);
    QObject here;
    QString endedInFile; // read when the writer said so, on this thread
    int said = 0;
    QObject::connect(&writer, &JournalWriter::EndWritten, &here, [&](const QUuid& scan) {
        ++said;
        WithJournal([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT ended_by FROM scans WHERE id = ?"));
            q.addBindValue(IdText(scan));
            if (q.exec() && q.next())
                endedInFile = q.value(0).toString();
        });
    });
    ScanDescription d = Started();
    d.Passport.Id = QStringLiteral("после");
    session_.Begin(d);
    ScanReading r;
    r.ElapsedMs = 1000;
    session_.Announce(r);
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    session_.Finish(ScanEnd::TimeLimit, 1200);
    EXPECT_FALSE(window_->Loading()) << "not reloaded at the session's end";
    ASSERT_TRUE(QTest::qWaitFor([&] { return said > 0 && loaded.count() > 0; }, 20000));
    EXPECT_EQ(said, 1);
    EXPECT_EQ(endedInFile, QStringLiteral("TimeLimit"));
    const int row = int(Column(JournalModel::Sample).indexOf(QStringLiteral("после")));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(window_->Model().index(row, JournalModel::Ended).data().toString().isEmpty())
        << "the end is shown without F5";
    EXPECT_TRUE(writer.Close());
}

} // namespace
