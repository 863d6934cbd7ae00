#include "analysis/RecordingAnalysis.h"

#include "analysis/VideoFrames.h"
#include "ini/Cp1251.h"
#include "measure/Measure.h"
#include "platform/DurableFile.h"
#include "platform/RegularFile.h"
#include "scan/RecordFiles.h"
#include "scan/Records.h"
#include "scan/ScanIni.h"
#include "scan/ScanStep.h"
#include "scan/TimeText.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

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

bool InsidePreview(MarkerPos p)
{
    return p.Left >= 0 && p.Left <= kMarkerMaxX && p.Top >= 0 && p.Top <= kMarkerMaxY;
}

// The longest period the window's spin control offers.
constexpr int32_t kMaxScanPeriod = 60;

// A photo is read whole: a camera's 24-bit frame stays far below this (4K is 25 MB), and a
// file planted under a photo's name is refused before it fills the memory.
constexpr qint64 kMaxPhotoBytes = qint64(64) << 20;

qint64 Le(const QByteArray& bytes, qsizetype at, int size)
{
    qint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

// Why a BMP's bytes are fewer than its headers promise; empty when they are all there, or
// when the headers are of a kind left to the decoder to judge.
QString BmpShortfall(const QByteArray& data)
{
    const qsizetype size = data.size();
    if (size < 26)
        return QStringLiteral("в файле %1 байт, меньше заголовка BMP").arg(size);
    const qint64 declared = Le(data, 2, 4);
    if (declared > size)
        return QStringLiteral("в файле %1 байт из %2, указанных в его заголовке")
            .arg(size)
            .arg(declared);
    const qint64 pixelsAt = Le(data, 10, 4);
    const qint64 header = Le(data, 14, 4);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bits = 0;
    qint64 compression = 0;
    qint64 packed = 0;
    if (header == 12) {
        width = Le(data, 18, 2);
        height = Le(data, 20, 2);
        bits = Le(data, 24, 2);
    } else if (header >= 40 && size >= 54) {
        width = qint32(Le(data, 18, 4));
        height = qint32(Le(data, 22, 4));
        bits = Le(data, 28, 2);
        compression = Le(data, 30, 4);
        packed = Le(data, 34, 4);
    } else {
        return {};
    }
    // Rows of whole 32-bit words, uncompressed; a compressed picture's own size.
    long double needed = 0;
    if (compression == 0 || compression == 3 || compression == 6)
        needed = std::floor((static_cast<long double>(std::abs(width)) * bits + 31) / 32) * 4
            * std::abs(height);
    else
        needed = static_cast<long double>(packed);
    if (pixelsAt + needed <= size)
        return {};
    return QStringLiteral("в файле %1 байт, а его рисунку %2 × %3 нужно %4 байт после %5 байт "
                          "заголовков")
        .arg(size)
        .arg(std::abs(width))
        .arg(std::abs(height))
        .arg(QString::number(double(needed), 'f', 0))
        .arg(pixelsAt);
}

QString ImageReaderCause(QImageReader::ImageReaderError error)
{
    switch (error) {
    case QImageReader::FileNotFoundError:
        return QStringLiteral("файла нет");
    case QImageReader::DeviceError:
        return QStringLiteral("файл не читается");
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("формат рисунка не распознан");
    case QImageReader::InvalidDataError:
        return QStringLiteral("данные рисунка не декодируются");
    case QImageReader::UnknownError:
        break;
    }
    return QStringLiteral("рисунок не декодируется");
}

// A photo as the scan wrote it, whole: a regular file, opened without waiting, within the
// size cap, a BMP with every byte its headers promise, decoded without an error. Anything
// else is refused, never measured: a cut picture would decode as partly black.
QImage ReadPhoto(const QString& path)
{
    const RegularFile::Contents file = RegularFile::Read(path, kMaxPhotoBytes);
    switch (file.Result) {
    case RegularFile::Outcome::Read:
        break;
    case RegularFile::Outcome::Missing:
        Refuse(QStringLiteral("Снимок %1 не читается: файла нет.").arg(Quoted(path)));
    case RegularFile::Outcome::NotRegular:
        Refuse(QStringLiteral("Снимок %1 не читается: это не обычный файл, а канал, устройство "
                              "или папка.")
                   .arg(Quoted(path)));
    case RegularFile::Outcome::TooLarge:
        Refuse(QStringLiteral("Снимок %1 не читается: он больше %2 МиБ.")
                   .arg(Quoted(path))
                   .arg(kMaxPhotoBytes >> 20));
    case RegularFile::Outcome::Failed:
        Refuse(QStringLiteral("Снимок %1 не читается (%2).").arg(Quoted(path), file.Error));
    }
    const auto damaged = [&](const QString& cause) {
        Refuse(QStringLiteral("Снимок %1 повреждён: %2.").arg(Quoted(path), cause));
    };
    if (!file.Data.startsWith("BM"))
        damaged(QStringLiteral("это не рисунок BMP"));
    if (const QString shortfall = BmpShortfall(file.Data); !shortfall.isEmpty())
        damaged(shortfall);
    QBuffer buffer;
    buffer.setData(file.Data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull())
        damaged(QStringLiteral("%1 (%2)").arg(ImageReaderCause(reader.error()),
            reader.errorString().remove(QRegularExpression(QStringLiteral("\\.+$")))));
    return image;
}

// The markers and preview of a scan.ini section of dir, checked as markers given by hand.
void TakeSectionMarkers(const ScanIniSection& s, const QString& dir, AnalysisPlan& plan)
{
    if (!s.Markers || s.Preview.isEmpty())
        Refuse(QStringLiteral("В scan.ini папки %1 у сканирования «%2» нет положения меток "
                              "или размера предпросмотра; задайте метки параметром --markers.")
                   .arg(Quoted(dir), s.Name));
    const QString ini = Quoted(ScanIniPath(dir));
    if (s.Preview != kAnalysisPreview)
        Refuse(QStringLiteral(
            "В %1 у сканирования «%2» размер предпросмотра %3x%4, а у окна он %5x%6.")
                   .arg(ini, s.Name)
                   .arg(s.Preview.width())
                   .arg(s.Preview.height())
                   .arg(kAnalysisPreview.width())
                   .arg(kAnalysisPreview.height()));
    const std::pair<const char*, MarkerPos> marks[] = { { "образца", s.Markers->Sample },
        { "белого", s.Markers->White }, { "чёрного", s.Markers->Black } };
    for (const auto& [whose, p] : marks)
        if (!InsidePreview(p))
            Refuse(QStringLiteral("В %1 у сканирования «%2» метка %3 «%4,%5» вне кадра "
                                  "предпросмотра: X должен быть от 0 до %6, Y от 0 до %7.")
                       .arg(ini, s.Name, QString::fromUtf8(whose))
                       .arg(p.Left)
                       .arg(p.Top)
                       .arg(kMarkerMaxX)
                       .arg(kMarkerMaxY));
    plan.Markers = *s.Markers;
    plan.Preview = s.Preview;
}

// The norm given, else the one the original test was started with.
void TakeNorm(const AnalysisRequest& request, AnalysisPlan& plan)
{
    plan.NormGiven = request.NormMinutes.has_value();
    if (request.NormMinutes)
        plan.NormMinutes = *request.NormMinutes;
    else if (plan.Original)
        plan.NormMinutes = std::max(plan.Original->NormMinutes, 0);
}

// The light is judged as the original scan judged it.
void TakeLightingLimit(AnalysisPlan& plan)
{
    if (plan.Original && plan.Original->LightingLimit)
        plan.LightingLimit = *plan.Original->LightingLimit;
}

// The further tubes the request names, else the original scan's.
void TakeTubes(const AnalysisRequest& request, AnalysisPlan& plan)
{
    if (!request.Tubes.empty()) {
        plan.Tubes.clear();
        for (const MarkerPos& marker : request.Tubes)
            plan.Tubes.push_back({ marker, {}, {} });
    } else if (plan.Original) {
        plan.Tubes = plan.Original->Tubes;
    }
    if (plan.Tubes.size() > size_t(kMaxTubes - 1))
        plan.Tubes.resize(size_t(kMaxTubes - 1));
}

// The standard the request names, else the original scan's; a threshold alone needs one of them.
void TakeStandard(const AnalysisRequest& request, AnalysisPlan& plan)
{
    if (plan.Original && plan.Original->Standard.Enabled)
        plan.Standard = plan.Original->Standard;
    if (request.Standard) {
        plan.Standard.Enabled = true;
        plan.Standard.Marker = *request.Standard;
    }
    if (request.Threshold && !plan.Standard.Enabled)
        Refuse(QStringLiteral("Порог --threshold действует вместе с меткой эталона: задайте её "
                              "параметром --standard X,Y."));
    if (request.Threshold)
        plan.Standard.Threshold = *request.Threshold;
}

// What the analysis judges by, from the request, else from the original scan.
void TakeScanChoices(const AnalysisRequest& request, AnalysisPlan& plan)
{
    TakeNorm(request, plan);
    TakeLightingLimit(plan);
    TakeStandard(request, plan);
    TakeTubes(request, plan);
}

} // namespace

