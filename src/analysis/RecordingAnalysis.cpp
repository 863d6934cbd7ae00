#include "analysis/RecordingAnalysis.h"

#include "analysis/VideoFrames.h"
#include "measure/Measure.h"
#include "platform/DurableFile.h"
#include "scan/Cp1251.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <algorithm>

namespace {

[[noreturn]] void Refuse(const QString& sentence)
{
    throw AnalysisInputError(sentence.toStdString());
}

QString Quoted(const QString& path)
{
    return QStringLiteral("«%1»").arg(QDir::toNativeSeparators(path));
}

// Both fetches of a reading's tick deliver the same picture.
class StillSource : public FrameSource
{
public:
    explicit StillSource(QImage image)
        : image_(std::move(image))
    {
    }
    void GrabFrame() override { }
    bool FetchFrame(HeldFrame& target) override
    {
        if (image_.isNull())
            return false;
        target = image_;
        return true;
    }

private:
    QImage image_;
};

RecordChoices EveryColumn()
{
    RecordChoices all;
    all.IsSaveR = all.IsSaveG = all.IsSaveB = true;
    all.IsSaveH255 = all.IsSaveH360 = all.IsSaveRG = true;
    return all;
}

QString AnalysisNote(const AnalysisPlan& plan)
{
    QString note = QStringLiteral("Анализ записи: %1").arg(QDir::toNativeSeparators(plan.Path));
    if (!plan.ScanNote.isEmpty())
        note += QStringLiteral(" («%1»)").arg(plan.ScanNote);
    return note;
}

// The scan whose photos these are: the latest section started at or before a photo's
// modification time.
bool BelongsTo(
    const RecordedPhoto& photo, const std::vector<ScanIniSection>& sections, size_t chosen)
{
    const QDateTime written = QFileInfo(photo.Path).lastModified();
    size_t owner = 0;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].Start.isValid() && sections[i].Start <= written)
            owner = i;
    return owner == chosen;
}

} // namespace

MarkerSet ParseMarkersArgument(const QStringList& values)
{
    const QStringList parts
        = values.join(u' ').split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    std::vector<MarkerPos> pos;
    for (const QString& part : parts) {
        const std::optional<MarkerPos> p = ParseMarkerPos(part);
        if (!p || parts.size() != 3)
            Refuse(QStringLiteral("Метки задаются тремя парами X,Y (образец, белый, чёрный), "
                                  "например --markers 150,110 40,110 260,110."));
        if (p->Left < 0 || p->Left > kMarkerMaxX || p->Top < 0 || p->Top > kMarkerMaxY)
            Refuse(QStringLiteral("Метка «%1» вне кадра предпросмотра: X должен быть от 0 до %2, "
                                  "Y от 0 до %3.")
                       .arg(part)
                       .arg(kMarkerMaxX)
                       .arg(kMarkerMaxY));
        pos.push_back(*p);
    }
    if (pos.size() != 3)
        Refuse(QStringLiteral("Метки задаются тремя парами X,Y (образец, белый, чёрный), "
                              "например --markers 150,110 40,110 260,110."));
    return { pos[0], pos[1], pos[2] };
}

int32_t ParsePeriodArgument(const QString& value)
{
    bool ok = false;
    const int period = value.trimmed().toInt(&ok);
    if (!ok || period < 1)
        Refuse(QStringLiteral("Период задаётся целым числом секунд от 1, а не «%1».").arg(value));
    return period;
}

