#pragma once

#include "app/JournalArguments.h"
#include "journal/JournalQuery.h"
#include "scan/ScanSession.h"

#include <QAbstractTableModel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ChartWindow;
class JournalWriter;
class QComboBox;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QThread;
class QTableView;
class QUrl;

// The journal's scans as the window's table shows them: filtered and sorted in memory over
// precomputed keys, so that ten thousand rows filter and sort between two keystrokes.
class JournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        Date,
        Start,
        Sample,
        Tube, // shown only when the journal holds a scan of several tubes
        Batch,
        Operator,
        Note,
        Lange,
        Interpolated,
        Norm,
        Verdict,
        Ended,
        Signatures, // the electronic signatures given, "Проверил: Петров П. П.; …"
        Station, // optional, and shown by default while the journal is the lab's server
        Temperature, // optional from here on
        Laboratory,
        Method,
        Result,
        Grade, // shown by default, as Method, while the journal holds a grade or a result
        SampleResult, // the sample's result from the results table, its verdict the tooltip
        Integrity, // filled by "Проверить целостность"
        ColumnCount
    };

    // The column's name in photocolorimeter.ini, its header, and whether the header's menu
    // shows and hides it.
    static QString Key(int column);
    static QString Header(int column);
    static bool Optional(int column);

    void SetScans(std::vector<JournalScan> scans);
    // Each scan folder's result of the last integrity check, by its path.
    void SetIntegrity(std::map<QString, bool> intact);
    void SetFilter(const JournalFilter& filter);

    // Every scan loaded, and the ones shown.
    const std::vector<JournalScan>& All() const { return all_; }
    int ShownCount() const { return int(shown_.size()); }
    const JournalScan& ScanAt(int row) const { return all_[size_t(shown_[size_t(row)])]; }
    std::vector<JournalScan> Shown() const;

    // The cell's text as the table shows it.
    QString Text(const JournalScan& scan, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void Refilter();
    void SortShown();

    std::vector<JournalScan> all_;
    std::map<QString, bool> intact_;
    std::vector<int> shown_;
    JournalFilter filter_;
    int sortColumn_ = Date;
    Qt::SortOrder order_ = Qt::DescendingOrder;
};

// "Журнал сканирований": the scans of the journal (this station's, or with the lab's server
// every station's, with the station's name), a search over their texts, a date range and a
// verdict filter, sorting by any column; Enter or a double click opens the scan's report,
// "Открыть папку" its folder, "Сравнить" draws the selected scans' hue curves together in the
// chart window, "Экспорт..." writes the rows shown as CSV. The journal is read in the
// background, at the first show and again whenever a scan ends.
class JournalWindow : public QWidget
{
    Q_OBJECT
public:
    // dataDir ends with a separator; iniPath is photocolorimeter.ini, whose [Journal] says where
    // the journal lives.
    JournalWindow(ScanSession& session, const QString& dataDir, const QString& iniPath,
        ChartWindow* chart, QWidget* parent = nullptr);
    ~JournalWindow() override;

    void Open();
    // Reloads once the writer has a scan's completed row in the station's file, instead of at
    // the session's end, when the end is still on its way.
    void FollowWriter(JournalWriter& writer);
    // Reads the journal anew in the background; Loaded follows.
    void Reload();
    bool Loading() const { return loading_; }
    // "Сравнить" reads the chosen scans' readings in the background; Compared follows.
    bool ComparingRead() const { return comparing_; }
    bool FromServer() const { return fromServer_; }