namespace {

// A further marker of the command line: "X,Y" over the preview, or a refusal naming which.
MarkerPos ParseMarkerArgument(
    const QString& value, const char* which, const char* option, const char* example)
{
    const std::optional<MarkerPos> p = ParseMarkerPos(value);
    if (!p)
        Refuse(QStringLiteral("Метка %1 задаётся парой X,Y, например %2 %3, а не «%4».")
                   .arg(QString::fromUtf8(which), QString::fromLatin1(option),
                       QString::fromLatin1(example), value));
    if (!InsidePreview(*p))
        Refuse(QStringLiteral("Метка %1 «%2» вне кадра предпросмотра: X должен быть от 0 до "
                              "%3, Y от 0 до %4.")
                   .arg(QString::fromUtf8(which), value)
                   .arg(kMarkerMaxX)
                   .arg(kMarkerMaxY));
    return *p;
}

} // namespace

MarkerPos ParseStandardArgument(const QString& value)
{
    return ParseMarkerArgument(value, "эталона", "--standard", "250,110");
}

MarkerPos ParseTubeArgument(const QString& value)
{
    return ParseMarkerArgument(value, "пробы", "--tube", "200,110");
}

std::vector<MarkerPos> ParseTubeArguments(const QStringList& values)
{
    if (values.size() > kMaxTubes - 1)
        Refuse(QStringLiteral("Параметр --tube даётся не больше %1 раз: проб бывает до %2, "
                              "первая из них под меткой образца.")
                   .arg(kMaxTubes - 1)
                   .arg(kMaxTubes));
    std::vector<MarkerPos> tubes;
    for (const QString& value : values)
        tubes.push_back(ParseTubeArgument(value));
    return tubes;
}

