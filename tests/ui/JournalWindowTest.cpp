// The journal window over a real SQLite journal: filters, sorting, export, opening a report
// and the compare drawn in the chart window.
#include "ui/JournalWindow.h"
#include "common/JournalRows.h"
#include "common/PdfText.h"
#include "common/PostgresServer.h"
#include "common/ProcLocks.h"
#include "common/SilentServer.h"
#include "common/SqlWarnings.h"
#include "common/Waits.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalManifests.h"
#include "journal/JournalSync.h"
#include "journal/JournalWriter.h"
#include "platform/DurableFile.h"
#include "platform/WrittenFiles.h"
#include "scan/LangeTime.h"
#include "scan/SamplePassport.h"
#include "scan/ScanFolder.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "settings/JournalWindowSettings.h"
#include "ui/ChartWindow.h"
#include "ui/ScanChart.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Gives a session the least it needs to begin, a start time of now. Tests that look the scan up
// again by sample set Passport.Id on the result first, as RunScan does.
ScanDescription Started()
{
    ScanDescription d;
    d.Start = QDateTime::currentDateTime();
    return d;
}

// Gives a test a real journal of three scans in a temporary folder, the chart window and the
// journal window, already loaded once. The three rows differ on purpose: one complete with a
// report on disk, one whose report path leads nowhere, one with no end, no Lange time and no
// report. Tests name rows by position, newest first, so row 0 is ЯБ-2, row 1 is 007 and row 2 is
// 123/45. Changing a start time here moves those positions.
class JournalWindowTest : public ::testing::Test
{
protected:
    // The order matters: the rows go into the journal before the window is built, so its first
    // load finds them, and the URL opener is set before any test can click. A fatal failure in
    // here, the one inside Show included, keeps the test body from running.
    void SetUp() override
    {
        // The stations' zone, which the times are shown in.
        qputenv("TZ", "Europe/Moscow");
        ASSERT_TRUE(dir_.isValid());
        report_ = dir_.filePath(QStringLiteral("2026-12-20 09-00/Отчёт 09-00-00.pdf"));
        QDir().mkpath(QFileInfo(report_).absolutePath());
        QFile pdf(report_);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        // A header line is content enough, because the opener set below records the URL instead of
        // starting a viewer.
        pdf.write("%PDF-1.4\n");
        pdf.close();
        WithJournal([&](QSqlDatabase& db) {
            // Odd milliseconds are stored so that rounding shows. 750007 ms is 12 min 30 s with 7
            // ms left over, which the Lange column drops, and 746512 ms is expected as 7465 tenths
            // of a second.
            first_ = InsertScan(db,
                { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "sample_id", "123/45" },
                    { "operator", "Иванов" }, { "note", "утро" }, { "norm_min", 10 },
                    { "temperature", 20.5 }, { "laboratory", "ОТК" }, { "method", "ГОСТ 2" },
                    { "lange_ms", 750007 }, { "lange_interpolated_ms", 746512 },
                    { "verdict", "complies" }, { "ended_by", "Lange" }, { "elapsed_ms", 750100 },
                    { "report_file", report_ },
                    { "scan_folder", QFileInfo(report_).absolutePath() } });
            // Six hues from 340 in steps of 8, so the fourth passes 360 and is stored as 4. The
            // compare test relies on this crossing.
            InsertReadings(db, first_, 6, 340, 8);
            // This report path names a folder that is not created, which gives the case of a
            // report recorded but gone. The elapsed 600900 ms is worded as 10 minutes in the end's
            // text.
            second_ = InsertScan(db,
                { { "started_at", "2026-12-21T10:15:00.000+03:00" }, { "sample_id", "007" },
                    { "operator", "Петрова" }, { "verdict", "fails" }, { "ended_by", "TimeLimit" },
                    { "elapsed_ms", 600900 },
                    { "report_file", dir_.filePath(QStringLiteral("нет/отчёта.pdf")) } });
            // Nine hues from 300 to 340 stay below 360, and the count differs from the first
            // scan's six, so the two curves cannot be mistaken for each other.
            InsertReadings(db, second_, 9, 300, 5);
            // The operator is written in lower case here and with a capital in the first scan, so
            // the search must ignore case in Cyrillic to find both. With no ended_by the row
            // counts as unfinished.
            third_ = InsertScan(db,
                { { "started_at", "2026-12-22T11:30:00.000+03:00" }, { "sample_id", "ЯБ-2" },
                    { "operator", "иванов" }, { "verdict", "no_norm" } });
        });
        // The chart window comes first because the journal window is given a plain pointer to it.
        chart_ = std::make_unique<ChartWindow>(session_, Ini(), nullptr);
        window_ = std::make_unique<JournalWindow>(session_, DataDir(), Ini(), chart_.get());
        // Nothing is opened on the desktop. The URL is kept for the test to compare, and true
        // tells the window that the opening succeeded.
        window_->SetUrlOpener([this](const QUrl& url) {
            opened_ << url;
            return true;
        });
        Show();
    }

    QString DataDir() const { return dir_.path() + u'/'; }
    QString Ini() const { return dir_.filePath(QStringLiteral("photocolorimeter.ini")); }

    // Opens the station's file on a connection of its own, hands it to the body and takes the
    // connection out of Qt's list again. The inner braces destroy the handle before
    // removeDatabase, which otherwise warns that the connection is still in use. For the same
    // reason the body must not keep a query or a copy of the handle. An ASSERT inside the body
    // leaves the body alone, not the test.
    void WithJournal(const std::function<void(QSqlDatabase&)>& body)
    {
        // Connection names are shared by the whole process and adding one twice replaces the
        // first, so a fresh UUID keeps this connection apart from those of the window and the
        // writer.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = OpenStationJournal(StationJournalFile(dir_.path() + u'/'), name);
            body(db);
        }
        QSqlDatabase::removeDatabase(name);
    }

    void Show()
    {
        // The spy has to exist before the window is shown, since showing it is what starts the
        // first load.
        QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
        window_->show();
        ASSERT_TRUE(loaded.wait(20000));
    }

    // Reads the displayed text from the model the table shows, top to bottom, so the result
    // reflects the current filter and sorting. It works for hidden columns as well, because the
    // view is not asked.
    QStringList Column(int column) const
    {
        QStringList texts;
        const auto& model = window_->Model();
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, column).data().toString();
        return texts;
    }

    // photocolorimeter.ini names the server; the window has read it from there.
    void ReadFromServer(const PostgresServer& server)
    {
        // Opening for writing empties the file, so anything else kept in it, such as a saved table
        // layout, is gone afterwards.
        QFile ini(Ini());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Journal]\nDatabase=postgresql:%1\n")
                      .arg(server.ConnectionString())
                      .toUtf8());
        ini.close();
        QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
        window_->Reload();
        ASSERT_TRUE(loaded.wait(30000));
        // Loaded also comes when the server fails and the station's own journal is shown instead,
        // so the source is checked separately. Callers wrap this helper in
        // ASSERT_NO_FATAL_FAILURE, as a failed ASSERT returns from the helper and not from the
        // test.
        ASSERT_TRUE(window_->FromServer());
    }

    // Rows are positions in the order shown at the moment of the call, so filter and sort first.
    // The list must not be empty, because its first row is read to become the current one.
    void SelectRows(std::initializer_list<int> rows)
    {
        window_->Table->clearSelection();
        for (int row : rows)
            window_->Table->selectionModel()->select(window_->Model().index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The report and folder actions need a current row besides the selection. NoUpdate moves
        // it without touching the rows just selected.
        window_->Table->selectionModel()->setCurrentIndex(
            window_->Model().index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    }

    // Members are destroyed in reverse order, so the folder goes last, after the windows that read
    // files in it. The session and the chart window likewise outlive the journal window, which
    // refers to both.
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
    // The range starts at the oldest scan's day, so no row is filtered out before the operator
    // touches the dates.
    EXPECT_EQ(window_->From->date(), QDate(2026, 12, 20)) << "the range spans the journal";

    // Capitals are typed on purpose: the match takes in both Иванов and иванов and leaves out
    // Петрова.
    window_->Search->setText(QStringLiteral("ИВАНОВ"));
    EXPECT_EQ(Column(C::Sample), (QStringList { "ЯБ-2", "123/45" }));
    EXPECT_TRUE(window_->Status->text().startsWith(QStringLiteral("Показано 2 из 3.")))
        << window_->Status->text().toStdString();
    // Filters add up. The search still holds two rows, and of these only 123/45 complies, since
    // ЯБ-2 has no norm to be judged by.
    window_->VerdictFilter->setCurrentIndex(
        window_->VerdictFilter->findData(QStringLiteral("complies")));
    EXPECT_EQ(Column(C::Sample), QStringList { "123/45" });
    // Both earlier filters are lifted first, because 007 belongs to Петрова and fails, so either
    // of them would hide it from the date check.
    window_->Search->clear();
    window_->VerdictFilter->setCurrentIndex(0);
    // The same day at both ends still shows that day's scan, taken at 10:15, so the range includes
    // its last day whole.
    window_->From->setDate(QDate(2026, 12, 21));
    window_->To->setDate(QDate(2026, 12, 21));
    EXPECT_EQ(Column(C::Sample), QStringList { "007" });
}

TEST_F(JournalWindowTest, NoHeaderOrCellIsCutAtTheDefaultSize)
{
    QHeaderView* header = window_->Table->horizontalHeader();
    // A header's text needs its margin on both sides, so the style's value counts twice in the
    // least width allowed below.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    int shown = 0, total = 0;
    for (int c = 0; c < JournalModel::ColumnCount; ++c) {
        const QString text = JournalModel::Header(c);
        // Checked before the hidden columns are skipped, so the tooltip holds for a column that is
        // still to be switched on too.
        EXPECT_EQ(window_->Model().headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), text);
        if (window_->Table->isColumnHidden(c))
            continue;
        ++shown;
        total += header->sectionSize(c);
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(text) + margins)
            << text.toStdString();
        // the verdict's and the end's words whole; a long note has its tooltip
        for (int row = 0; c != JournalModel::Note && row < window_->Model().rowCount(); ++row)
            EXPECT_GE(header->sectionSize(c),
                window_->Table->fontMetrics().horizontalAdvance(
                    window_->Model().index(row, c).data().toString()))
                << text.toStdString() << " row " << row;
    }
    EXPECT_EQ(shown, 12) << "the tube's, the station's and the optional columns hidden";
    // The window opens wide enough for the visible columns unless the screen is narrower, in which
    // case the screen's width is enough to pass.
    const int room = window_->screen()->availableGeometry().width();
    EXPECT_GE(window_->width(), std::min(total, room));
}

