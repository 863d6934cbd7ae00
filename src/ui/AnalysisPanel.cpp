/*
 * Runs the analysis of an existing recording from the chart window. A choice in the menu becomes
 * an AnalysisRequest, Start hands it to the runner and shows the progress controls, and the
 * runner's Finished signal leads to Done, which writes the output and emits the signals the window
 * draws from. MakeProgress has to be called before Start, because Start uses the progress bar and
 * the cancel button without a check. The session is consulted to keep the choices away while a
 * scan runs.
 */
#include "ui/AnalysisPanel.h"

#include "app/AppNames.h"
#include "scan/ScanFolder.h"
#include "settings/SettingsFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

// Keeps the session and the dialog runner as references, so both must outlive the panel.
AnalysisPanel::AnalysisPanel(QWidget* window, const ScanSession& session, const QString& iniPath,
    const std::function<int(QDialog&)>& runDialog)
    : window_(window)
    , session_(session)
    , iniPath_(iniPath)
    , runDialog_(runDialog)
{
    Button = new QPushButton(QStringLiteral("Анализ записи..."), window);
    Button->setToolTip(
        QStringLiteral("Измерить заново папку сканирования или видеозапись пробирки"));
    auto* menu = new QMenu(Button);
    menu->addAction(QStringLiteral("Папка сканирования..."), this, [this] { ChooseFolder(); });
    menu->addAction(QStringLiteral("Видеофайл..."), this, [this] { ChooseVideo(); });
    Button->setMenu(menu);
    connect(&runner_, &AnalysisRunner::Finished, this, [this] { Done(); });
}

void AnalysisPanel::MakeProgress()
{
    Progress = new QProgressBar(window_);
    // Thousandths, which %p turns into per cent: a value of 250 shows as 25 %.
    Progress->setRange(0, 1000);
    Progress->setFormat(QStringLiteral("Анализ записи: %p %"));
    CancelButton = new QPushButton(QStringLiteral("Отмена"), window_);
    Progress->hide();
    CancelButton->hide();
    connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(&runner_, &AnalysisRunner::Progress, Progress, &QProgressBar::setValue);
}

void AnalysisPanel::ChooseFolder()
{
    if (session_.Running() || runner_.Running())
        return;
    QFileDialog dialog(window_, QStringLiteral("Папка сканирования для анализа"),
        QFileInfo(iniPath_).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The photos' own folder stands for the scan folder that holds it, as for --analyse.
    const QString folder = ScanFolderOfChoice(dialog.selectedFiles().front());
    AnalysisRequest request;
    request.Path = folder;
    // A folder from before scan.ini was written is read with the markers on the screen.
    if (!QFileInfo::exists(ScanIniPath(folder)) && defaults_)
        request.Markers = defaults_().Markers;
    Start(request);
}

void AnalysisPanel::ChooseVideo()
{
    if (session_.Running() || runner_.Running())
        return;
    QFileDialog dialog(window_, QStringLiteral("Видеозапись для анализа"),
        QFileInfo(iniPath_).absolutePath(),
        QStringLiteral("Видео (*.mkv *.mp4 *.webm *.avi *.mov);;Все файлы (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog_(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    AnalysisRequest request;
    request.Path = dialog.selectedFiles().front();
    // Without a provider of defaults the period and the standard come from AnalysisDefaults
    // itself, and the request's markers stay as they were constructed.
    const AnalysisDefaults defaults = defaults_ ? defaults_() : AnalysisDefaults {};
    if (defaults_)
        request.Markers = defaults.Markers;
    request.PeriodSeconds = defaults.PeriodSeconds;
    request.Standard = defaults.Standard;
    Start(request);
}

bool AnalysisPanel::Start(const AnalysisRequest& request)
{
    if (runner_.Running())
        return false;
    // LastFolder must not name the previous run's folder if this one fails or is cancelled.
    folder_.clear();
    // the samples are judged by the data folder's methods, as a scan is
    AnalysisRequest judged = request;
    // A methods file named by the caller is kept; otherwise the path is worked out from the ini's
    // folder.
    if (judged.MethodsIniPath.isEmpty())
        judged.MethodsIniPath = MethodsIniPath(QFileInfo(iniPath_).absolutePath() + u'/');
    runner_.Start(judged);
    Progress->setValue(0);
    Progress->show();
    CancelButton->setEnabled(true);
    CancelButton->show();
    UpdateButton();
    return true;
}

void AnalysisPanel::Cancel()
{
    if (!runner_.Running())
        return;
    // Only asks for the end: the controls stay until Finished brings Done. The button is disabled
    // against a second press, and Start enables it again.
    runner_.Cancel();
    CancelButton->setEnabled(false);
}

void AnalysisPanel::UpdateButton()
{
    Button->setEnabled(!session_.Running() && !runner_.Running());
}

// Picks one of three endings, an error taking precedence over a cancel. Ended goes out last in
// each of them, so a listener can rely on it for tidying up.
void AnalysisPanel::Done()
{
    Progress->hide();
    CancelButton->hide();
    UpdateButton();
    const auto showProblem = [this](const QString& text) {
        QMessageBox::critical(window_, ProgramName(), text, QMessageBox::Ok);
    };
    if (!runner_.Error().isEmpty()) {
        showProblem(runner_.Error());
    } else if (runner_.Cancelled()) {
        // A cancel that came after the last reading still writes nothing.
        Q_EMIT Cancelled();
    } else {
        // folder_ is set before the signals go out, since a listener may read LastFolder. If the
        // writing throws it stays empty, Written is skipped and Analysed still delivers the
        // readings.
        try {
            folder_ = WriteAnalysisOutput(runner_.Plan(), runner_.Result(), runner_.Started());
        } catch (const std::exception& e) {
            showProblem(QString::fromUtf8(e.what()));
        }
        if (!folder_.isEmpty())
            Q_EMIT Written(runner_.Plan(), runner_.Result(), runner_.Started(), folder_);
        Q_EMIT Analysed(runner_.Plan(), runner_.Result());
    }
    Q_EMIT Ended();
}

// Builds one sentence from optional parts, for example "Анализ записи /data/a.mkv: отсчётов 12
// через 5 с, результаты в /data/out."
QString AnalysisNote(
    const AnalysisPlan& plan, const AnalysisResult& result, const QString& outputDir)
{
    QString note = QStringLiteral("Анализ записи %1").arg(QDir::toNativeSeparators(plan.Path));
    if (!plan.ScanNote.isEmpty())
        note += QStringLiteral(" («%1»)").arg(plan.ScanNote);
    note += QStringLiteral(": отсчётов %1").arg(result.Readings.size());
    if (plan.Is == AnalysisPlan::Kind::Video)
        note += QStringLiteral(" через %1 с").arg(plan.PeriodSeconds);
    if (result.Damaged)
        note += QStringLiteral(", ") + AnalysisDamageLine(result);
    if (!outputDir.isEmpty())
        note += QStringLiteral(", результаты в %1").arg(QDir::toNativeSeparators(outputDir));
    return note + u'.';
}