std::vector<RecordedPhoto> ListRecordedPhotos(const QString& photosDir)
{
    static const QRegularExpression name(
        QStringLiteral("^(\\d{2,})-(\\d{2})-(\\d{2})( - Ланга)?( \\(\\d+\\))?\\.bmp$"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<RecordedPhoto> photos;
    const QStringList files = QDir(photosDir).entryList(QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QRegularExpressionMatch m = name.match(file);
        if (!m.hasMatch())
            continue;
        const int64_t seconds = m.captured(1).toLongLong() * 3600 + m.captured(2).toInt() * 60
            + m.captured(3).toInt();
        photos.push_back({ photosDir + u'/' + file, seconds * 1000 });
    }
    std::stable_sort(photos.begin(), photos.end(),
        [](const RecordedPhoto& a, const RecordedPhoto& b) { return a.ElapsedMs < b.ElapsedMs; });
    return photos;
}

AnalysisPlan PlanAnalysis(const AnalysisRequest& request)
{
    AnalysisPlan plan;
    const QFileInfo info(request.Path);
    if (request.Path.isEmpty() || !info.exists())
        Refuse(QStringLiteral("Путь %1 не существует.").arg(Quoted(request.Path)));
    plan.Path = info.absoluteFilePath();
    if (request.PeriodSeconds < 1)
        Refuse(QStringLiteral("Период задаётся целым числом секунд от 1, а не «%1».")
                   .arg(request.PeriodSeconds));

    if (!info.isDir()) {
        plan.Is = AnalysisPlan::Kind::Video;
        if (!info.isFile() || !info.isReadable())
            Refuse(QStringLiteral("Файл %1 не читается.").arg(Quoted(plan.Path)));
        if (!request.Markers)
            Refuse(QStringLiteral("Для видео нужны положения меток: --markers X,Y X,Y X,Y "
                                  "(образец, белый, чёрный)."));
        plan.Markers = *request.Markers;
        plan.PeriodSeconds = request.PeriodSeconds;
        plan.OutputParent = info.absolutePath();
        return plan;
    }

    plan.Is = AnalysisPlan::Kind::ScanFolder;
    plan.OutputParent = QFileInfo(plan.Path).absolutePath();
    std::vector<RecordedPhoto> photos = ListRecordedPhotos(plan.Path + QStringLiteral("/photos"));
    if (photos.empty())
        Refuse(QStringLiteral("В папке %1 нет снимков сканирования (photos/ЧЧ-мм-сс.bmp).")
                   .arg(Quoted(plan.Path)));
    std::vector<ScanIniSection> sections;
    try {
        sections = ReadScanIni(plan.Path);
    } catch (const RecordError& e) {
        Refuse(QString::fromUtf8(e.what()));
    }
    std::sort(sections.begin(), sections.end(),
        [](const ScanIniSection& a, const ScanIniSection& b) { return a.Start < b.Start; });
    std::optional<size_t> chosen;
    if (!request.Scan.isEmpty()) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].Name.compare(
                    QStringLiteral("Scan ") + request.Scan.trimmed(), Qt::CaseInsensitive)
                == 0)
                chosen = i;
        if (!chosen)
            Refuse(QStringLiteral("В scan.ini папки %1 нет сканирования «%2».")
                       .arg(Quoted(plan.Path), request.Scan));
    } else if (!sections.empty()) {
        chosen = sections.size() - 1;
    }
    if (chosen) {
        const ScanIniSection& s = sections[*chosen];
        plan.ScanName = s.Name;
        plan.ScanNote = s.Note;
        plan.PeriodSeconds = s.PeriodSeconds;
        if (sections.size() > 1) {
            std::erase_if(
                photos, [&](const RecordedPhoto& p) { return !BelongsTo(p, sections, *chosen); });
            if (photos.empty())
                Refuse(QStringLiteral("В папке %1 нет снимков сканирования «%2».")
                           .arg(Quoted(plan.Path), s.Name));
        }
    }
    plan.Photos = std::move(photos);
    if (request.Markers) {
        plan.Markers = *request.Markers;
        plan.Preview = kAnalysisPreview;
    } else if (!chosen) {
        Refuse(QStringLiteral("В папке %1 нет scan.ini с положением меток; задайте их "
                              "параметром --markers.")
                   .arg(Quoted(plan.Path)));
    } else {
        const ScanIniSection& s = sections[*chosen];
        if (!s.Markers || s.Preview.isEmpty())
            Refuse(QStringLiteral("В scan.ini папки %1 у сканирования «%2» нет положения меток "
                                  "или размера предпросмотра; задайте метки параметром --markers.")
                       .arg(Quoted(plan.Path), s.Name));
        plan.Markers = *s.Markers;
        plan.Preview = s.Preview;
    }
    return plan;
}

namespace {

class Reader
{
public:
    Reader(const AnalysisPlan& plan, const AnalysisCallbacks& callbacks)
        : plan_(plan)
        , callbacks_(callbacks)
    {
        engine_.RestartFromNext();
    }

    void Take(const QImage& frame, int64_t elapsedMs)
    {
        StillSource source(frame);
        PatchReading reading;
        ColorTriple sampleRead;
        engine_.Read(source, plan_.Markers, plan_.Preview, reading, &sampleRead);
        const ScanReading r
            = TakeScanStep(reading, sampleRead, elapsedMs, plan_.Markers, EveryColumn(), lange_)
                  .Reading;
        if (result.Readings.empty())
            result.Frame = frame.size();
        result.Readings.push_back(r);
        result.EndElapsedMs = r.ElapsedMs;
        if (callbacks_.Reading)
            callbacks_.Reading(r);
    }

    void Progress(double done) const
    {
        if (callbacks_.Progress)
            callbacks_.Progress(std::clamp(done, 0.0, 1.0));
    }

    AnalysisResult result;

private:
    const AnalysisPlan& plan_;
    const AnalysisCallbacks& callbacks_;
    ReadingEngine engine_;
    LangeDetector lange_;
};

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

} // namespace