TEST_F(JournalWindowTest, TheHeadersMenuAddsAndRemovesAnOptionalColumn)
{
    using C = JournalModel;
    QHeaderView* header = window_->Table->horizontalHeader();
    QStringList offered;
    QString pick;
    // Stands in for running the menu, which would block the test. It notes the entries with a plus
    // for those ticked and then triggers the wanted one. The tick is read before the trigger, so a
    // column being switched on is still listed without its plus in that same menu.
    window_->SetMenuRunner([&](QMenu& menu, QPoint) {
        offered.clear();
        for (QAction* action : menu.actions()) {
            offered << action->text() + (action->isChecked() ? QStringLiteral("+") : QString());
            if (action->text() == pick)
                action->trigger();
        }
    });
    // Sends the context menu event straight to the header's viewport, 5 pixels into the Sample
    // section. sendEvent returns after the handler has run, so the offered list is filled and the
    // column switched by the next line. The wish must be stored in pick before the event goes out.
    const auto rightClick = [&](const QString& text) {
        pick = text;
        const QPoint at(header->sectionViewportPosition(C::Sample) + 5, header->height() / 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(header->viewport(), &event);
    };
    rightClick(QStringLiteral("Метод"));
    EXPECT_EQ(offered,
        (QStringList { "Станция", "Температура, °C", "Лаборатория", "Метод", "Результат, мин",
            "Сорт", "Окисляемость, мин", "Целостность" }));
    ASSERT_FALSE(window_->Table->isColumnHidden(C::Method));
    EXPECT_GE(header->sectionSize(C::Method),
        header->fontMetrics().horizontalAdvance(QStringLiteral("ГОСТ 2")))
        << "fitted as it comes";
    EXPECT_EQ(Column(C::Method), (QStringList { "", "", "ГОСТ 2" }));

    rightClick(QStringLiteral("Результат, мин"));
    EXPECT_TRUE(offered.contains(QStringLiteral("Метод+")));
    // The interpolated time in minutes with two decimals: 746512 / 60000 is 12.4418, shown as
    // 12.44 with the system's own decimal sign. The first scan is the oldest and so the last row.
    EXPECT_EQ(Column(C::Result).last(), QLocale::system().toString(746512 / 60000.0, 'f', 2));
    rightClick(QStringLiteral("Метод"));
    EXPECT_TRUE(window_->Table->isColumnHidden(C::Method));
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Result));
    // the station follows the server only until a choice is made
    window_->ShowColumn(C::Station, true);
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Station));
    // ShowColumn ignores a request for a column that the header's menu does not offer, so the date
    // cannot be lost.
    window_->ShowColumn(C::Date, false);
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Date)) << "not an optional column";
}