double ParseThresholdArgument(const QString& value)
{
    const std::optional<double> threshold = ParseThreshold(value);
    if (!threshold)
        Refuse(QStringLiteral("Порог задаётся числом ΔE00 от %1 до %2, например 3,0, а не «%3».")
                   .arg(QString::number(kMinStandardThreshold, 'f', 1).replace(u'.', u','))
                   .arg(QString::number(kMaxStandardThreshold, 'f', 0))
                   .arg(value));
    return *threshold;
}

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
        if (!InsidePreview(*p))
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

int32_t ParseNormArgument(const QString& value)
{
    bool ok = false;
    const int norm = value.trimmed().toInt(&ok);
    if (!ok || norm < 1 || norm > kMaxNormMinutes)
        Refuse(QStringLiteral("Норма задаётся целым числом минут от 1 до %1, а не «%2».")
                   .arg(kMaxNormMinutes)
                   .arg(value));
    return norm;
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
    // Special files too, so that a FIFO or a device under a photo's name is refused, not skipped.
    const QStringList files = QDir(photosDir).entryList(QDir::Files | QDir::System, QDir::Name);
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
        if (RegularFile::Probe(plan.Path) != RegularFile::Kind::Regular)
            Refuse(QStringLiteral("Файл %1 не читается как видео: это не обычный файл, а канал "
                                  "или устройство.")
                       .arg(Quoted(plan.Path)));
        if (!info.isReadable())
            Refuse(QStringLiteral("Файл %1 не читается.").arg(Quoted(plan.Path)));
        plan.PeriodSeconds = request.PeriodSeconds;
        plan.OutputParent = info.absolutePath();
        // The scan that recorded the video named it after its start, as its section is named.
        std::vector<ScanIniSection> sections;
        try {
            sections = ReadScanIni(plan.OutputParent);
        } catch (const RecordError& e) {
            if (!request.Markers)
                Refuse(QString::fromUtf8(e.what()));
        }
        const QString own = QStringLiteral("Scan ") + info.completeBaseName();
        for (const ScanIniSection& s : sections)
            if (s.Name.compare(own, Qt::CaseInsensitive) == 0)
                plan.Original = s;
        if (plan.Original) {
            plan.OriginalDir = plan.OutputParent;
            plan.ScanName = plan.Original->Name;
            plan.ScanNote = plan.Original->Note;
        }
        TakeScanChoices(request, plan);
        if (request.Markers) {
            plan.Markers = *request.Markers;
        } else if (plan.Original) {
            TakeSectionMarkers(*plan.Original, plan.OutputParent, plan);
        } else {
            Refuse(QStringLiteral("Для видео нужны положения меток: --markers X,Y X,Y X,Y "
                                  "(образец, белый, чёрный)."));
        }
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
        plan.Original = s;
        plan.OriginalDir = plan.Path;
        // 0: the section does not say.
        if (s.PeriodSeconds != 0 && (s.PeriodSeconds < 1 || s.PeriodSeconds > kMaxScanPeriod))
            Refuse(QStringLiteral("В %1 у сканирования «%2» период измерений %3 с, а он бывает "
                                  "от 1 до %4 с.")
                       .arg(Quoted(ScanIniPath(plan.Path)), s.Name)
                       .arg(s.PeriodSeconds)
                       .arg(kMaxScanPeriod));
        plan.PeriodSeconds = s.PeriodSeconds;
        plan.PrevSample = s.PrevSample;
        if (sections.size() > 1) {
            std::erase_if(
                photos, [&](const RecordedPhoto& p) { return !BelongsTo(p, sections, *chosen); });
            if (photos.empty())
                Refuse(QStringLiteral("В папке %1 нет снимков сканирования «%2».")
                           .arg(Quoted(plan.Path), s.Name));
        }
    }
    plan.Photos = std::move(photos);
    TakeScanChoices(request, plan);
    if (request.Markers) {
        plan.Markers = *request.Markers;
        plan.Preview = kAnalysisPreview;
    } else if (!chosen) {
        Refuse(QStringLiteral("В папке %1 нет scan.ini с положением меток; задайте их "
                              "параметром --markers.")
                   .arg(Quoted(plan.Path)));
    } else {
        TakeSectionMarkers(sections[*chosen], plan.Path, plan);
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
        if (plan.PrevSample)
            engine_.Restart(*plan.PrevSample);
        else
            engine_.RestartFromNext();
        if (plan.Standard.Enabled)
            tubes_.Standard = plan.Standard.Marker;
        for (const ExtraTube& tube : plan.Tubes)
            tubes_.Samples.push_back(tube.Marker);
        tubeLange_.assign(plan.Tubes.size(), LangeDetector {});
        result.TubeReadings.assign(plan.Tubes.size(), {});
    }

    void Take(const QImage& frame, int64_t elapsedMs)
    {
        StillSource source(frame);
        PatchReading reading;
        ColorTriple sampleRead;
        engine_.Read(source, plan_.Markers, plan_.Preview, reading, &sampleRead, tubes_);
        ScanStepRecords step = TakeScanStep(
            reading, sampleRead, elapsedMs, plan_.Markers, EveryColumn(), lange_, plan_.Standard);
        TakeTubeSteps(
            reading, elapsedMs, plan_.Markers, EveryColumn(), tubeLange_, plan_.Standard, step);
        for (size_t i = 0; i < step.Tubes.size(); ++i)
            result.TubeReadings[i].push_back(step.Tubes[i].Reading);
        const ScanReading& r = step.Reading;
        if (result.Readings.empty())
            result.Frame = frame.size();
        result.Readings.push_back(r);
        result.EndElapsedMs = r.ElapsedMs;
        if (!result.PictureIsFinding) {
            result.Picture = frame;
            result.PictureIsFinding = r.LangeNow;
        }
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
    std::vector<LangeDetector> tubeLange_;
    TubeMarkers tubes_;
};

