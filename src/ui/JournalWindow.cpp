/*
 * Shows the scan journal as a filtered, sortable table and runs the actions on its rows. Reload
 * reads the journal on a worker thread; when that finishes, LoadDone on the window's thread hands
 * the rows to the model, refreshes the filters and lays out the columns. The model keeps the rows
 * as read and a separate list of indexes for those shown, so filtering and sorting move no scans.
 * Comparing and integrity checking use worker threads too, which work on copies and shared
 * results. The destructor detaches these threads from the window before its members go.
 */
#include "ui/JournalWindow.h"

#include "audit/AuditTrail.h"
#include "ini/IniFile.h"
#include "journal/JournalConnection.h"
#include "journal/JournalExport.h"
#include "journal/JournalManifests.h"
#include "journal/JournalWriter.h"
#include "journal/Validation.h"
#include "platform/DurableFile.h"
#include "report/AgreementReport.h"
#include "report/ScanReport.h"
#include "scan/LangeTime.h"
#include "scan/SamplePassport.h"
#include "scan/ScanTemperature.h"
#include "scan/TimeText.h"
#include "settings/JournalPlace.h"
#include "settings/JournalWindowSettings.h"
#include "ui/ChartWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// How long closing the window waits for a reading of the journal still under way.
constexpr int kLoaderGraceMs = 1000;

// One column's fixed facts. Key is the name the saved layout finds the column by, so changing it
// loses the operator's width and place for that column.
struct ColumnName
{
    const char* Key; // in photocolorimeter.ini
    const char* Header;
    bool Optional;
};
// Indexed by the model's column number, so an entry must stand at the same position as its column
// in the enum. The last field marks the columns the operator may show or hide from the header's
// menu.
const ColumnName kColumns[] = { { "date", "Дата", false }, { "start", "Начало", false },
    { "sample", "Проба", false }, { "tube", "Проба №", false }, { "batch", "Партия", false },
    { "operator", "Оператор", false }, { "note", "Примечание", false },
    { "lange", "Время Ланга", false }, { "interpolated", "По интерполяции", false },
    { "norm", "Норма", false }, { "verdict", "Заключение", false }, { "ended", "Окончание", false },
    { "signatures", "Подписи", false }, { "station", "Станция", true },
    { "temperature", "Температура, °C", true }, { "laboratory", "Лаборатория", true },
    { "method", "Метод", true }, { "result", "Результат, мин", true }, { "grade", "Сорт", true },
    { "sample_result", "Окисляемость, мин", true }, { "integrity", "Целостность", true } };
// Catches a column added in one place and not the other. It compares counts alone: two entries
// swapped would still compile and put headers over the wrong cells.
static_assert(std::size(kColumns) == JournalModel::ColumnCount);

// A column of the operator's own texts fitted to its rows grows no wider than this (a long
// note has its tooltip), though never narrower than its header; the program's own words
// (the verdict, the end) are always whole.
constexpr int kFitMaxWidth = 320;

// Tells FitColumn which columns get the width cap. A new column of typed text belongs in this
// list, or one long value would stretch it without limit.
bool FreeText(int column)
{
    switch (column) {
    case JournalModel::Sample:
    case JournalModel::Batch:
    case JournalModel::Operator:
    case JournalModel::Note:
    case JournalModel::Station:
    case JournalModel::Laboratory:
    case JournalModel::Method:
    case JournalModel::Grade:
        return true;
    default:
        return false;
    }
}

// The method's columns, shown by default once the journal holds a grade or a sample's result.
bool MethodColumn(int column)
{
    return column == JournalModel::Method || column == JournalModel::Grade
        || column == JournalModel::SampleResult;
}

// How a scan is named in the compare's legend: "25.12.2026 07:09 — 123/45", and a further
// tube's "25.12.2026 07:09 — 123/46 — проба 2".
QString CompareName(const JournalScan& scan)
{
    QString name = scan.StartedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    // The note stands in for a missing sample name; with both empty the legend holds the date and
    // time alone.
    const QString what = !scan.SampleId.isEmpty() ? scan.SampleId : scan.Note;
    if (!what.isEmpty())
        name += QStringLiteral(" — ") + what;
    if (scan.Tube > 1)
        name += QStringLiteral(" — проба %1").arg(scan.Tube);
    return name;
}