TEST_F(JournalWindowTest, WidthsOrderAndColumnsAreKeptAcrossACloseAndReopen)
{
    using C = JournalModel;
    QHeaderView* header = window_->Table->horizontalHeader();
    // Moving Operator to the front pushes Date to the second place, which the reopened window is
    // checked for as well.
    header->moveSection(header->visualIndex(C::Operator), 0);
    header->resizeSection(C::Sample, 173);
    window_->ShowColumn(C::Temperature, true);
    window_->ShowColumn(C::Laboratory, true);
    // The width is set while the column is visible and the column is hidden afterwards, so the
    // saved layout must carry widths of hidden columns.
    header->resizeSection(C::Laboratory, 97);
    window_->ShowColumn(C::Laboratory, false);
    // Noted before the close: this width came from fitting the column to its text, not from a
    // drag, and it has to come back the same.
    const int fitted = header->sectionSize(C::Temperature);
    window_->close();

    // Read while the old window still exists, so the layout is known to be written by close and
    // not by the destructor. Columns are stored under names in their visual order, which puts
    // operator first, and Shown lists the optional columns left on, so laboratory is absent.
    const JournalTableLayout saved = ReadJournalTableLayout(Ini());
    ASSERT_EQ(saved.Columns.size(), size_t(C::ColumnCount));
    EXPECT_EQ(saved.Columns[0].Name, QStringLiteral("operator"));
    EXPECT_EQ(saved.Shown, QStringList { "temperature" });

    // Destroyed before the new window is built. Assigning over it would construct the second
    // window while the first was still alive.
    window_.reset();
    window_ = std::make_unique<JournalWindow>(session_, DataDir(), Ini(), chart_.get());
    Show();
    // The old pointer went with the old window's table, so the header has to be fetched again.
    header = window_->Table->horizontalHeader();
    EXPECT_EQ(header->logicalIndex(0), C::Operator);
    EXPECT_EQ(header->logicalIndex(1), C::Date);
    EXPECT_EQ(header->sectionSize(C::Sample), 173);
    EXPECT_EQ(header->sectionSize(C::Temperature), fitted);
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Temperature));
    EXPECT_EQ(Column(C::Temperature).last(), TemperatureText(205, QLocale::system()));
    EXPECT_TRUE(window_->Table->isColumnHidden(C::Laboratory));
    window_->ShowColumn(C::Laboratory, true);
    EXPECT_EQ(header->sectionSize(C::Laboratory), 97) << "a hidden column's width is kept too";
}

TEST_F(JournalWindowTest, AJournalThatIsNoDatabaseIsSaidInRussianWithItsCause)
{
    // The window goes first so that nothing of it holds the journal while its files are deleted
    // and replaced.
    window_.reset();
    // The whole folder is emptied, not just the main file, because SQLite keeps companion files
    // beside a WAL journal and they must not meet the garbage that follows.
    const QString file = StationJournalFile(DataDir());
    for (const QString& part : QDir(QFileInfo(file).path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(QFileInfo(file).dir().filePath(part)));
    QFile garbage(file);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The bytes lack the header every SQLite file begins with, so the library reports that the
    // file is not a database rather than an empty or missing journal.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    window_ = std::make_unique<JournalWindow>(session_, DataDir(), Ini(), chart_.get());
    Show();
    const QString said = window_->Status->text();
    EXPECT_EQ(window_->Model().rowCount(), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("не является базой данных"))) << said.toStdString();
    // The cause is set into a sentence that ends with its own full stop, so a stop left on the
    // cause would show as two in a row.
    EXPECT_FALSE(said.contains(QStringLiteral(".."))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(u'.')) << said.toStdString();
    // Latin letters only in the file's name, the database's name and the library's own words
    // after the cause
    QString words = said;
    // Takes out what may be Latin: quoted names, anything in round brackets and the word SQLite.
    // What is left is the program's own wording.
    words.remove(QRegularExpression(QStringLiteral("«[^»]*»|\\([^)]*\\)|SQLite")));
    EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        << said.toStdString() << "\n"
        << words.toStdString();
}

TEST_F(JournalWindowTest, AHeaderClickSortsAndTheExportWritesTheRowsShownInTheirOrder)
{
    using C = JournalModel;
    QHeaderView* header = window_->Table->horizontalHeader();
    const auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    // The first click on a column sorts upwards and the second downwards. The click lands 5 pixels
    // inside the section's left edge, on the heading itself.
    click(C::Sample);
    const QStringList up = Column(C::Sample);
    click(C::Sample);
    const QStringList down = Column(C::Sample);
    EXPECT_EQ(up, (QStringList { "007", "123/45", "ЯБ-2" }));
    EXPECT_EQ(down, (QStringList { "ЯБ-2", "123/45", "007" }));
    // 007 has no Lange time either, so the top place is a tie. The order before this click and the
    // newest-first order both put ЯБ-2 ahead of it.
    click(C::Lange);
    EXPECT_EQ(Column(C::Sample).first(), QStringLiteral("ЯБ-2")) << "no Lange time is the least";

    // Coming back from another column, the click sorts upwards again, so 007 precedes 123/45 in
    // the export. The dates then drop ЯБ-2 of the 22nd.
    click(C::Sample);
    window_->From->setDate(QDate(2026, 12, 20));
    window_->To->setDate(QDate(2026, 12, 21));
    const QString path = dir_.filePath(QStringLiteral("выгрузка.csv"));
    // Stands in for the dialog's own loop: it picks the file and reports acceptance, so the click
    // on the export button returns with the file written.
    window_->SetDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
    window_->ExportButton->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting at the line ends leaves an empty fourth piece after the last row, which shows that
    // the last row is closed by a line end too.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << "a header, two rows and the last line's end";
    EXPECT_EQ(lines[0] + QStringLiteral("\r\n"), JournalCsvHeader());
    EXPECT_TRUE(lines[1].startsWith(second_ + u',')) << "by sample: 007 first";
    EXPECT_TRUE(lines[2].startsWith(first_ + u',')) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",Иванов,")));
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("выгрузка.csv")));
}