// How far a whole video's last frame may end before the length its container declares: the
// figures are rounded, and a last frame may come without a duration.
constexpr int64_t kVideoEndSlackNs = 1000000000;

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
            QImage photo = ReadPhoto(plan.Photos[i].Path);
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
                QImage frame;
                try {
                    frame = video.FrameAt(t, cancel);
                } catch (const VideoError&) {
                    if (reader.result.Readings.empty())
                        throw;
                    reader.result.Damaged = true;
                    break;
                }
                if (Cancelled(cancel)) {
                    reader.result.Cancelled = true;
                    break;
                }
                if (frame.isNull()) {
                    // Frames that stop well before the length the file declares: the rest is
                    // cut off or does not decode.
                    reader.result.Damaged
                        = duration > 0 && duration - video.DecodedEndNs() > kVideoEndSlackNs;
                    break;
                }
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
    reader.result.Lange = EndPointOf(reader.result.Readings, plan.Standard);
    for (const std::vector<ScanReading>& tube : reader.result.TubeReadings)
        reader.result.TubeLange.push_back(EndPointOf(tube, plan.Standard));
    reader.result.Standard = FindStandardMatch(reader.result.Readings, plan.Standard.Threshold);
    reader.result.Lighting = FindLightingChange(reader.result.Readings, plan.LightingLimit);
    return reader.result;
}