    // The modal dialogs (the export's file choice) run through this; tests answer them.
    void SetDialogRunner(std::function<int(QDialog&)> run) { runDialog_ = std::move(run); }
    // The header's menu of optional columns runs through this at the given global place; tests
    // trigger its actions.
    void SetMenuRunner(std::function<void(QMenu&, QPoint)> run) { runMenu_ = std::move(run); }
    // Opens a report or a folder in the desktop's program for it; tests catch the address.
    void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }

    // The actions on the current or the selected rows.
    void OpenReport();
    void OpenFolder();
    void Compare();
    void ExportClick();
    // Checks the data folder's scans as --verify does, in the background, and shows each one's
    // "да" or "нет" in the column "Целостность"; IntegrityChecked follows.
    void CheckIntegrity();
    // The agreement report (a PDF, the pairs' CSV beside it) into path; false (and said on the
    // status line) when no row has both end points or a file cannot be written.
    void ValidationClick();
    bool Validate(const QString& path);
    // The rows shown, in the format (the machine's CSV unless said) into path; false (and said
    // on the status line) when it failed.
    bool Export(
        const QString& path, JournalArguments::Format format = JournalArguments::Format::Csv);
    // Shows or hides an optional column, as its action in the header's menu does; the choice
    // is kept in photocolorimeter.ini with the widths and the order.
    void ShowColumn(int column, bool shown);

    JournalModel& Model() { return model_; }
    QTableView* Table = nullptr;
    QLineEdit* Search = nullptr;
    QDateEdit* From = nullptr;
    QDateEdit* To = nullptr;
    QComboBox* VerdictFilter = nullptr;
    // The methods and grades of the rows loaded; the first item takes them all.
    QComboBox* MethodFilter = nullptr;
    QComboBox* GradeFilter = nullptr;
    QLabel* Status = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* FolderButton = nullptr;
    QPushButton* CompareButton = nullptr;
    QPushButton* ExportButton = nullptr;
    // "Валидация...": the agreement of the instrument with the eye over the selected rows, or
    // the rows shown where none is selected (the dates and the search, a method's name say which).
    QPushButton* ValidationButton = nullptr;
    QPushButton* ReloadButton = nullptr;
    QPushButton* AmendButton = nullptr;
    QPushButton* SignButton = nullptr;
    QPushButton* HistoryButton = nullptr;

    // "Изменить паспорт…": the current finished scan's passport and note in the passport dialog,
    // then the reason asked; a new version of its report. "Подписать…": the signer's account,
    // password and meaning asked, checked through PAM (service, kPamService unless a test
    // says). "История…": the scan's audit trail in a dialog. Each runs its dialogs through the
    // dialog runner; the outcome is said on the status line.
    void AmendClick();
    void SignClick();
    void HistoryClick();
    void SetPamService(QString service) { pamService_ = std::move(service); }
    QPushButton* IntegrityButton = nullptr;

Q_SIGNALS:
    void Loaded();
    void IntegrityChecked();
    void Compared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Load
    {
        JournalListing Listing;
        QString Error;
    };
    void LoadDone(Load load);
    struct CompareLoad;
    void CompareDone(CompareLoad& load);
    // A reader's thread at the window's end: joined, cut first when a server holds it.
    void EndReader(QThread* reader, ServerLine* line);
    void ApplyFilter();
    void UpdateStatus();
    void UpdateButtons();
    void Say(const QString& text);
    void RestoreLayout();
    void SaveLayout();
    void UpdateColumns();
    void FillChoices();
    void FitColumn(int column);
    void FitWindow();
    void ColumnMenu(const QPoint& at);
    const JournalScan* Current() const;

    ScanSession& session_;
    QString dataDir_;
    QString iniPath_;
    QPointer<ChartWindow> chart_;
    JournalModel model_;
    std::function<int(QDialog&)> runDialog_;
    std::function<bool(const QUrl&)> openUrl_;
    std::function<void(QMenu&, QPoint)> runMenu_;
    QPointer<QThread> loader_;
    QPointer<QThread> checker_; // the integrity check, while it runs
    std::shared_ptr<ServerLine> loaderLine_; // the loader's server socket, cut at the close
    QPointer<QThread> comparer_; // reads the readings "Сравнить" draws
    std::shared_ptr<ServerLine> comparerLine_;
    bool comparing_ = false;
    QMetaObject::Connection sessionEnded_; // until a writer is followed
    JournalSettings settings_; // of the last load
    bool loading_ = false;
    bool reloadAgain_ = false;
    bool stale_ = true;
    bool fromServer_ = false;
    bool rangeChosen_ = false; // the operator set the dates; a load keeps them
    bool severalTubes_ = false; // the last load held a scan of several tubes
    bool methodResults_ = false; // the last load held a grade or a sample's result
    bool laidOut_ = false; // the widths came from the file or the first load
    std::vector<int> widths_ = std::vector<int>(JournalModel::ColumnCount, 0); // 0: none yet
    std::optional<QStringList> shownChoice_; // the optional columns chosen in the menu
    QString notice_;
    QString said_; // the last action's word, until the next
    QString pamService_;
};