// The operator picks the kind in the dialog's file type box: the name follows it, and a name
// typed without an extension gets the kind's own.
// "Валидация...": the rows shown (or those selected) with both end points into the agreement
// report and its CSV; rows without the eye's point give none, said on the status line.
TEST_F(JournalWindowTest, ValidationReportsTheRowsShownOrSelectedWithBothEndPoints)
{
    // Two scans get both end points, one with the instrument 10 s later than the eye and one 5 s
    // earlier. The fixture's three have no eye's point, so five rows are shown and two pairs are
    // counted.
    WithJournal([&](QSqlDatabase& db) {
        for (const auto& [sample, instrument, eye] :
            { std::tuple { "В-1", 310000, 300000 }, std::tuple { "В-2", 420000, 425000 } })
            InsertScan(db,
                { { "started_at", "2026-12-23T09:00:00.000+03:00" }, { "sample_id", sample },
                    { "lange_interpolated_ms", instrument }, { "visual_match_ms", eye } });
    });
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    window_->Reload();
    ASSERT_TRUE(loaded.wait(20000));
    const QString path = dir_.filePath(QStringLiteral("согласие.pdf"));
    window_->SetDialogRunner([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(window_->ValidationButton->isEnabled());
    window_->ValidationButton->click();
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("пар: 2")))
        << window_->Status->text().toStdString();
    EXPECT_TRUE(PdfText(path).contains(QStringLiteral("показанные строки журнала (5)")));
    QFile csv(dir_.filePath(QStringLiteral("согласие.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // One line for the header and one for each pair. The CSV takes the report's name with its own
    // extension, though the dialog was given just the PDF.
    EXPECT_EQ(csv.readAll().count('\n'), 3);

    // A row without the eye's end point selected alone.
    const int row = int(Column(JournalModel::Sample).indexOf(QStringLiteral("007")));
    // A selection takes the place of the shown rows. With 007 alone there is no pair left, so
    // Validate returns false and the status speaks of the selected rows, not the shown ones.
    window_->Table->selectRow(row);
    EXPECT_FALSE(window_->Validate(path));
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("Среди выбранных строк нет")))
        << window_->Status->text().toStdString();
}

TEST_F(JournalWindowTest, TheExportOffersThreeKindsAndWritesTheOneChosen)
{
    const struct
    {
        // The position in the dialog's list of kinds, which is also the number of presses of the
        // Down key that reach it from the first: choice 2 presses twice.
        int choice;
        const char* suffix;
        // How the written file must begin. Two kinds share the csv extension, so their heading
        // lines are what tells them apart. A workbook is a ZIP archive, so its opening bytes are
        // enough.
        QByteArray starts;
    } cases[] = {
        { 1, "xlsx", QByteArray("PK\x03\x04", 4) },
        { 2, "csv", JournalSheetCsvHeader().toUtf8() },
        { 0, "csv", JournalCsvHeader().toUtf8() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // The name carries no extension and differs per case, so a file found later can come only
        // from this round and its extension only from the chosen kind.
        const QString base = dir_.filePath(QStringLiteral("выгрузка %1").arg(c.choice));
        window_->SetDialogRunner([&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            EXPECT_NE(files, nullptr);
            if (!files)
                return int(QDialog::Rejected);
            EXPECT_EQ(files->nameFilters(),
                (QStringList { "CSV (*.csv)", "Книга Excel (*.xlsx)", "CSV для таблиц (*.csv)" }));
            dialog.show();
            // This is the object name of the type box in Qt's own file dialog. A native dialog has
            // no such child, so the test depends on the window using Qt's.
            auto* kinds = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            EXPECT_NE(kinds, nullptr);
            if (!kinds)
                return int(QDialog::Rejected);
            for (int i = 0; i < c.choice; ++i)
                QTest::keyClick(kinds, Qt::Key_Down);
            EXPECT_EQ(files->selectedNameFilter(), files->nameFilters().value(c.choice));
            // Checked before a name is typed: the name the dialog proposes has changed its
            // extension along with the kind.
            EXPECT_TRUE(files->selectedFiles().value(0).endsWith(u'.' + QLatin1String(c.suffix)))
                << files->selectedFiles().value(0).toStdString();
            files->selectFile(base);
            return int(QDialog::Accepted);
        });
        window_->ExportClick();
        const QString path = base + u'.' + QLatin1String(c.suffix);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << window_->Status->text().toStdString();
        EXPECT_TRUE(file.readAll().startsWith(c.starts));
        EXPECT_TRUE(window_->Status->text().contains(QFileInfo(path).fileName()))
            << window_->Status->text().toStdString();
    }
}

TEST_F(JournalWindowTest, EnterOpensTheReportAndAMissingOneIsSaid)
{
    window_->Table->setFocus();
    SelectRows({ 2 });
    QTest::keyClick(window_->Table, Qt::Key_Return);
    // Row 2 is 123/45, the one scan whose report exists on disk.
    EXPECT_EQ(opened_, QList<QUrl> { QUrl::fromLocalFile(report_) });
    window_->FolderButton->click();
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(opened_[1], QUrl::fromLocalFile(QFileInfo(report_).absolutePath()));

    // Row 1 is 007, whose journal row names a report file that does not exist.
    SelectRows({ 1 });
    const QRect cell = window_->Table->visualRect(window_->Model().index(1, 0));
    // a view takes a double click only after the press that began it
    QTest::mouseClick(window_->Table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(window_->Table->viewport(), Qt::LeftButton, {}, cell.center());
    // Still the two URLs from before, so a missing report is found out before the opener is
    // called.
    EXPECT_EQ(opened_.size(), 2);
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("Отчёт не найден")))
        << window_->Status->text().toStdString();
    // Row 0 has no report path at all, which gets a different message from a path whose file is
    // gone.
    SelectRows({ 0 });
    window_->ReportButton->click();
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("нет отчёта")));
    EXPECT_EQ(opened_.size(), 2);
}

TEST_F(JournalWindowTest, CompareDrawsTheCurvesNamedAndTheNextScanEndsIt)
{
    SelectRows({ 1, 2 });
    ASSERT_TRUE(window_->CompareButton->isEnabled());
    // The spy is made before the click and serves the second compare further down too: each wait
    // needs a new signal, not one already counted.
    QSignalSpy compared(window_.get(), &JournalWindow::Compared);
    window_->CompareButton->click();
    // read off the window's thread: said meanwhile, the button off until the curves are in
    EXPECT_TRUE(window_->ComparingRead());
    EXPECT_FALSE(window_->CompareButton->isEnabled());
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("читаются")))
        << window_->Status->text().toStdString();
    ASSERT_TRUE(compared.wait(20000));
    EXPECT_TRUE(window_->CompareButton->isEnabled());
    EXPECT_FALSE(window_->Status->text().contains(QStringLiteral("читаются")));
    ScanChart& chart = chart_->Chart();
    ASSERT_TRUE(chart_->Comparing());
    EXPECT_TRUE(chart_->isVisible());
    ASSERT_EQ(chart.ComparedSeries().size(), 2u);
    // Curves follow the order of the rows in the table, so the newer scan is first, and the name
    // joins start time and sample.
    EXPECT_EQ(chart.ComparedSeries()[0]->name(), QStringLiteral("21.12.2026 10:15 — 007"));
    EXPECT_EQ(chart.ComparedSeries()[1]->name(), QStringLiteral("20.12.2026 09:00 — 123/45"));
    // The stored 340, 348 and 356 become -20, -12 and -4, so that 4, 12 and 20 continue them
    // upwards instead of the line falling by 352.
    const QList<QPointF> curve = chart.ComparedSeries()[1]->points();
    ASSERT_EQ(curve.size(), 6);
    // 340, 348, 356, 4, 12, 20 degrees: one rising line across 360
    EXPECT_DOUBLE_EQ(curve[0].y(), -20);
    EXPECT_DOUBLE_EQ(curve[3].y(), 4);
    EXPECT_DOUBLE_EQ(curve[5].x(), ChartMinutes(50007));
    EXPECT_EQ(chart.ComparedSeries()[0]->points().size(), 9);
    // While comparing, the running scan's own line holds no points and is hidden, which also keeps
    // its name out of the legend.
    EXPECT_TRUE(chart.HueLine().Points().isEmpty());
    EXPECT_FALSE(chart.HueLine().Series().front()->isVisible()) << "not in the legend";
    EXPECT_TRUE(chart_->CloseCompareLink->isVisible());
    EXPECT_TRUE(chart_->Info->text().contains(QStringLiteral("2")));

    // The operator closes it: the session's scan again.
    ScanReading reading;
    reading.ElapsedMs = 400;
    reading.Hue360 = 300;
    // Beginning a scan ends the compare by itself, without the link being used, since the chart is
    // then needed for the new readings.
    session_.Begin(Started());
    EXPECT_FALSE(chart_->Comparing()) << "a scan's start ends the compare";
    EXPECT_TRUE(chart.ComparedSeries().empty());
    EXPECT_TRUE(chart.HueLine().Series().front()->isVisible());
    session_.Announce(reading);
    EXPECT_EQ(chart.HueLine().Points().size(), 1);

    // The scan begun above is still running, so this compare is opened over live readings.
    window_->CompareButton->click();
    ASSERT_TRUE(compared.wait(20000));
    ASSERT_TRUE(chart_->Comparing());
    session_.Announce(reading);
    EXPECT_EQ(chart.ComparedSeries().size(), 2u) << "a reading leaves the compare alone";
    chart_->EndCompare();
    EXPECT_FALSE(chart_->CloseCompareLink->isVisible());
    // The first reading came before this compare and the second during it. Both are drawn, so
    // readings are kept while the compare is on and not dropped.
    EXPECT_EQ(chart.HueLine().Points().size(), 2) << "the scan's readings drawn again";
}