QString AnalysisDamageLine(const AnalysisResult& result)
{
    if (!result.Damaged)
        return {};
    return QStringLiteral("запись прочитана до %1: дальше она повреждена")
        .arg(FormatTime(u"HH:mm:ss", result.EndElapsedMs));
}

QString AnalysisLightingLine(const AnalysisResult& result)
{
    return LightingRemark(result.Lighting);
}

QString AnalysisLangeLine(const LangeTime& lange)
{
    if (!lange.Found)
        return QString::fromUtf8(kLangeNotReached);
    return QStringLiteral("Время Ланга: %1 (интерполяция %2)")
        .arg(FormatTime(u"HH:mm:ss", lange.ReadingMs), TenthsCommaText(lange.Tenths));
}

QStringList AnalysisTubeLines(const AnalysisResult& result)
{
    QStringList lines;
    for (size_t i = 0; i < result.TubeLange.size(); ++i)
        lines << QStringLiteral("Проба %1: ").arg(i + 2) + AnalysisLangeLine(result.TubeLange[i]);
    return lines;
}

QString AnalysisStandardLine(const AnalysisPlan& plan, const AnalysisResult& result)
{
    const StandardMatch& m = result.Standard;
    if (!plan.Standard.Enabled)
        return {};
    if (m.Found)
        return QStringLiteral("Совпадение с эталоном: %1 (интерполяция %2, ΔE00 = %3)")
            .arg(FormatTime(u"HH:mm:ss", m.ReadingMs), TenthsCommaText(m.Tenths),
                DeltaECommaText(m.DeltaE));
    if (!m.Closest)
        return QStringLiteral("Совпадение с эталоном не достигнуто (нет отсчётов)");
    return QStringLiteral("Совпадение с эталоном не достигнуто (наименьшее ΔE00 = %1 в %2)")
        .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
}