AnalysisResult RunAnalysis(
    const AnalysisPlan& plan, const AnalysisCallbacks& callbacks, const std::atomic<bool>* cancel)
{
    Reader reader(plan, callbacks);
    if (plan.Is == AnalysisPlan::Kind::ScanFolder) {
        for (size_t i = 0; i < plan.Photos.size(); ++i) {
            if (Cancelled(cancel)) {
                reader.result.Cancelled = true;
                break;
            }
            QImageReader file(plan.Photos[i].Path);
            QImage photo = file.read();
            if (photo.isNull())
                Refuse(QStringLiteral("Снимок %1 не читается: %2.")
                           .arg(Quoted(plan.Photos[i].Path), file.errorString()));
            photo.convertTo(QImage::Format_BGR888);
            reader.Take(photo, plan.Photos[i].ElapsedMs);
            reader.Progress(double(i + 1) / double(plan.Photos.size()));
        }
    } else {
        try {
            VideoFrames video(plan.Path);
            const int64_t duration = video.DurationNs();
            const int64_t step = int64_t(plan.PeriodSeconds) * 1000000000;
            for (int64_t t = 0; duration <= 0 || t < duration; t += step) {
                const QImage frame = video.FrameAt(t, cancel);
                if (Cancelled(cancel)) {
                    reader.result.Cancelled = true;
                    break;
                }
                if (frame.isNull())
                    break;
                reader.Take(frame, t / 1000000);
                if (duration > 0)
                    reader.Progress(double(t + step) / double(duration));
            }
            reader.result.DecodedFrames = video.DecodedFrames();
        } catch (const VideoError& e) {
            Refuse(QString::fromUtf8(e.what()));
        }
    }
    if (!reader.result.Cancelled)
        reader.Progress(1);
    reader.result.Lange = FindLangeTime(reader.result.Readings);
    return reader.result;
}

QString AnalysisLangeLine(const LangeTime& lange)
{
    if (!lange.Found)
        return QString::fromUtf8(kLangeNotReached);
    return QStringLiteral("Время Ланга: %1 (интерполяция %2)")
        .arg(FormatTime(u"HH:mm:ss", lange.ReadingMs), TenthsCommaText(lange.Tenths));
}

ScanReportInput AnalysisReportInput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    ScanReportInput input;
    ScanDescription& d = input.Description;
    d.Start = start;
    d.PeriodSeconds = plan.PeriodSeconds;
    d.Note = AnalysisNote(plan);
    d.Records = EveryColumn();
    d.Markers = plan.Markers;
    d.Preview = plan.Preview;
    d.Frame = result.Frame;
    d.CameraSource = plan.Is == AnalysisPlan::Kind::Video
        ? QStringLiteral("видеозапись %1").arg(Quoted(plan.Path))
        : QStringLiteral("снимки сканирования %1").arg(Quoted(plan.Path));
    input.Readings = result.Readings;
    input.End = ScanEnd::RecordingEnd;
    input.EndElapsedMs = result.EndElapsedMs;
    return input;
}

QString AnalysisFolderName(const QDateTime& start)
{
    return QStringLiteral("Анализ ") + start.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

QString WriteAnalysisOutput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    const QString base = plan.OutputParent + u'/' + AnalysisFolderName(start);
    QString dir;
    for (int n = 1; n < 1000 && dir.isEmpty(); ++n) {
        const QString candidate = DurableFile::NumberedName(base, n, false);
        if (DurableFile::MakeFolder(candidate, 1))
            dir = candidate;
        else if (!QFileInfo::exists(candidate))
            throw RecordError(QStringLiteral("Не удалось создать папку анализа"), candidate,
                QStringLiteral("папка не создаётся"));
    }
    if (dir.isEmpty())
        throw RecordError(QStringLiteral("Не удалось создать папку анализа"), base,
            QStringLiteral("все имена заняты"));

    const RecordChoices all = EveryColumn();
    const QString crLf = QStringLiteral("\r\n");
    QString text = ProtocolNote(AnalysisNote(plan)) + crLf + ProtocolHeader(all) + crLf;
    for (const ScanReading& r : result.Readings)
        text += ProtocolRow(RecordValuesOf(r), all) + crLf;
    const QString protocol = ProtocolPath(dir);
    try {
        DurableFile::CreateNew(protocol, EncodeCp1251(text), 2);
    } catch (const FileFailure& failure) {
        throw RecordError(
            QStringLiteral("Не удалось записать протокол"), protocol, failure.Cause());
    }
    ScanReportInput input = AnalysisReportInput(plan, result, start);
    input.Description.ScanDir = dir;
    input.Protocol = DigestProtocol(dir);
    WriteReportFile(dir, start, ReportPdf(input));
    return dir;
}