TEST_F(JournalWindowTest, TheTubesOfAScanAreRowsOfTheirOwnAndCompareTogether)
{
    using C = JournalModel;
    QString second;
    WithJournal([&](QSqlDatabase& db) {
        // A further tube is a scan row of its own that points to the first tube's id through
        // tube_of. It has the same start time, so its place after 123/45 rests on the tube's
        // number.
        second = InsertScan(db,
            { { "started_at", "2026-12-20T09:00:00.000+03:00" }, { "sample_id", "123/46" },
                { "tube", 2 }, { "tube_of", first_ }, { "verdict", "fails" },
                { "ended_by", "Lange" } });
        InsertReadings(db, second, 4, 10, 3);
    });
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    window_->Reload();
    ASSERT_TRUE(loaded.wait(20000));
    // The tube column was hidden while every scan had one tube and appears by itself with the
    // first scan of several.
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Tube));
    EXPECT_EQ(window_->Model().headerData(C::Tube, Qt::Horizontal, Qt::DisplayRole).toString(),
        QStringLiteral("Проба №"));
    // a scan's tubes stay together, in their order
    EXPECT_EQ(Column(C::Sample), (QStringList { "ЯБ-2", "007", "123/45", "123/46" }));
    EXPECT_EQ(Column(C::Tube), (QStringList { "1", "1", "1", "2" }));

    SelectRows({ 2, 3 });
    QSignalSpy compared(window_.get(), &JournalWindow::Compared);
    window_->CompareButton->click();
    ASSERT_TRUE(compared.wait(20000));
    ScanChart& chart = chart_->Chart();
    ASSERT_TRUE(chart_->Comparing());
    ASSERT_EQ(chart.ComparedSeries().size(), 2u);
    EXPECT_EQ(chart.ComparedSeries()[0]->name(), QStringLiteral("20.12.2026 09:00 — 123/45"));
    // The tube is named in the legend from the second on; the first keeps the plain name that a
    // scan of one tube would have.
    EXPECT_EQ(
        chart.ComparedSeries()[1]->name(), QStringLiteral("20.12.2026 09:00 — 123/46 — проба 2"));
    EXPECT_EQ(chart.ComparedSeries()[0]->points().size(), 6);
    ASSERT_EQ(chart.ComparedSeries()[1]->points().size(), 4);
    // The hues are 10, 13, 16 and 19, so the second point is 13. This shows that the curve comes
    // from the tube's own readings, not from the first tube's.
    EXPECT_DOUBLE_EQ(chart.ComparedSeries()[1]->points()[1].y(), 13);
}

// A scan of four tubes in two samples of two parallels: each tube's row shows its sample's
// result from the results table (tube 1's id and the sample), the grade and the method; the
// method's and the grade's filters narrow the rows, and the compare still takes single tubes.
TEST_F(JournalWindowTest, EachTubeShowsItsSamplesResultAndTheRowsFilterByMethodAndGrade)
{
    using C = JournalModel;
    const QString gost = QStringLiteral("ГОСТ Р 55878-2013");
    QString tube1, tube4;
    WithJournal([&](QSqlDatabase& db) {
        // Tube 1's row stands for the whole scan: the other tubes name its id in tube_of, and the
        // results are filed under the same id.
        tube1 = InsertScan(db,
            { { "started_at", "2026-12-24T09:00:00.000+03:00" }, { "sample_id", "С-1" },
                { "method", gost }, { "grade", "Экстра" }, { "parallels", 2 } });
        InsertReadings(db, tube1, 5, 340, 8);
        // Two parallels make a sample, so tubes 1 and 2 are С-1 and tubes 3 and 4 are С-2. Tubes 2
        // and 3 are given no readings, and tube 4's three differ in number from tube 1's five.
        for (int tube = 2; tube <= 4; ++tube) {
            const QString id = InsertScan(db,
                { { "started_at", "2026-12-24T09:00:00.000+03:00" },
                    { "sample_id", tube <= 2 ? "С-1" : "С-2" }, { "tube", tube },
                    { "tube_of", tube1 }, { "method", gost }, { "grade", "Экстра" },
                    { "parallels", 2 } });
            if (tube == 4)
                tube4 = id;
        }
        InsertReadings(db, tube4, 3, 10, 3);
        // Same method, another grade and no row in the results table. It checks the empty result
        // cell and gives the grade filter something to remove. Starting an hour later, it stands
        // first in the list.
        InsertScan(db,
            { { "started_at", "2026-12-24T10:00:00.000+03:00" }, { "sample_id", "М-9" },
                { "method", gost }, { "grade", "первый" } });
        QSqlQuery create(db);
        ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS results (scan_id TEXT, "
                                               "sample INTEGER, result_min REAL, verdict TEXT)")));
        // the journal may hold it in capitals: the key is matched case aside
        InsertRow(db, QStringLiteral("results"),
            { { "scan_id", tube1.toUpper() }, { "sample", 1 }, { "result_min", 21 },
                { "verdict", "соответствует сорту «Экстра»" } });
        InsertRow(db, QStringLiteral("results"),
            { { "scan_id", tube1 }, { "sample", 2 }, { "result_min", 12.5 },
                { "verdict", "не соответствует сорту «Экстра»" } });
    });
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    window_->Reload();
    ASSERT_TRUE(loaded.wait(20000));
    for (int column : { C::Method, C::Grade, C::SampleResult })
        EXPECT_FALSE(window_->Table->isColumnHidden(column)) << C::Header(column).toStdString();
    EXPECT_EQ(Column(C::Sample).mid(0, 5), (QStringList { "М-9", "С-1", "С-1", "С-2", "С-2" }));
    // The expected text takes the system locale's decimal sign, and the shortest form adds no
    // trailing zeros, which is why the other sample reads 21 and not 21.0.
    const QString twelve = QLocale::system().toString(12.5, 'g', QLocale::FloatingPointShortest);
    EXPECT_EQ(Column(C::SampleResult).mid(0, 5), (QStringList { "", "21", "21", twelve, twelve }));
    EXPECT_EQ(Column(C::Grade).mid(0, 5),
        (QStringList { "первый", "Экстра", "Экстра", "Экстра", "Экстра" }));
    // Row 3 is tube 3, the first of sample 2, so the tooltip must carry that sample's verdict,
    // found through tube 1's id.
    EXPECT_EQ(window_->Model().index(3, C::SampleResult).data(Qt::ToolTipRole).toString(),
        QStringLiteral("не соответствует сорту «Экстра»"));

    ASSERT_FALSE(window_->MethodFilter->isHidden());
    // Position 0 is the entry that filters nothing, as with the verdicts. After it come the
    // methods, and ГОСТ 2 sorts before ГОСТ Р because a digit precedes a letter.
    EXPECT_EQ(window_->MethodFilter->findText(QStringLiteral("ГОСТ 2")), 1) << "sorted";
    window_->MethodFilter->setCurrentIndex(window_->MethodFilter->findText(gost));
    EXPECT_EQ(window_->Model().ShownCount(), 5);
    // MatchFixedString ignores case, so the grade is found by a lower-case spelling. Of the five
    // rows with this method it leaves the four tubes and drops М-9.
    window_->GradeFilter->setCurrentIndex(
        window_->GradeFilter->findText(QStringLiteral("экстра"), Qt::MatchFixedString));
    EXPECT_EQ(Column(C::Sample), (QStringList { "С-1", "С-1", "С-2", "С-2" }));
    // a reload keeps the choice
    window_->Reload();
    ASSERT_TRUE(loaded.wait(20000));
    EXPECT_EQ(window_->Model().ShownCount(), 4);

    // the workbook's results sheet holds the listed scan's two samples
    const QString book = dir_.filePath(QStringLiteral("пробы.xlsx"));
    // Exported with both filters still on, so the workbook is expected to hold the results of the
    // listed scan alone.
    ASSERT_TRUE(window_->Export(book, JournalArguments::Format::Xlsx))
        << window_->Status->text().toStdString();
    QProcess python;
    // The workbook is read back by a separate Python script, so a mistake in the program's own
    // writing of the format is not hidden by its own reading.
    python.start(QStringLiteral(PYTHON), { QStringLiteral(READ_WORKBOOK), book });
    ASSERT_TRUE(python.waitForFinished(30000));
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QJsonArray results = read[QStringLiteral("rows")][QStringLiteral("Результаты")].toArray();
    ASSERT_EQ(results.size(), 3) << "a header and the two samples";
    EXPECT_TRUE(QJsonDocument(results[1].toArray()).toJson().contains("21"));

    // With the filters on, row 0 is tube 1 and row 3 is tube 4, the two tubes that have readings.
    SelectRows({ 0, 3 });
    QSignalSpy compared(window_.get(), &JournalWindow::Compared);
    window_->CompareButton->click();
    ASSERT_TRUE(compared.wait(20000));
    ASSERT_TRUE(chart_->Comparing());
    ASSERT_EQ(chart_->Chart().ComparedSeries().size(), 2u);
    EXPECT_EQ(chart_->Chart().ComparedSeries()[0]->points().size(), 5);
    EXPECT_EQ(chart_->Chart().ComparedSeries()[1]->points().size(), 3) << "tube 4 alone";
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
    // A host that begins with a slash means a folder of Unix sockets to the PostgreSQL library.
    // This one is empty, so connecting fails at once instead of waiting for a timeout.
    ini.write(QStringLiteral("[Journal]\nDatabase=postgresql:host=%1 port=5 dbname=lange\n")
                  .arg(empty.path())
                  .toUtf8());
    ini.close();
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    // No writer is followed here, so the session's end alone triggers the reload. The ini was
    // changed after the window was built, so the reload also has to read the settings anew.
    session_.Begin(Started());
    session_.Finish(ScanEnd::Stopped, 1000);
    ASSERT_TRUE(loaded.wait(20000));
    // The row added behind the window's back comes first as the newest, which shows that the
    // station's file was read again after the server failed.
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
    // Reload returns with the reading still under way. The message must already be there, or the
    // operator would see an old list without a word for as long as the server is silent.
    EXPECT_TRUE(window_->Status->text().startsWith(QStringLiteral("Журнал читается")));
    ASSERT_TRUE(loaded.wait(30000));
    // Giving up on the server ends in the station's own journal, as when the server is away. Only
    // the cause given on the status line differs.
    EXPECT_EQ(Column(JournalModel::Sample).first(), QStringLiteral("здесь"));
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("сервер не ответил вовремя")))
        << window_->Status->text().toStdString();
}