ScanReportInput AnalysisReportInput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    ScanReportInput input;
    ScanDescription& d = input.Description;
    const QString read = plan.Is == AnalysisPlan::Kind::Video
        ? QStringLiteral("видеозапись %1").arg(Quoted(plan.Path))
        : QStringLiteral("снимки сканирования %1").arg(Quoted(plan.Path));
    if (plan.Original) {
        // The test as it was run; only what was read and how is the analysis's own.
        d = DescriptionOf(*plan.Original, plan.OriginalDir);
        if (d.PeriodSeconds <= 0)
            d.PeriodSeconds = plan.PeriodSeconds;
    } else {
        d.Start = start;
        d.PeriodSeconds = plan.PeriodSeconds;
        d.Note = AnalysisNote(plan);
        d.CameraSource = read;
    }
    d.Records = EveryColumn();
    d.LightingLimit = plan.LightingLimit;
    d.Markers = plan.Markers;
    d.Standard = plan.Standard;
    d.Preview = plan.Preview;
    d.Frame = result.Frame;
    input.Reanalysis
        = QStringLiteral("%1: %2").arg(start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), read);
    if (plan.Is == AnalysisPlan::Kind::Video && plan.PeriodSeconds > 0)
        input.Reanalysis += QStringLiteral(", отсчёт каждые %1 с").arg(plan.PeriodSeconds);
    input.NormMinutes = plan.NormMinutes;
    input.Readings = result.Readings;
    input.End = ScanEnd::RecordingEnd;
    input.EndText = AnalysisDamageLine(result);
    input.EndElapsedMs = result.EndElapsedMs;
    input.Picture = result.Picture;
    input.PictureIsFinding = result.PictureIsFinding;
    return input;
}

ScanDescription AnalysisScanDescription(const AnalysisPlan& plan, const AnalysisResult& result,
    const QDateTime& start, const QString& outputDir)
{
    ScanDescription d = AnalysisReportInput(plan, result, start).Description;
    if (plan.Original)
        d.AnalysisOf = plan.Original->Id;
    d.Id = QUuid::createUuid();
    // a row of its own: when it was measured again, where its records are
    d.Start = start;
    d.ScanDir = QDir::cleanPath(QFileInfo(outputDir).absoluteFilePath());
    d.NormMinutes = plan.NormMinutes;
    d.Tubes = plan.Tubes; // the tubes it read, each a row of the journal
    d.Controls.clear();
    d.ControlsHeld = false;
    d.ControlsNotHeld.clear();
    return d;
}

QString AnalysisVerdictLine(const AnalysisPlan& plan, const AnalysisResult& result)
{
    const bool demo = plan.Original && DescriptionOf(*plan.Original, QString()).Demo;
    const NormVerdict verdict
        = JudgeNorm(plan.NormMinutes, result.Lange, LastReadingTenths(result.Readings), demo);
    return QStringLiteral("Заключение: ") + VerdictText(verdict);
}