// Each row's key worked out once, then the rows sorted by their keys.
template <typename Key>
void SortBy(
    std::vector<int>& rows, const std::vector<JournalScan>& all, Qt::SortOrder order, Key key)
{
    using K = decltype(key(all.front()));
    // Indexed by the scan's place in all, not by its place in rows, so that the comparisons can
    // look a key up by row number. With six scans and rows {4, 1}, slots 4 and 1 are filled and
    // the other four keep a default key that nothing reads. The key type must therefore be
    // default-constructible.
    std::vector<K> keys(all.size());
    for (int row : rows)
        keys[size_t(row)] = key(all[size_t(row)]);
    // Stable, so equal keys keep the newest first.
    if (order == Qt::AscendingOrder)
        std::stable_sort(rows.begin(), rows.end(),
            [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
    else
        std::stable_sort(rows.begin(), rows.end(),
            [&](int a, int b) { return keys[size_t(b)] < keys[size_t(a)]; });
}

} // namespace

// The indexes in shown_ refer to the previous rows as soon as all_ is replaced, so Refilter has to
// run inside the same reset, before a view can ask for a cell.
void JournalModel::SetScans(std::vector<JournalScan> scans)
{
    beginResetModel();
    all_ = std::move(scans);
    Refilter();
    endResetModel();
}

// Runs as a full model reset, so the table's selection and current row are dropped whenever a
// filter changes.
void JournalModel::SetFilter(const JournalFilter& filter)
{
    beginResetModel();
    filter_ = filter;
    Refilter();
    endResetModel();
}

// Copies the visible scans in the table's order, which is the order the export writes them in.
std::vector<JournalScan> JournalModel::Shown() const
{
    std::vector<JournalScan> scans;
    scans.reserve(shown_.size());
    for (int i : shown_)
        scans.push_back(all_[size_t(i)]);
    return scans;
}

// Rebuilds the index list from scratch against the current filter, then sorts it by the column
// last chosen. Calling it outside a model reset would change the row count behind the view's back.
void JournalModel::Refilter()
{
    shown_.clear();
    const ScanMatcher matches(filter_);
    for (size_t i = 0; i < all_.size(); ++i)
        if (matches(all_[i]))
            shown_.push_back(int(i));
    SortShown();
}

// The view calls this when a header is clicked. Column and direction are remembered, so later
// reloads and filter changes come out in the same order.
void JournalModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortColumn_ = column;
    order_ = order;
    SortShown();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Returns to the order of reading first, then applies the chosen column. Without that first step
// the previous sort would show through among equal keys: {5, 2, 9} becomes {2, 5, 9}, and if 2 and
// 9 then have the same key, 2 stays ahead of 9. Descending order swaps the comparison rather than
// reversing the list, so this holds in both directions.
void JournalModel::SortShown()
{
    // The rows come newest first; a sort by another column keeps that order among equals.
    std::sort(shown_.begin(), shown_.end());
    if (shown_.empty())
        return;
    // Turns a text field into the key function SortBy expects, so one lambda serves the plain text
    // columns.
    const auto text = [](QString JournalScan::*field) {
        return [field](const JournalScan& s) {
            // Case aside, as the search goes.
            return (s.*field).toCaseFolded();
        };
    };
    // A missing value sorts below every value.
    const auto ms = [](std::optional<int64_t> JournalScan::*field) {
        return [field](const JournalScan& s) { return (s.*field).value_or(-1); };
    };
    switch (sortColumn_) {
    case Date:
    case Start:
        // Date and Start share the whole moment as their key, so sorting by date also orders the
        // scans within a day. An invalid start takes the lowest possible value.
        SortBy(shown_, all_, order_, [](const JournalScan& s) {
            return s.StartedAt.isValid() ? s.StartedAt.toMSecsSinceEpoch() : INT64_MIN;
        });
        break;
    case Sample:
        SortBy(shown_, all_, order_, text(&JournalScan::SampleId));
        break;
    case Tube:
        SortBy(shown_, all_, order_, [](const JournalScan& s) { return s.Tube; });
        break;
    case Batch:
        SortBy(shown_, all_, order_, text(&JournalScan::Batch));
        break;
    case Operator:
        SortBy(shown_, all_, order_, text(&JournalScan::Operator));
        break;
    case Note:
        SortBy(shown_, all_, order_, text(&JournalScan::Note));
        break;
    case Signatures:
        SortBy(shown_, all_, order_, text(&JournalScan::Signatures));
        break;
    case Station:
        SortBy(shown_, all_, order_, text(&JournalScan::Station));
        break;
    case Lange:
        SortBy(shown_, all_, order_, ms(&JournalScan::LangeMs));
        break;
    case Interpolated:
        SortBy(shown_, all_, order_, ms(&JournalScan::LangeInterpolatedMs));
        break;
    case Norm:
        SortBy(shown_, all_, order_, [](const JournalScan& s) { return s.NormMin.value_or(-1); });
        break;
    case Temperature:
        // Temperatures can lie below zero, where -1 is a real value of a tenth of a degree under
        // it; a missing one therefore takes INT32_MIN instead of the -1 used for times.
        SortBy(shown_, all_, order_,
            [](const JournalScan& s) { return s.TemperatureTenths.value_or(INT32_MIN); });
        break;
    case Laboratory:
        SortBy(shown_, all_, order_, text(&JournalScan::Laboratory));
        break;
    case Method:
        SortBy(shown_, all_, order_, text(&JournalScan::Method));
        break;
    case Result:
        // Shares its key with the Interpolated column: both show the same milliseconds, one in
        // tenths and the other in minutes.
        SortBy(shown_, all_, order_, ms(&JournalScan::LangeInterpolatedMs));
        break;
    case Grade:
        SortBy(shown_, all_, order_, text(&JournalScan::Grade));
        break;
    case SampleResult:
        SortBy(
            shown_, all_, order_, [](const JournalScan& s) { return s.ResultMin.value_or(-1.0); });
        break;
    case Verdict:
    case Ended:
    case Integrity:
        // These columns have no plain field to compare, so they sort by the words in the cell. For
        // integrity, ascending, that puts unchecked rows first, then «да», then «нет».
        SortBy(shown_, all_, order_, [this](const JournalScan& s) { return Text(s, sortColumn_); });
        break;
    default:
        break;
    }
}

// The one place where a cell's words are made: data() shows them and SortShown uses them as keys
// for some columns. An absent value gives an empty string, so the cell stays blank rather than
// showing a zero.
QString JournalModel::Text(const JournalScan& s, int column) const
{
    switch (column) {
    case Date:
        // Without a valid start the fourth of the row's Values is shown as it came, provided there
        // are that many; otherwise the cell is empty.
        return s.StartedAt.isValid() ? s.StartedAt.toString(QStringLiteral("dd.MM.yyyy"))
            : s.Values.size() > 3    ? s.Values[3].toString()
                                     : QString();
    case Start:
        return s.StartedAt.isValid()
            ? FormatTime(u"HH:mm:ss", s.StartedAt.time().msecsSinceStartOfDay())
            : QString();
    case Sample:
        return s.SampleId;
    case Tube:
        return QString::number(s.Tube);
    case Batch:
        return s.Batch;
    case Operator:
        return s.Operator;
    case Note:
        return s.Note;
    case Lange:
        return s.LangeMs ? FormatTime(u"HH:mm:ss", *s.LangeMs) : QString();
    case Interpolated:
        return s.LangeInterpolatedMs ? TenthsText(MsToTenths(*s.LangeInterpolatedMs)) : QString();
    case Norm:
        return s.NormMin ? QStringLiteral("%1 мин").arg(*s.NormMin) : QString();
    case Verdict:
        return JournalVerdictWords(s.Verdict);
    case Ended:
        return JournalEndWords(s);
    case Signatures:
        return s.Signatures;
    case Station:
        return s.Station;
    case Temperature:
        // Measured over the scan where a thermometer was read, else the passport's one value.
        if (s.TemperatureMin && s.TemperatureMax)
            return CelsiusRangeText(*s.TemperatureMin, *s.TemperatureMax, QLocale::system());
        return s.TemperatureTenths ? TemperatureText(*s.TemperatureTenths, QLocale::system())
                                   : QString();
    case Laboratory:
        return s.Laboratory;
    case Method:
        return s.Method;
    case Result:
        // Milliseconds to minutes with two decimals in the system's number format: 754200 / 60000
        // gives 12.57, written with a comma where the locale uses one.
        return s.LangeInterpolatedMs
            ? QLocale::system().toString(double(*s.LangeInterpolatedMs) / 60000.0, 'f', 2)
            : QString();
    case Grade:
        return s.Grade;
    case SampleResult:
        // The shortest form that still reads back as the same number: 12.5 stays 12.5, with no
        // zeros added.
        return s.ResultMin
            ? QLocale::system().toString(*s.ResultMin, 'g', QLocale::FloatingPointShortest)
            : QString();
    case Integrity: {
        // Looked up by cleaned path, the form SetIntegrity stores, so "a//b/" and "a/b" meet. The
        // cell has three states: yes, no, and blank for a scan without a folder or one the last
        // check did not cover.
        const auto found = intact_.find(QDir::cleanPath(s.ScanFolder));
        return s.ScanFolder.isEmpty() || found == intact_.end() ? QString()
            : found->second                                     ? QStringLiteral("да")
                                                                : QStringLiteral("нет");
    }
    default:
        return {};
    }
}

// Replaces the earlier results entirely, so a folder missing from the new check goes back to a
// blank cell. Should two spellings clean to one path, emplace keeps the first.
void JournalModel::SetIntegrity(std::map<QString, bool> intact)
{
    beginResetModel();
    intact_.clear();
    for (auto& [folder, ok] : intact)
        intact_.emplace(QDir::cleanPath(folder), ok);
    endResetModel();
}

// No range check here or in the two methods below: the caller must pass a column from 0 to
// ColumnCount - 1.
QString JournalModel::Key(int column)
{
    return QString::fromLatin1(kColumns[column].Key);
}

QString JournalModel::Header(int column)
{
    return QString::fromUtf8(kColumns[column].Header);
}

bool JournalModel::Optional(int column)
{
    return kColumns[column].Optional;
}

// A valid parent means a question about a cell's children, and a flat table has none; answering
// with the real count would make it look like a tree.
int JournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(shown_.size()))
        return {};
    const JournalScan& scan = ScanAt(index.row());
    if (role == Qt::DisplayRole)
        return Text(scan, index.column());
    if (role == Qt::ToolTipRole && index.column() == Note)
        return scan.Note;
    if (role == Qt::ToolTipRole && index.column() == Signatures)
        return scan.Signatures;
    // Given just where a verdict exists; otherwise the code falls through to the empty answer and
    // no tooltip appears.
    if (role == Qt::ToolTipRole && index.column() == SampleResult && !scan.ResultVerdict.isEmpty())
        return scan.ResultVerdict;
    // The first test is a range and relies on Lange, Interpolated and Norm being neighbours in the
    // enum. A column inserted between them would be right-aligned as well.
    if (role == Qt::TextAlignmentRole
        && ((index.column() >= Lange && index.column() <= Norm) || index.column() == Temperature
            || index.column() == Result || index.column() == SampleResult))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // the tooltip holds the whole header where a narrow column cuts it
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        && section >= 0 && section < ColumnCount)
        return Header(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Builds the widgets, restores the saved columns and only then connects the filters, so that
// filling the controls sets off no filtering. Dialogs, links and menus go through three stored
// functions, which the rest of the class calls instead of exec() or QDesktopServices directly.
// Nothing is read from the journal here.
JournalWindow::JournalWindow(ScanSession& session, const QString& dataDir, const QString& iniPath,
    ChartWindow* chart, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , session_(session)
    , dataDir_(dataDir)
    , iniPath_(iniPath)
    , chart_(chart)
    , runDialog_([](QDialog& dialog) { return dialog.exec(); })
    , openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
    , runMenu_([](QMenu& menu, QPoint at) { menu.exec(at); })
{
    setObjectName(QStringLiteral("JournalWindow"));
    setWindowTitle(QStringLiteral("Журнал сканирований"));
    // Every column whole where the screen has room, the tubes' column included.
    const QRect screen = parent && parent->screen() ? parent->screen()->availableGeometry()
                                                    : QRect(0, 0, 1280, 720);
    // The preferred size is cut down to the parent's screen: on one 1280 wide the window starts at
    // 1280, not 1360.
    resize(std::min(1360, screen.width()), std::min(600, screen.height()));

    Search = new QLineEdit(this);
    Search->setPlaceholderText(
        QStringLiteral("Поиск: проба, партия, оператор, примечание, лаборатория, метод, продукт, "
                       "сорт, станция"));
    Search->setClearButtonEnabled(true);
    From = new QDateEdit(this);
    To = new QDateEdit(this);
    for (QDateEdit* edit : { From, To }) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        // Set before dateChanged is connected below, so this starting date does not count as a
        // range chosen by the operator.
        edit->setDate(QDate::currentDate());
    }
    VerdictFilter = new QComboBox(this);
    VerdictFilter->addItem(QStringLiteral("Все заключения"));
    for (const VerdictCodeName& c : kVerdictCodes) {
        const QString text = c.Verdict == NormVerdict::NoNorm ? QStringLiteral("без нормы")
                                                              : NormVerdictText(c.Verdict);
        // The verdict's code travels as the item's data and is what the filter gets, so the
        // wording can change freely. The first entry carries no code and means no restriction.
        VerdictFilter->addItem(text, QString::fromLatin1(c.Code));
    }

    MethodFilter = new QComboBox(this);
    MethodFilter->addItem(QStringLiteral("Все методики"));
    GradeFilter = new QComboBox(this);
    GradeFilter->addItem(QStringLiteral("Все сорта"));
    for (QComboBox* box : { MethodFilter, GradeFilter }) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->hide(); // until the journal holds a method or a grade to choose
    }

    Table = new QTableView(this);
    Table->setModel(&model_);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSortingEnabled(true);
    // Sets the model's sort column before any rows exist, so the first reading already comes out
    // newest first.
    Table->sortByColumn(JournalModel::Date, Qt::DescendingOrder);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
    QHeaderView* header = Table->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionsMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    Table->setWordWrap(false);
    // Lets eventFilter see the table's keys before the table does, which is how Return opens a
    // report.
    Table->installEventFilter(this);
    // Records the operator's own resizing. Until the first layout is done laidOut_ is false and
    // size changes are ignored; RestoreLayout and FitColumn write widths_ themselves.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // hiding a column resizes it to nothing; its width is kept for its return
        if (laidOut_ && size > 0)
            widths_[size_t(column)] = size;
    });
    connect(header, &QHeaderView::customContextMenuRequested, this,
        [this](const QPoint& at) { ColumnMenu(at); });
    // Must come before UpdateColumns, which needs the saved choice of optional columns that this
    // reads.
    RestoreLayout();
    UpdateColumns();

    Status = new QLabel(this);
    Status->setWordWrap(true);
    Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ReportButton = new QPushButton(QStringLiteral("Открыть отчёт"), this);
    FolderButton = new QPushButton(QStringLiteral("Открыть папку"), this);
    CompareButton = new QPushButton(QStringLiteral("Сравнить"), this);
    CompareButton->setToolTip(
        QStringLiteral("Кривые оттенка выбранных сканирований вместе в окне графика"));
    ExportButton = new QPushButton(QStringLiteral("Экспорт..."), this);
    ExportButton->setToolTip(
        QStringLiteral("Показанные строки в файл: CSV, книга Excel или CSV для таблиц"));
    ValidationButton = new QPushButton(QStringLiteral("Валидация..."), this);
    ValidationButton->setToolTip(QStringLiteral(
        "Согласие прибора с глазом: по выбранным строкам, а без выбора — по показанным"));
    ReloadButton = new QPushButton(QStringLiteral("Обновить"), this);
    AmendButton = new QPushButton(QStringLiteral("Изменить паспорт…"), this);
    AmendButton->setToolTip(QStringLiteral("Исправить паспорт или примечание завершённого "
                                           "сканирования: с причиной и новой редакцией отчёта"));
    SignButton = new QPushButton(QStringLiteral("Подписать…"), this);
    SignButton->setToolTip(QStringLiteral("Электронная подпись отчёта: «Проверил» или «Утвердил»"));
    HistoryButton = new QPushButton(QStringLiteral("История…"), this);
    HistoryButton->setToolTip(QStringLiteral("Изменения, подписи и редакции отчёта сканирования"));
    IntegrityButton = new QPushButton(QStringLiteral("Проверить целостность"), this);
    IntegrityButton->setToolTip(
        QStringLiteral("Сверить папки сканов с их манифестами, подписями, цепочкой и журналом"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(Search, 1);
    filters->addWidget(new QLabel(QStringLiteral("с"), this));
    filters->addWidget(From);
    filters->addWidget(new QLabel(QStringLiteral("по"), this));
    filters->addWidget(To);
    filters->addWidget(VerdictFilter);
    filters->addWidget(MethodFilter);
    filters->addWidget(GradeFilter);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Status, 1);
    for (QPushButton* b : { ReportButton, FolderButton, CompareButton, AmendButton, SignButton,
             HistoryButton, ExportButton, IntegrityButton, ValidationButton, ReloadButton })
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(filters);
    layout->addWidget(Table, 1);
    layout->addLayout(buttons);

    connect(Search, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    for (QDateEdit* edit : { From, To })
        connect(edit, &QDateEdit::dateChanged, this, [this] {
            // From here on the range belongs to the operator, and LoadDone stops widening it to
            // the journal's dates.
            rangeChosen_ = true;
            ApplyFilter();
        });
    for (QComboBox* box : { VerdictFilter, MethodFilter, GradeFilter })
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(Table, &QTableView::doubleClicked, this, [this] { OpenReport(); });
    connect(Table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { UpdateButtons(); });
    // A model reset empties the selection without a selectionChanged signal, so the buttons need
    // this second trigger.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { UpdateButtons(); });
    connect(ReportButton, &QPushButton::clicked, this, [this] { OpenReport(); });
    connect(FolderButton, &QPushButton::clicked, this, [this] { OpenFolder(); });
    connect(CompareButton, &QPushButton::clicked, this, [this] { Compare(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
    connect(ValidationButton, &QPushButton::clicked, this, [this] { ValidationClick(); });
    connect(ReloadButton, &QPushButton::clicked, this, [this] { Reload(); });
    connect(AmendButton, &QPushButton::clicked, this, [this] { AmendClick(); });
    connect(SignButton, &QPushButton::clicked, this, [this] { SignClick(); });
    connect(HistoryButton, &QPushButton::clicked, this, [this] { HistoryClick(); });
    connect(IntegrityButton, &QPushButton::clicked, this, [this] { CheckIntegrity(); });
    auto* reload = new QShortcut(QKeySequence::Refresh, this);
    connect(reload, &QShortcut::activated, this, [this] { Reload(); });
    // A scan's row is completed at its end: the window shows it then.
    sessionEnded_ = connect(&session_, &ScanSession::Ended, this, [this] {
        // Remembered even when the window is hidden: showEvent then does the reload, and nothing
        // is read for a window nobody sees.
        stale_ = true;
        if (isVisible())
            Reload();
    });
    UpdateStatus();
    UpdateButtons();
}

JournalWindow::~JournalWindow()
{
    // the program's end closes no window before it goes
    if (isVisible())
        SaveLayout();
    // Detached first, so the finished handler cannot run on a window half destroyed. With that
    // handler gone nobody else deletes the thread, hence the delete here, after wait(): destroying
    // a running QThread ends the program.
    if (checker_) {
        // It reads files alone and ends on its own within moments.
        checker_->disconnect(this);
        checker_->wait();
        delete checker_;
    }
    EndReader(loader_, loaderLine_.get());
    EndReader(comparer_, comparerLine_.get());
}

// Ends a reading thread with a bounded delay: up to a second for it to finish by itself, then, if
// a server line is given, a cut and up to a second more. The closing program therefore waits about
// two seconds at most for one reader.
void JournalWindow::EndReader(QThread* reader, ServerLine* line)
{
    if (!reader)
        return;
    reader->disconnect(this);
    // A server silent mid-statement must not hold the program's exit: its socket is shut
    // down so that the reader returns; one still connecting is left to finish on its own
    // (it holds nothing of the window's).
    bool done = reader->wait(QDeadlineTimer(kLoaderGraceMs));
    if (!done && line) {
        line->Cut();
        done = reader->wait(QDeadlineTimer(kLoaderGraceMs));
    }
    // A thread that has stopped can be deleted at once. One still running must outlive this call,
    // so it is left to delete itself when it finishes.
    if (done)
        delete reader;
    else
        connect(reader, &QThread::finished, reader, &QObject::deleteLater);
}

// Verifies the scan folders against their manifests and the journal on a separate thread, then
// puts the answers into the Integrity column. A call made while a check is running does nothing.
void JournalWindow::CheckIntegrity()
{
    if (checker_)
        return;
    const QString dataDir = dataDir_;
    const QString journalFile = ReadJournalSettings(dataDir_, iniPath_).SqliteFile;
    // Shared between the thread, which fills it, and the finished handler, which reads it after
    // the thread's work is over, so no lock is needed.
    auto result = std::make_shared<VerifyResult>();
    // Reads every scan folder: never on the window's thread.
    QThread* thread = QThread::create([dataDir, journalFile, result] {
        const VerifyJournal journal = ReadVerifyJournal(journalFile);
        *result = VerifyTree(dataDir, journal, TrustedStationKeys(journal));
    });
    checker_ = thread;
    IntegrityButton->setEnabled(false);
    Say(QStringLiteral("Проверка целостности…"));
    // With the window as the receiver, the handler runs on the window's thread, where touching the
    // model and the widgets is allowed.
    connect(thread, &QThread::finished, this, [this, thread, result] {
        thread->deleteLater();
        // Clears the guard at the top, so another check can start, and tells the destructor there
        // is nothing to wait for.
        checker_ = nullptr;
        IntegrityButton->setEnabled(true);
        model_.SetIntegrity(result->Intact);
        // Counts as a choice of the operator's: the column stays shown and is saved with the
        // layout.
        ShowColumn(JournalModel::Integrity, true);
        Say(QStringLiteral("Целостность: %1").arg(VerifySummary(*result)));
        Q_EMIT IntegrityChecked();
    });
    thread->start();
}

// Changes what triggers the reload after a scan: the writer's EndWritten takes over from the
// session's Ended. The old connection is dropped so that one ending does not set off both.
void JournalWindow::FollowWriter(JournalWriter& writer)
{
    disconnect(sessionEnded_);
    // from the writer's thread, queued to this one
    connect(&writer, &JournalWriter::EndWritten, this, [this] {
        stale_ = true;
        if (isVisible())
            Reload();
    });
}

// show() reloads a stale journal through showEvent. Focus goes to the table, so the arrow keys and
// Return work at once.
void JournalWindow::Open()
{
    show();
    raise();
    activateWindow();
    Table->setFocus();
}

void JournalWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        Reload();
}

// The usual moment for saving the columns; the destructor covers the case where the window is
// still visible at the end.
void JournalWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    SaveLayout();
}

bool JournalWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenReport();
            // The key is consumed, so the table does not handle it as well. Key_Enter is the one
            // on the numeric keypad.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Starts one reading of the journal and returns at once; LoadDone finishes the work. Calls made
// while a reading is under way are merged: three of them lead to a single further reading, started
// by LoadDone.
void JournalWindow::Reload()
{
    stale_ = false;
    if (loading_) {
        reloadAgain_ = true;
        return;
    }
    loading_ = true;
    // Kept in settings_ as well as copied for the thread: comparing and exporting later use the
    // settings this listing was read with, even if the ini file has changed since.
    settings_ = ReadJournalSettings(dataDir_, iniPath_);
    const JournalSettings settings = settings_;
    auto load = std::make_shared<Load>();
    auto line = std::make_shared<ServerLine>();
    // Read on a thread of its own: a server far away never holds up the window.
    QThread* thread = QThread::create([settings, load, line] {
        // An exception that left the thread's function would end the program, so errors are turned
        // into text here and shown by LoadDone.
        try {
            load->Listing = ListJournal(settings, {}, ServerFallback::StationFile, line.get());
        } catch (const JournalError& error) {
            load->Error = error.Text();
        } catch (const std::exception& error) {
            load->Error = JournalSentence(QStringLiteral("Журнал сканирований не прочитан"),
                QStringLiteral("ошибка программы (%1)").arg(QString::fromUtf8(error.what())));
        }
    });
    // Held with its server line so that the destructor can wait for the reader and cut its
    // connection.
    loader_ = thread;
    loaderLine_ = line;
    // Connected before start(), since a quick reading could otherwise finish before anybody
    // listens. The captured load keeps the result alive until it is moved out.
    connect(thread, &QThread::finished, this, [this, thread, load] {
        thread->deleteLater();
        LoadDone(std::move(*load));
    });
    thread->start();
    UpdateStatus();
}

// Takes a finished reading into the window. The order matters: the flags about the rows are worked
// out before the rows are moved into the model, the choices are filled from the model, and the
// filter is applied last, when the range and the choices are settled.
void JournalWindow::LoadDone(Load load)
{
    loading_ = false;
    if (!load.Error.isEmpty()) {
        notice_ = load.Error;
        // A failed reading empties the table, so rows of an earlier reading do not stand beside
        // the error as if they were current.
        fromServer_ = false;
        model_.SetScans({});
    } else {
        notice_ = load.Listing.Notice;
        fromServer_ = load.Listing.FromServer;
        // The range spans the journal until the operator sets it.
        if (!rangeChosen_) {
            // Both ends start from today and are widened by the scans: with scans from 3 to 10
            // March and today the 20th, the range is 3 to 20 March. An empty journal gives today
            // alone.
            QDate first = QDate::currentDate(), last = first;
            for (const JournalScan& s : load.Listing.Scans)
                if (s.StartedAt.isValid()) {
                    first = std::min(first, s.StartedAt.date());
                    last = std::max(last, s.StartedAt.date());
                }
            // Without the blockers setDate would fire dateChanged, mark the range as the
            // operator's and freeze it at this reading.
            const QSignalBlocker fromQuiet(From), toQuiet(To);
            From->setDate(first);
            To->setDate(last);
        }
        severalTubes_ = std::any_of(load.Listing.Scans.begin(), load.Listing.Scans.end(),
            [](const JournalScan& s) { return s.Tube > 1; });
        methodResults_ = std::any_of(load.Listing.Scans.begin(), load.Listing.Scans.end(),
            [](const JournalScan& s) { return !s.Grade.isEmpty() || s.ResultMin; });
        model_.SetScans(std::move(load.Listing.Scans));
        FillChoices();
        ApplyFilter();
    }
    UpdateColumns();
    if (!laidOut_) {
        // once, over the first rows; from then on the operator's widths stand
        for (int c = 0; c < JournalModel::ColumnCount; ++c)
            if (!Table->isColumnHidden(c) && widths_[size_t(c)] == 0)
                FitColumn(c);
        laidOut_ = true;
        FitWindow();
    }
    if (!Table->isColumnHidden(JournalModel::Signatures)) {
        // a signature given since is the program's own words: widened to show it whole
        QHeaderView* header = Table->horizontalHeader();
        // Measures the widest signature text among the visible rows. The column is refitted just
        // when that text exceeds it, so a width the operator made larger is left alone.
        int widest = 0;
        for (int row = 0; row < model_.rowCount(); ++row)
            widest = std::max(widest,
                Table->fontMetrics().horizontalAdvance(
                    model_.index(row, JournalModel::Signatures).data().toString()));
        if (widest > header->sectionSize(JournalModel::Signatures))
            FitColumn(JournalModel::Signatures);
    }
    UpdateStatus();
    if (reloadAgain_) {
        // Cleared before the call, or LoadDone would start readings without end. Loaded is emitted
        // for this reading even when the next one has just begun.
        reloadAgain_ = false;
        Reload();
    }
    Q_EMIT Loaded();
}

// Puts the saved columns in their places from the left and gives them their widths. A name that
// matches no column is skipped without using up a place, and columns the saved layout does not
// name end up to the right of those it does: with "note, date" saved, the note comes first, the
// date second and the rest after them.
void JournalWindow::RestoreLayout()
{
    const JournalTableLayout layout = ReadJournalTableLayout(iniPath_);
    shownChoice_ = layout.Shown;
    QHeaderView* header = Table->horizontalHeader();
    int visual = 0;
    for (const JournalColumnWidth& saved : layout.Columns) {
        int column = 0;
        while (column < JournalModel::ColumnCount && JournalModel::Key(column) != saved.Name)
            ++column;
        if (column == JournalModel::ColumnCount)
            continue;
        header->moveSection(header->visualIndex(column), visual++);
        // Zero marks a column that was never fitted; it stays zero here, so the first fitting or
        // showing still sizes it.
        if (saved.Width > 0) {
            header->resizeSection(column, saved.Width);
            widths_[size_t(column)] = saved.Width;
        }
    }
}

// Does nothing until the first layout is done: before that widths_ may still hold zeros, and
// saving them would spoil the operator's settings.
void JournalWindow::SaveLayout()
{
    if (!laidOut_)
        return;
    JournalTableLayout layout;
    const QHeaderView* header = Table->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        // Written in the order on the screen, which is how RestoreLayout reads it back. The width
        // comes from widths_, because the header reports zero for a hidden column.
        layout.Columns.push_back({ JournalModel::Key(column), widths_[size_t(column)] });
    }
    layout.Shown = shownChoice_;
    try {
        WriteJournalTableLayout(iniPath_, layout);
    } catch (const IniWriteError& e) {
        // A layout that cannot be written is logged and no more: this runs while the window hides
        // or is destroyed, when a message would have no place to appear.
        qWarning().noquote() << e.what();
    }
}

// Decides which columns are hidden. Tube follows the data alone, and columns that are not optional
// stay visible. An optional one follows the operator's choice once there is one, even an empty
// list, which hides them all; until then Station appears for a server's journal and the method's
// columns when there are results.
void JournalWindow::UpdateColumns()
{
    for (int c = 0; c < JournalModel::ColumnCount; ++c) {
        bool hidden = false;
        if (c == JournalModel::Tube)
            hidden = !severalTubes_;
        else if (JournalModel::Optional(c))
            hidden = shownChoice_ ? !shownChoice_->contains(JournalModel::Key(c))
                                  : !((c == JournalModel::Station && fromServer_)
                                      || (MethodColumn(c) && methodResults_));
        const bool was = Table->isColumnHidden(c);
        Table->setColumnHidden(c, hidden);
        // A column shown for the first time after the initial layout has no width yet and is
        // fitted now; one that has been fitted or resized before keeps its width.
        if (was && !hidden && laidOut_ && widths_[size_t(c)] == 0)
            FitColumn(c);
    }
}

void JournalWindow::FitColumn(int column)
{
    QHeaderView* header = Table->horizontalHeader();
    Table->resizeColumnToContents(column);
    int width = header->sectionSize(column);
    // The cap gives way to the header: contents of 500 are cut to 320, but to 350 if the header
    // needs 350. Contents of 200 under a short header stay at 200.
    if (FreeText(column))
        width = std::max(std::min(width, kFitMaxWidth), header->sectionSizeHint(column));
    header->resizeSection(column, width);
    // Stored directly, as sectionResized is ignored before the first layout and is not emitted
    // when the size stays the same.
    widths_[size_t(column)] = width;
}

// Widens the window until the visible columns fit without scrolling sideways, and never narrows
// it. The sum takes in the margins, the table's frame and the vertical scroll bar, which would
// otherwise cover part of the last column.
void JournalWindow::FitWindow()
{
    int needed = contentsMargins().left() + contentsMargins().right() + 2 * Table->frameWidth()
        + Table->verticalScrollBar()->sizeHint().width();
    if (const QLayout* box = layout())
        needed += box->contentsMargins().left() + box->contentsMargins().right();
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        if (!Table->isColumnHidden(c))
            needed += widths_[size_t(c)] > 0 ? widths_[size_t(c)] : Table->columnWidth(c);
    const QScreen* on = screen();
    const int room = on ? on->availableGeometry().width() : needed;
    // Limited by the screen: 1700 needed on a screen of 1600 gives 1600, and the table scrolls for
    // the rest.
    if (width() < needed)
        resize(std::min(needed, room), height());
}

void JournalWindow::ShowColumn(int column, bool shown)
{
    if (column < 0 || column >= JournalModel::ColumnCount || !JournalModel::Optional(column))
        return;
    // The choice is built from what is visible at this moment with the one column changed. Columns
    // shown by default thus become part of the explicit choice, and the defaults no longer apply
    // afterwards.
    QStringList chosen;
    for (int c = 0; c < JournalModel::ColumnCount; ++c)
        if (JournalModel::Optional(c) && (c == column ? shown : !Table->isColumnHidden(c)))
            chosen << JournalModel::Key(c);
    shownChoice_ = chosen;
    UpdateColumns();
}

void JournalWindow::ColumnMenu(const QPoint& at)
{
    QMenu menu(this);
    for (int c = 0; c < JournalModel::ColumnCount; ++c) {
        if (!JournalModel::Optional(c))
            continue;
        QAction* action = menu.addAction(JournalModel::Header(c));
        action->setCheckable(true);
        action->setChecked(!Table->isColumnHidden(c));
        // Connected after setChecked, so setting the initial tick does not count as a click and
        // record a choice.
        connect(action, &QAction::toggled, this, [this, c](bool on) { ShowColumn(c, on); });
    }
    // The position comes in the coordinates of the header's viewport, so it is mapped from there
    // and not from the window.
    runMenu_(menu, Table->horizontalHeader()->viewport()->mapToGlobal(at));
}

void JournalWindow::FillChoices()
{
    // the operator's choice stays while the rows still hold it
    const auto fill = [this](QComboBox* box, QString JournalScan::*field) {
        // Index 0 is the entry for no restriction, so it counts as no choice. The text is
        // remembered because positions shift when the list is rebuilt.
        const QString chosen = box->currentIndex() > 0 ? box->currentText() : QString();
        QStringList values;
        // Goes through the whole journal, not the filtered rows; otherwise choosing one method
        // would remove the others from the list. Values that differ in case alone are offered
        // once, in the first spelling met.
        for (const JournalScan& s : model_.All())
            if (!(s.*field).isEmpty() && !values.contains(s.*field, Qt::CaseInsensitive))
                values << s.*field;
        values.sort(Qt::CaseInsensitive);
        // Rebuilding the list changes the current index, and unblocked signals would filter on
        // half-filled boxes. The caller applies the filter once afterwards.
        const QSignalBlocker quiet(box);
        while (box->count() > 1)
            box->removeItem(1);
        box->addItems(values);
        // indexOf gives -1 for a value no longer present, and the added 1 turns that into entry 0,
        // no restriction. A value found at 2 becomes entry 3, since entry 0 is not in values.
        box->setCurrentIndex(std::max(0, int(values.indexOf(chosen)) + 1));
        box->setVisible(!values.isEmpty());
    };
    fill(MethodFilter, &JournalScan::Method);
    fill(GradeFilter, &JournalScan::Grade);
}

// Collects the controls into one filter and hands it to the model. Boxes left at their first entry
// leave their field unset.
void JournalWindow::ApplyFilter()
{
    JournalFilter filter;
    filter.Text = Search->text();
    filter.From = From->date();
    filter.To = To->date();
    if (VerdictFilter->currentIndex() > 0)
        filter.Verdict = VerdictFilter->currentData().toString();
    if (MethodFilter->currentIndex() > 0)
        filter.Method = MethodFilter->currentText();
    if (GradeFilter->currentIndex() > 0)
        filter.Grade = GradeFilter->currentText();
    model_.SetFilter(filter);
    UpdateStatus();
}

// Rebuilds the line from the window's state, so it can be called at any point. The counts are
// withheld during a reading, since they describe rows about to be replaced.
void JournalWindow::UpdateStatus()
{
    QStringList parts;
    if (loading_)
        parts << QStringLiteral("Журнал читается...");
    else
        parts << QStringLiteral("Показано %1 из %2.")
                     .arg(model_.ShownCount())
                     .arg(model_.All().size());
    if (fromServer_)
        parts << QStringLiteral("Журнал лаборатории на сервере.");
    if (!notice_.isEmpty())
        parts << notice_;
    if (!said_.isEmpty())
        parts << said_;
    Status->setText(parts.join(u' '));
}

void JournalWindow::UpdateButtons()
{
    const int selected
        = Table->selectionModel() ? int(Table->selectionModel()->selectedRows().size()) : 0;
    // The current row and the selection are separate things in a table: opening, amending and
    // signing act on the current row, comparing on the selected ones.
    const bool current = Current() != nullptr;
    ReportButton->setEnabled(current);
    FolderButton->setEnabled(current);
    // Amending and signing need a scan that has ended and has a folder; the history can be shown
    // for an unfinished one too.
    const bool finished
        = current && !Current()->EndedBy.isEmpty() && !Current()->ScanFolder.isEmpty();
    AmendButton->setEnabled(finished);
    SignButton->setEnabled(finished);
    HistoryButton->setEnabled(current);
    // Off while curves are being read: Compare refuses a second run until CompareDone clears
    // comparing_.
    CompareButton->setEnabled(selected > 0 && chart_ && !comparing_);
    ExportButton->setEnabled(model_.ShownCount() > 0);
    ValidationButton->setEnabled(model_.ShownCount() > 0);
}

// Sets the last part of the status line. The text survives reloads and filter changes until the
// next Say, and an empty one clears it.
void JournalWindow::Say(const QString& text)
{
    said_ = text;
    UpdateStatus();
}

// The pointer leads into the model's rows and holds until the next SetScans. A caller that opens a
// dialog before its last use of the scan must copy it first. The result is null when there is no
// current row.
const JournalScan* JournalWindow::Current() const
{
    const QModelIndex index = Table->currentIndex();
    if (!index.isValid() || index.row() >= model_.ShownCount())
        return nullptr;
    return &model_.ScanAt(index.row());
}

void JournalWindow::OpenReport()
{
    const JournalScan* scan = Current();
    if (!scan)
        return;
    if (scan->ReportFile.isEmpty()) {
        Say(QStringLiteral("У этого сканирования нет отчёта."));
        return;
    }
    // The journal may list scans made on another station, whose report path means nothing on this
    // computer, so the file is looked for before it is opened.
    if (!QFileInfo::exists(scan->ReportFile)) {
        Say(QStringLiteral("Отчёт не найден: %1 (на этом компьютере его нет или он удалён).")
                .arg(QDir::toNativeSeparators(scan->ReportFile)));
        return;
    }
    // Removes an earlier complaint, which would otherwise remain beside a report that did open.
    Say({});
    openUrl_(QUrl::fromLocalFile(scan->ReportFile));
}

void JournalWindow::OpenFolder()
{
    const JournalScan* scan = Current();
    if (!scan)
        return;
    // isDir() also refuses a path where a plain file stands. The two causes get different
    // messages, as a missing folder can be looked for by its path.
    if (scan->ScanFolder.isEmpty() || !QFileInfo(scan->ScanFolder).isDir()) {
        Say(scan->ScanFolder.isEmpty() ? QStringLiteral("У этого сканирования нет папки.")
                                       : QStringLiteral("Папка сканирования не найдена: %1.")
                                             .arg(QDir::toNativeSeparators(scan->ScanFolder)));
        return;
    }
    Say({});
    openUrl_(QUrl::fromLocalFile(scan->ScanFolder));
}

// The curves "Сравнить" draws, as their reader leaves them.
struct JournalWindow::CompareLoad
{
    std::vector<ComparedScan> Scans;
    // When this is set, Scans may hold the curves read before the failure; CompareDone then shows
    // the text and draws none of them.
    QString Error;
};

// Reads the curves of the selected scans on a worker thread and leaves the drawing to CompareDone.
// It needs a chart window and at least one selected row, and refuses to start while an earlier
// comparison is still reading.
void JournalWindow::Compare()
{
    if (!chart_ || comparing_)
        return;
    QModelIndexList rows = Table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // In the table's order, top to bottom.
    std::sort(rows.begin(), rows.end(),
        [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // Names and ids are copied out now, because a reload may replace the model's rows while the
    // thread is still working through them.
    std::vector<std::pair<QString, QString>> wanted; // each curve's name and its scan's id
    for (const QModelIndex& row : rows) {
        const JournalScan& scan = model_.ScanAt(row.row());
        wanted.emplace_back(CompareName(scan), scan.Id);
    }
    const JournalSettings settings = settings_;
    // Taken together with settings_, so the curves are read from the same journal, server or file,
    // that the listed ids came from.
    const bool fromServer = fromServer_;
    auto load = std::make_shared<CompareLoad>();
    auto line = std::make_shared<ServerLine>();
    // Read on a thread of its own, as the journal is: a slow server never freezes the window.
    QThread* thread = QThread::create([settings, fromServer, wanted, load, line] {
        try {
            for (const auto& [name, id] : wanted)
                load->Scans.push_back(
                    { name, ReadJournalReadings(settings, fromServer, id, line.get()) });
        } catch (const JournalError& error) {
            load->Error = error.Text();
        } catch (const std::exception& error) {
            load->Error = JournalSentence(QStringLiteral("Кривые для сравнения не прочитаны"),
                QStringLiteral("ошибка программы (%1)").arg(QString::fromUtf8(error.what())));
        }
    });
    comparer_ = thread;
    comparerLine_ = line;
    comparing_ = true;
    connect(thread, &QThread::finished, this, [this, thread, load] {
        thread->deleteLater();
        CompareDone(*load);
    });
    thread->start();
    Say(QStringLiteral("Кривые для сравнения читаются..."));
    UpdateButtons();
}

void JournalWindow::CompareDone(CompareLoad& load)
{
    // Cleared before UpdateButtons, which reads it to decide whether Compare may be pressed again.
    comparing_ = false;
    UpdateButtons();
    if (!load.Error.isEmpty()) {
        Say(load.Error);
    } else if (chart_) {
        Say({});
        chart_->ShowCompare(load.Scans);
        chart_->Open();
    }
    // Emitted after a failure too, so a listener learns that the comparison is over, not that it
    // succeeded.
    Q_EMIT Compared();
}

void JournalWindow::ExportClick()
{
    using F = JournalArguments::Format;
    // One row for each kind of file; filters below is built in the same order, so an index into
    // one is an index into the other. Two kinds share the suffix csv, so the format is taken from
    // the chosen filter and not from the file's name.
    const struct
    {
        const char* Filter;
        const char* Suffix;
        F As;
    } choices[] = {
        { "CSV (*.csv)", "csv", F::Csv },
        { "Книга Excel (*.xlsx)", "xlsx", F::Xlsx },
        { "CSV для таблиц (*.csv)", "csv", F::SheetCsv },
    };
    QStringList filters;
    for (const auto& choice : choices)
        filters << QString::fromUtf8(choice.Filter);
    QFileDialog dialog(this, QStringLiteral("Экспорт журнала"), QFileInfo(iniPath_).absolutePath());
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    const QString name
        = QStringLiteral("Журнал сканирований %1").arg(QDate::currentDate().toString(Qt::ISODate));
    dialog.selectFile(name + QStringLiteral(".csv"));
    // the file's name follows the kind chosen, as the operator sees it in the box
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        const qsizetype i = filters.indexOf(filter);
        if (i < 0)
            return;
        const QString suffix = QString::fromLatin1(choices[i].Suffix);
        dialog.setDefaultSuffix(suffix);
        const QStringList chosen = dialog.selectedFiles();
        // completeBaseName cuts at the last dot alone, so "journal.2026.csv" becomes
        // "journal.2026.xlsx" when the workbook is chosen.
        const QString base = chosen.isEmpty() ? name : QFileInfo(chosen.front()).completeBaseName();
        dialog.selectFile(base + u'.' + suffix);
    });
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    // A filter the list does not know falls back to plain CSV.
    Export(dialog.selectedFiles().front(), chosen < 0 ? F::Csv : choices[chosen].As);
}

void JournalWindow::ValidationClick()
{
    QFileDialog dialog(
        this, QStringLiteral("Отчёт о согласии с глазом"), QFileInfo(iniPath_).absolutePath());
    dialog.setNameFilters({ QStringLiteral("PDF (*.pdf)") });
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(
        QStringLiteral("Согласие с глазом %1.pdf").arg(QDate::currentDate().toString(Qt::ISODate)));
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    Validate(dialog.selectedFiles().front());
}

// Writes the agreement report for the selected rows or, with none selected, for the rows shown: a
// PDF at the given path and its pairs as a CSV beside it. Returns false, with the reason in the
// status line, when there are no pairs or a file cannot be written.
bool JournalWindow::Validate(const QString& path)
{
    const QModelIndexList rows = Table->selectionModel()->selectedRows();
    std::vector<JournalScan> scans;
    for (const QModelIndex& row : rows)
        scans.push_back(model_.ScanAt(row.row()));
    const bool selected = !scans.empty();
    if (!selected)
        scans = model_.Shown();
    AgreementReportInput input;
    input.Pairs = AgreementPairsOf(scans, {});
    // Checked before the files are touched, so an existing report is not replaced by an empty one.
    if (input.Pairs.empty()) {
        Say(QStringLiteral("Среди %1 строк нет сканирований с обеими конечными точками (прибора и "
                           "глаза): отчёт не составлен.")
                .arg(selected ? QStringLiteral("выбранных") : QStringLiteral("показанных")));
        return false;
    }
    // Tells the report's reader which rows it rests on. Range and search are named just for the
    // shown rows, since a selection was picked by hand; the range also has to be the operator's
    // own.
    QStringList scope;
    scope << (selected ? QStringLiteral("выбранные строки журнала (%1)").arg(scans.size())
                       : QStringLiteral("показанные строки журнала (%1)").arg(scans.size()));
    if (!selected && rangeChosen_)
        scope << QStringLiteral("с %1 по %2")
                     .arg(From->date().toString(QStringLiteral("dd.MM.yyyy")),
                         To->date().toString(QStringLiteral("dd.MM.yyyy")));
    if (!selected && !Search->text().trimmed().isEmpty())
        scope << QStringLiteral("поиск «%1»").arg(Search->text().trimmed());
    input.Scope = scope.join(QStringLiteral(", "));
    input.Criteria = ReadAgreementCriteria(iniPath_);
    const QFileInfo pdf(path);
    // The PDF's name up to its last dot with .csv added, in the same folder: "eye.may.pdf" gives
    // "eye.may.csv".
    const QString csv = pdf.dir().filePath(pdf.completeBaseName() + QStringLiteral(".csv"));
    // Both contents are made before the loop's first pass, so an error in composing either one
    // leaves both files as they were.
    for (const auto& [file, bytes] : { std::pair { path, AgreementReportPdf(input) },
             std::pair { csv, AgreementPairsCsv(input.Pairs) } })
        try {
            DurableFile::Replace(file, bytes);
        } catch (const FileFailure& failure) {
            Say(QStringLiteral("Отчёт о согласии не записан в %1: %2.")
                    .arg(QDir::toNativeSeparators(file), failure.Cause()));
            return false;
        }
    Say(QStringLiteral("Отчёт о согласии (пар: %1) в %2.")
            .arg(input.Pairs.size())
            .arg(QDir::toNativeSeparators(path)));
    return true;
}

// Writes the shown rows, in the table's order, to the given path. Returns true once the file is
// written; on a failure of reading or writing it puts the cause in the status line and returns
// false.
bool JournalWindow::Export(const QString& path, JournalArguments::Format format)
{
    std::vector<JournalResult> results;
    if (format == JournalArguments::Format::Xlsx) {
        // the workbook's second sheet: the listed scans' samples as the journal holds them
        try {
            // Read before the file is replaced: if the samples' results cannot be had, the export
            // stops and a workbook already at that path stays. For the CSV formats results remains
            // empty.
            results = ReadJournalResults(settings_, fromServer_, model_.Shown());
        } catch (const JournalError& error) {
            Say(QStringLiteral("Экспорт не записан в %1: результаты проб не прочитаны: %2")
                    .arg(QDir::toNativeSeparators(path), error.Text()));
            return false;
        }
    }
    try {
        DurableFile::Replace(path, JournalFile(model_.Shown(), format, results));
    } catch (const FileFailure& failure) {
        Say(QStringLiteral("Экспорт не записан в %1: %2.")
                .arg(QDir::toNativeSeparators(path), failure.Cause()));
        return false;
    }
    Say(QStringLiteral("Строк в %1: %2.")
            .arg(QDir::toNativeSeparators(path))
            .arg(model_.ShownCount()));
    // Reached after the file has been written, so a failed export leaves no audit entry.
    RecordExportAudit(dataDir_, path);
    return true;
}