// With a writer followed, the window reloads once the scan's completed row is in the station's
// file, not at the session's end, when the row is still on its way.
TEST_F(JournalWindowTest, AScansRowIsReloadedOnceTheWriterHasWrittenItsEnd)
{
    JournalWriter writer(ReadJournalSettings(DataDir(), Ini()));
    // Followed before the scan begins, so the window already waits for the writer's word and not
    // for the session when Finish comes.
    window_->FollowWriter(writer);
    writer.Attach(session_);
    // The receiver's thread decides where the slot runs, so this object brings the writer's signal
    // to the test's thread. Declared after the writer, it is destroyed first and the connection
    // goes with it.
    QObject here;
    QString endedInFile; // read when the writer said so, on this thread
    int said = 0;
    QObject::connect(&writer, &JournalWriter::EndWritten, &here, [&](const QUuid& scan) {
        ++said;
        // The file is opened at the moment of the signal, on a connection of its own, so the test
        // sees what any reader would see then.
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
    // The two signals may come in either order as far as the test cares, so both are awaited. The
    // event loop has to run for either to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return said > 0 && loaded.count() > 0; }, 20000));
    EXPECT_EQ(said, 1);
    EXPECT_EQ(endedInFile, QStringLiteral("TimeLimit"));
    const int row = int(Column(JournalModel::Sample).indexOf(QStringLiteral("после")));
    ASSERT_GE(row, 0);
    EXPECT_FALSE(window_->Model().index(row, JournalModel::Ended).data().toString().isEmpty())
        << "the end is shown without F5";
    EXPECT_TRUE(writer.Close());
}

// The process's descriptors of the journal's files, by what they name.
QStringList JournalDescriptors(const QString& journal)
{
    // Collects the files' paths that begin with the given text, so a folder covers the database
    // and its companion files together. Two open descriptors of one file give two entries.
    QStringList named;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System))
        if (const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            target.startsWith(journal))
            named << target;
    // Descriptors are listed by number, which says nothing here, so the names are sorted to let
    // two lists be compared.
    named.sort();
    return named;
}

// SQLite's shared lock on a journal in WAL mode, held as long as a connection is open, and
// dropped by any close of the file.
bool HoldsLock(const QString& file)
{
    // POSIX is the kind of lock that belongs to the process and not to a descriptor. That is why
    // an unrelated open and close of the same file by a dialog could take the writer's lock away.
    return HoldsLock(QCoreApplication::applicationPid(), file, "POSIX");
}

// Shows a file dialog as the operator would see it: its folder listed and every row drawn,
// icons and types looked up.
void ShowListed(QDialog& dialog)
{
    dialog.show();
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
        // The model is found as a child of the dialog, which holds for Qt's own dialog but not for
        // a native one.
        auto* model = files->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QString folder = files->directory().absolutePath();
        // The file model lists a folder on a thread of its own, so the rows arrive later through
        // the event loop. The folder must hold something to list, or the wait runs out.
        EXPECT_TRUE(WaitUntil(
            [&] { return model->rowCount(model->index(folder)) > 0; }, std::chrono::seconds(20)))
            << folder.toStdString();
    }
    // Once before the grab, so that the rows just listed are laid out, and once after it, because
    // drawing a row is what asks for its icon and type.
    DrainPostedEvents();
    dialog.grab();
    DrainPostedEvents();
}

// Runs a whole scan through the session, from Begin to Finish, with a reading a second, as an
// attached writer would see it. Three readings are at 1000, 2000 and 3000 ms and the end at 3100,
// after the last of them.
void RunScan(ScanSession& session, const QString& sample, int readings)
{
    ScanDescription d = Started();
    d.Passport.Id = sample;
    session.Begin(d);
    for (int i = 1; i <= readings; ++i) {
        ScanReading r;
        r.ElapsedMs = i * 1000;
        // The second channel grows with the reading so that no two are alike. It is stored in
        // eight bits, so more than 25 readings would start over from small values.
        r.Sample = { 200, uint8_t(10 * i), 90 };
        session.Announce(r);
    }
    session.Finish(ScanEnd::Stopped, readings * 1000 + 100);
}