QString AnalysisFolderName(const QDateTime& start)
{
    return QStringLiteral("Анализ ") + start.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

namespace {

bool Taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// ".Анализ … .XXXXXXXX.part" beside where the output goes: hidden, and named so that nothing
// takes it for an analysis.
QString MakeHiddenFolder(const QString& parent, const QString& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 8; ++i)
            suffix += QLatin1Char(
                kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        const QString candidate
            = parent + QStringLiteral("/.") + name + u'.' + suffix + QStringLiteral(".part");
        if (DurableFile::MakeFolder(candidate, 1))
            return candidate;
        if (!Taken(candidate))
            throw RecordError(QStringLiteral("Не удалось создать папку анализа"),
                parent + u'/' + name, QStringLiteral("папка не создаётся"));
    }
    throw RecordError(QStringLiteral("Не удалось создать папку анализа"), parent + u'/' + name,
        QStringLiteral("все временные имена заняты"));
}

// The protocol with every column, written whole into dir.
void WriteAnalysisProtocol(
    const QString& dir, const QString& note, const std::vector<ScanReading>& readings)
{
    const RecordChoices all = EveryColumn();
    const QString crLf = QStringLiteral("\r\n");
    QString text = ProtocolNote(note) + crLf + ProtocolHeader(all) + crLf;
    for (const ScanReading& r : readings)
        text += ProtocolRow(RecordValuesOf(r), all) + crLf;
    const QString protocol = ProtocolPath(dir);
    try {
        DurableFile::CreateNew(protocol, EncodeCp1251(text), 2);
    } catch (const FileFailure& failure) {
        throw RecordError(
            QStringLiteral("Не удалось записать протокол"), protocol, failure.Cause());
    }
}

// Removes the unfinished folder unless it was given its name.
class Unfinished
{
public:
    explicit Unfinished(QString path)
        : path_(std::move(path))
    {
    }
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;
    ~Unfinished()
    {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    const QString& Path() const { return path_; }
    void Named() { path_.clear(); }

private:
    QString path_;
};

} // namespace

QString WriteAnalysisOutput(
    const AnalysisPlan& plan, const AnalysisResult& result, const QDateTime& start)
{
    // Written under a hidden name and renamed only when whole, so that a failed or killed
    // analysis leaves nothing under "Анализ …".
    const QString name = AnalysisFolderName(start);
    Unfinished folder(MakeHiddenFolder(plan.OutputParent, name));
    const QString temp = folder.Path();

    WriteAnalysisProtocol(temp, AnalysisNote(plan), result.Readings);
    for (size_t i = 0; i < result.TubeReadings.size() && i < plan.Tubes.size(); ++i) {
        const int tube = int(i) + 2;
        const QString dir = TubeDir(temp, tube);
        if (!DurableFile::MakeFolder(dir, 2))
            throw RecordError(QStringLiteral("Не удалось создать папку пробы"), dir,
                QStringLiteral("папка не создаётся"));
        WriteAnalysisProtocol(
            dir, TubeNote(AnalysisNote(plan), tube, plan.Tubes[i]), result.TubeReadings[i]);
    }
    ScanReportInput input = AnalysisReportInput(plan, result, start);
    input.Protocol = DigestProtocol(temp);
    // The report names the folder by its final name: the first free one, taken without
    // replacing anything; one taken in between costs the report drawn again.
    QString report;
    for (int n = 1; n < 1000; ++n) {
        const QString dir = plan.OutputParent + u'/' + DurableFile::NumberedName(name, n, false);
        if (Taken(dir))
            continue;
        input.Description.ScanDir = dir;
        if (!report.isEmpty())
            QFile::remove(report);
        report = WriteReportFile(temp, start, ReportPdf(input));
        QFile renamed(temp);
        if (renamed.rename(dir)) {
            folder.Named();
            return dir;
        }
        if (!Taken(dir))
            throw RecordError(QStringLiteral("Не удалось дать папке анализа её имя"), dir,
                QStringLiteral("папка не переименовывается (%1)").arg(renamed.errorString()));
    }
    throw RecordError(QStringLiteral("Не удалось создать папку анализа"),
        plan.OutputParent + u'/' + name, QStringLiteral("все имена заняты"));
}