// Every dialog of the program shown on the data folder leaves the journal alone: the writer's
// connection keeps its descriptors and its lock, and nothing else of the process has the
// journal's files open.
TEST_F(JournalWindowTest, NoDialogOnTheDataFolderTouchesTheJournalsFiles)
{
    const JournalSettings settings = ReadJournalSettings(DataDir(), Ini());
    JournalWriter writer(settings);
    writer.Attach(session_);
    RunScan(session_, QStringLiteral("до диалогов"), 2);
    // Waits until the writer has put the scan on disk, so its connection is surely open and the
    // lock and descriptors noted next are those of a journal in use.
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000)));
    ASSERT_TRUE(HoldsLock(settings.SqliteFile));
    // the rows the dialogs have to list beside the journal's folder
    QFile(dir_.filePath(QStringLiteral("запись.mkv"))).open(QIODevice::WriteOnly);
    QFile(dir_.filePath(QStringLiteral("protocol.csv"))).open(QIODevice::WriteOnly);
    const QStringList connections = JournalDescriptors(QFileInfo(settings.SqliteFile).path());
    ASSERT_FALSE(connections.isEmpty());

    QStringList shown;
    // Checks the journal while the dialog is still open and again leaves it alone by answering
    // Rejected, so no handler goes on to write or read a chosen file.
    const auto look = [&](QDialog& dialog) {
        ShowListed(dialog);
        shown << dialog.windowTitle();
        EXPECT_EQ(JournalDescriptors(QFileInfo(settings.SqliteFile).path()), connections)
            << dialog.windowTitle().toStdString();
        EXPECT_TRUE(HoldsLock(settings.SqliteFile)) << dialog.windowTitle().toStdString();
        return int(QDialog::Rejected);
    };
    window_->SetDialogRunner(look);
    chart_->SetDialogRunner(look);
    window_->ExportClick();
    chart_->AnalyseFolderClick();
    chart_->AnalyseVideoClick();
    chart_->OpenProtocolClick();
    chart_->SaveReportClick();
    chart_->PrintClick();
    // Six handlers and six dialogs: one that returned early without a dialog would otherwise pass
    // without having checked anything.
    EXPECT_EQ(shown.size(), 6) << shown.join(u',').toStdString();
    EXPECT_TRUE(HoldsLock(settings.SqliteFile));
    EXPECT_TRUE(writer.Close());
}

// The case an operator met: a scan journalled, the export dialog open on the data folder while
// --analyse journals twice from a process of its own, a second scan; every row is then in the
// journal as another process reads it, and the journal is whole.
TEST_F(JournalWindowTest, AnalysesOfAnotherProcessWhileADialogIsOpenLoseNoRow)
{
    // The recording lies outside the data folder, and the folder is passed to the analysis
    // separately.
    QTemporaryDir recordings;
    const QString scan = recordings.filePath(QStringLiteral("2024-05-17 14-03"));
    ASSERT_TRUE(QDir().mkpath(scan + QStringLiteral("/photos")));
    // Four pictures at 0, 2, 4 and 6 s, named by their time to match the Period of 2 in the
    // scan.ini below. The green goes 60, 80, 100, 120, so the colour changes from picture to
    // picture.
    for (int s = 0; s <= 6; s += 2) {
        QImage frame(320, 240, QImage::Format_RGB888);
        frame.fill(QColor(200, 60 + 10 * s, 120));
        ASSERT_TRUE(frame.save(
            scan + QStringLiteral("/photos/00-00-%1.bmp").arg(s, 2, 10, QLatin1Char('0'))));
    }
    QFile ini(scan + QStringLiteral("/scan.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Scan 14-03-07]\r\nDate=2024-05-17\r\nStart=14:03:07\r\nPeriod=2\r\n"
              "Sample=150,110\r\nWhite=40,110\r\nBlack=260,110\r\nPreview=320x240\r\n");
    ini.close();

    const JournalSettings settings = ReadJournalSettings(DataDir(), Ini());
    JournalWriter writer(settings);
    writer.Attach(session_);
    RunScan(session_, QStringLiteral("первый"), 3);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000)));
    const QUuid first = session_.Description().Id;

    int analysed = 0;
    // Runs both analyses while the export dialog is open and the writer keeps its connection, so
    // two processes write to one journal. Each is waited for, so they follow one another.
    window_->SetDialogRunner([&](QDialog& dialog) {
        ShowListed(dialog);
        for (int run = 0; run < 2; ++run) {
            QProcess analyse;
            analyse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            analyse.start(QStringLiteral(PROGRAM),
                { QStringLiteral("--analyse"), scan, QStringLiteral("--quiet"),
                    QStringLiteral("--data-dir"), DataDir() });
            EXPECT_TRUE(analyse.waitForFinished(120000));
            EXPECT_EQ(analyse.exitCode(), 0);
            // Adds one for a run that ended with 0. The count is checked after the click, which
            // also catches a runner that was not called.
            analysed += analyse.exitCode() == 0;
            dialog.grab();
            DrainPostedEvents();
        }
        return int(QDialog::Rejected);
    });
    window_->ExportClick();
    ASSERT_EQ(analysed, 2);
    // The same writer goes on after other processes have opened, written and closed the journal,
    // which is where a lock lost earlier would cost rows.
    RunScan(session_, QStringLiteral("второй"), 3);
    ASSERT_TRUE(writer.WaitWritten(QDeadlineTimer(20000)));
    const QUuid second = session_.Description().Id;
    EXPECT_TRUE(writer.Close());

    // A new process reads the journal, so the rows counted are those on disk and not something
    // cached in this one.
    QProcess reader;
    reader.start(QStringLiteral(PROGRAM),
        { QStringLiteral("--journal"), QStringLiteral("--data-dir"), DataDir() });
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString csv = QString::fromUtf8(reader.readAllStandardOutput());
    // the fixture's three scans, the two here and the two analyses, after the header
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), 1 + 3 + 2 + 2) << csv.toStdString();
    EXPECT_TRUE(csv.contains(IdText(first)));
    EXPECT_TRUE(csv.contains(IdText(second)));
    EXPECT_EQ(csv.count(QStringLiteral("RecordingEnd")), 2);
    WithJournal([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
        for (const QUuid& id : { first, second }) {
            // The scan rows alone could be present with their readings lost, so the three readings
            // of either scan are counted as well.
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM readings WHERE scan_id = ?"));
            q.addBindValue(IdText(id));
            ASSERT_TRUE(q.exec() && q.next());
            EXPECT_EQ(q.value(0).toInt(), 3);
        }
    });
}

// Linux keeps one folder in task for each thread of the process, so their number is the count of
// threads alive at that moment.
int Threads()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// A server that stops answering (frozen with SIGSTOP, its connections open) while the window
// reads holds neither the window's close nor the program's end: the reader is cut and joined.
// A sealed scan reads "да" until its protocol is edited; a folder from before manifests, nothing.
TEST_F(JournalWindowTest, TheIntegrityCheckMarksEachScan)
{
    using C = JournalModel;
    const QString folder = dir_.filePath(QStringLiteral("2026-12-23 08-00"));
    QDir().mkpath(folder);
    {
        // The watch has to be in place before the protocol is written, because the manifest is
        // made from the files it noted.
        WriteWatch watch(folder);
        DurableFile::CreateNew(ProtocolPath(folder), "Проба\r\nTime;R;\r\n00:00:00;200;\r\n");
        std::vector<ManifestRecord> sealed;
        // Instead of going to a journal writer, the sealed record is caught here and put into the
        // station's journal by hand below.
        SetManifestSetup({ {}, {}, [&sealed](const ManifestRecord& r) { sealed.push_back(r); } });
        WriteScanManifest({ folder, QStringLiteral("scan"), {}, {}, {}, watch.Files() });
        // The setup is shared by the program and its callback refers to the local vector, so it is
        // cleared before that vector goes out of scope.
        SetManifestSetup({});
        WithJournal([&](QSqlDatabase& db) {
            WriteStationRows(db, ManifestRows(sealed.at(0)), false);
            InsertScan(db,
                { { "started_at", "2026-12-23T08:00:00.000+03:00" }, { "sample_id", "печать" },
                    { "scan_folder", folder } });
        });
    }
    window_->Reload();
    QSignalSpy loaded(window_.get(), &JournalWindow::Loaded);
    ASSERT_TRUE(loaded.wait(20000));
    ASSERT_TRUE(window_->Table->isColumnHidden(C::Integrity)) << "until a check has run";
    // Finds the row by its sample, so sorting does not matter. An unknown sample also gives an
    // empty text, the same as a scan without a manifest, so the name must be one that is in the
    // journal.
    const auto integrityOf = [this](const QString& sample) {
        const QStringList samples = Column(C::Sample);
        return Column(C::Integrity).value(int(samples.indexOf(sample)));
    };
    const auto check = [this] {
        QSignalSpy checked(window_.get(), &JournalWindow::IntegrityChecked);
        window_->IntegrityButton->click();
        ASSERT_TRUE(checked.wait(20000));
    };
    check();
    EXPECT_FALSE(window_->Table->isColumnHidden(C::Integrity));
    EXPECT_EQ(integrityOf(QStringLiteral("печать")), QStringLiteral("да"));
    EXPECT_EQ(integrityOf(QStringLiteral("123/45")), QString()) << "written before manifests";
    // Scans without a manifest do not spoil this summary: they are left blank and not counted as
    // damaged.
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("Все записи целы")))
        << window_->Status->text().toStdString();

    QFile protocol(ProtocolPath(folder));
    // The line is appended, so the sealed part stays as it was. One more line in the protocol must
    // be enough to turn the answer to нет.
    ASSERT_TRUE(protocol.open(QIODevice::Append));
    protocol.write("00:00:01;201;\r\n");
    protocol.close();
    check();
    EXPECT_EQ(integrityOf(QStringLiteral("печать")), QStringLiteral("нет"));
}

// A server frozen (SIGSTOP) until the end of the scope.
struct Frozen
{
    explicit Frozen(PostgresServer& server)
        : Server(server)
    {
        Server.Pause();
    }
    // Declared after the server, the guard is destroyed first, so the server is running again when
    // it has to shut down. A stopped process would not act on a request to end.
    ~Frozen() { Server.Resume(); }
    PostgresServer& Server;
};

TEST_F(JournalWindowTest, ClosingTheWindowCutsAReaderHeldByAFrozenServer)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    ASSERT_NO_FATAL_FAILURE(ReadFromServer(server));
    // Counted after a load from the server and before the freeze, so threads that the libraries
    // keep for themselves are already in the number.
    const int threads = Threads();

    const Frozen frozen(server);
    window_->Reload();
    // Makes sure the reader is really at work on the frozen server, or closing the window below
    // would prove nothing.
    ASSERT_TRUE(window_->Loading());
    // Destroying the window has to come back although the server is still stopped; it is resumed
    // only at the end of the scope.
    window_.reset();
    // a joined thread's task entry goes a moment after the join returns
    EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads; }, std::chrono::seconds(2)))
        << "the reader was joined, not left in the driver: " << Threads() << " > " << threads;
}

// "Сравнить" against a server that stops answering: the window goes on at once, saying the
// curves are being read, and its close cuts and joins their reader.
TEST_F(JournalWindowTest, CompareOnAFrozenServerNeitherFreezesTheWindowNorHoldsItsClose)
{
    PostgresServer server;
    ASSERT_TRUE(server.Problem().isEmpty()) << server.Problem().toStdString();
    {
        const QString name = QStringLiteral("compare-server");
        {
            // The scan goes straight into the server's journal before the window reads it. Opening
            // the journal this way also prepares the tables that the inserts need.
            QSqlDatabase db = OpenServerJournal(server.ConnectionString(), name);
            const QString id = InsertScan(db, { { "sample_id", "с сервера" } });
            InsertReadings(db, id, 5);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    ASSERT_NO_FATAL_FAILURE(ReadFromServer(server));
    // One row and not the fixture's three: the list comes from the server, so the compare will ask
    // the server for the readings too.
    ASSERT_EQ(window_->Model().ShownCount(), 1);
    const int threads = Threads();

    const Frozen frozen(server);
    // The row was listed before the freeze, so selecting it needs no answer. The click is the
    // first thing to ask the stopped server.
    SelectRows({ 0 });
    window_->CompareButton->click();
    EXPECT_TRUE(window_->ComparingRead()) << "the click returned before the server answered";
    EXPECT_TRUE(window_->Status->text().contains(QStringLiteral("читаются")));
    window_.reset();
    // a joined thread's task entry goes a moment after the join returns
    EXPECT_TRUE(WaitUntil([&] { return Threads() <= threads; }, std::chrono::seconds(2)))
        << "the reader was joined, not left in the driver: " << Threads() << " > " << threads;
}

} // namespace

// A scan read with a thermometer shows its range; one without, the passport's value.
TEST_F(JournalWindowTest, TheTemperatureColumnIsTheThermometersRangeWhereItWasRead)
{
    using C = JournalModel;
    // The rows are built in memory and given straight to the model's wording, so nothing of them
    // reaches the journal.
    JournalScan typed;
    typed.TemperatureTenths = 205;
    JournalScan measured = typed;
    // The ends of the range are rounded to tenths: 20.04 and 20.41 read 20.0–20.4. The typed 20.5
    // gives way once there is a measurement.
    measured.TemperatureMin = 20.04;
    measured.TemperatureMax = 20.41;
    JournalScan steady = typed;
    // 20.31 and 20.34 both round to 20.3, and a range with equal ends is written as one number.
    steady.TemperatureMin = 20.31;
    steady.TemperatureMax = 20.34;
    const QLocale l = QLocale::system();
    JournalModel& model = window_->Model();
    EXPECT_EQ(model.Text(typed, C::Temperature), TemperatureText(205, l));
    EXPECT_EQ(model.Text(measured, C::Temperature),
        l.toString(20.0, 'f', 1) + QStringLiteral("–") + l.toString(20.4, 'f', 1));
    EXPECT_EQ(model.Text(steady, C::Temperature), l.toString(20.3, 'f', 1));
}
