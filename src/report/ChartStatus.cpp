/*
 * Builds the status line as a list of sentences joined by spaces. A compare of scans ends the text
 * early; otherwise the source shown, a protocol or the session's scan, sets whether the material
 * has ended and when its last reading was. Those two values steer what follows: "not reached"
 * findings wait for the end, while a found end point is told at once, even during a running scan.
 * Helpers return empty text for nothing to say, and the caller then leaves the sentence out.
 */
#include "report/ChartStatus.h"

#include "report/ChartLook.h"
#include "report/ScanReport.h"
#include "scan/TimeText.h"

#include <QStringList>

namespace {

// The standard's match, and which end point decides.
QString StandardInfo(const StandardChoice& standard, const StandardMatch& m, bool ended)
{
    if (!standard.Enabled)
        return {};
    QString text;
    // The order matters: a match that can't be judged is reported as such before any found or
    // closest value is looked at. The closest value counts as a failure to match only after the
    // end; until then it is given as an interim figure.
    if (m.NotJudged())
        text = QStringLiteral("Совпадение с эталоном не оценивается: %1.")
                   .arg(CardsNotDistinctText(m));
    else if (m.Found)
        text = QStringLiteral("Совпадение с эталоном: %1, по интерполяции %2 (ΔE00 = %3).")
                   .arg(FormatTime(u"HH:mm:ss", m.ReadingMs), TenthsText(m.Tenths),
                       DeltaECommaText(m.DeltaE));
    else if (ended && m.Closest)
        text = QStringLiteral("Совпадение с эталоном не достигнуто (наименьшее ΔE00 = %1 в %2).")
                   .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
    else if (m.Closest)
        text = QStringLiteral("Наименьшее ΔE00 к эталону: %1 в %2.")
                   .arg(DeltaECommaText(m.Closest->DeltaE), FormatTime(u"HH:mm:ss", m.Closest->Ms));
    // The leading space separates this from the sentence before. With no match and no closest
    // value yet there is none, and trimmed() below removes the space.
    if (standard.Decides)
        text += QStringLiteral(" Конечную точку определяет эталон.");
    return text.trimmed();
}

// text as a sentence: a full stop added unless it ends one already.
QString Sentence(const QString& text)
{
    // Parts are joined by a bare space, so each needs its own closing mark. Empty text would
    // become a lone full stop, so callers check for it where it can occur.
    return text.endsWith(u'.') || text.endsWith(u'!') || text.endsWith(u'?') ? text : text + u'.';
}

// The norm and its verdict: "Норма 20 мин: соответствует.", and where no verdict is reached,
// "Норма 20 мин. Заключение не выносится: демо-камера."
QString NormSentence(int32_t minutes, NormVerdict verdict)
{
    // Any verdict other than these two takes the second wording, where the verdict's text carries
    // on the phrase after "Заключение".
    const bool judged = verdict == NormVerdict::Complies || verdict == NormVerdict::Fails;
    // The number goes in first and holds no place marker, so the second arg() can fill only %2.
    return Sentence((
        judged ? QStringLiteral("Норма %1 мин: %2") : QStringLiteral("Норма %1 мин. Заключение %2"))
                        .arg(minutes)
                        .arg(NormVerdictText(verdict)));
}

} // namespace

QString ChartStatusText(const ChartStatusInput& in)
{
    QStringList parts;
    if (!in.Notice.isEmpty())
        parts << in.Notice;
    // Returns before the scan, light, end point and verdict are looked at, so whatever the input
    // still holds of them stays unsaid.
    if (in.ComparedScans) {
        parts << QStringLiteral("Сравнение сканирований журнала: %1.").arg(*in.ComparedScans);
        return parts.join(u' ');
    }
    // The verdict stands on the readings: the last one's time, none without one.
    bool ended = false;
    // Stays empty while a scan runs or when there was no reading; it reaches the verdict in that
    // form, not as zero.
    std::optional<int64_t> lastTenths;
    // Tested before the session's scan, so a protocol on show hides even a running scan.
    if (in.ShowsProtocol) {
        parts << in.ProtocolNote;
        ended = true;
        // Zero is a valid time here; only a negative value means no reading.
        if (in.ProtocolEndMs >= 0)
            lastTenths = MsToTenths(in.ProtocolEndMs);
    } else if (in.Scan.Start.isValid()) {
        const ScanDescription& d = in.Scan;
        QString scan = QStringLiteral("Сканирование от %1")
                           .arg(FormatTime(u"HH:mm:ss", d.Start.time().msecsSinceStartOfDay()));
        if (!d.Note.isEmpty())
            scan += QStringLiteral(" («%1»)").arg(d.Note);
        // While running, ended stays false, which holds back the "not reached" sentences further
        // down.
        if (in.Running) {
            scan += QStringLiteral(" идёт.");
            if (!in.RecordProblem.isEmpty())
                scan += u' '
                    + Sentence(QStringLiteral("Записи не сохраняются: %1").arg(in.RecordProblem));
        } else {
            ended = true;
            lastTenths = in.LastReadingTenths;
            // The duration told is the scan's elapsed time, whereas the verdict uses the last
            // reading's time; the two are separate inputs and may differ.
            scan += QStringLiteral(": %1, продолжительность %2.")
                        .arg(ScanEndText(in.EndedBy, d), TenthsText(MsToTenths(in.EndElapsedMs)));
        }
        parts << scan;
        // Told for a running scan and an ended one alike, but not for a protocol, whose branch
        // doesn't read these changes.
        for (const ControlChange& c : in.ControlChanges)
            parts << QStringLiteral("Камера изменила настройку «%1» во время сканирования: %2 → %3 "
                                    "(%4).")
                         .arg(c.Title)
                         .arg(c.From)
                         .arg(c.To)
                         .arg(FormatTime(u"HH:mm:ss", c.ElapsedMs));
    } else {
        parts << QStringLiteral("Сканирований ещё не было.");
    }
    if (const QString light = LightingNotice(in.Lighting); !light.isEmpty())
        parts << Sentence(light);
    // A found point wins over a first reading past the window. That second case is told during the
    // scan too, since it rests on the first reading alone, while "not reached" needs the end.
    if (in.Lange.Found)
        parts << QStringLiteral("Точка Ланга: %1, по интерполяции %2.")
                     .arg(FormatTime(u"HH:mm:ss", in.Lange.ReadingMs), TenthsText(in.Lange.Tenths));
    else if (PastWindowAtFirst(in.FirstHue))
        parts << QStringLiteral("Проба %1.").arg(QString::fromUtf8(kPastWindowNotice));
    else if (ended)
        parts << QString::fromUtf8(kLangeNotReached) + u'.';
    if (const QString standard = StandardInfo(in.Standard, in.Match, ended); !standard.isEmpty())
        parts << standard;
    // A found end point is enough for a verdict before the scan ends. Without one the verdict
    // waits for the end, and sample lines replace it altogether.
    if (in.NormMinutes > 0 && (in.Lange.Found || ended) && in.SampleLines.isEmpty()) {
        VerdictBasis basis;
        basis.NormMinutes = in.NormMinutes;
        basis.EndPoint = in.Lange;
        basis.LastReadingTenths = lastTenths;
        basis.FirstHue = in.FirstHue;
        // The demo mark must come from the material shown: a protocol read back may differ from
        // the session's scan in this.
        basis.Demo = in.ShowsProtocol ? in.ProtocolDemo : in.Scan.Demo;
        parts << NormSentence(in.NormMinutes, JudgeVerdict(basis));
    }
    // Each further tube's finding after tube 1's.
    for (size_t i = 0; i < in.TubeLange.size(); ++i) {
        // Tube 1 is covered above, so index 0 is tube 2.
        const int n = int(i) + 2;
        const LangeTime& found = in.TubeLange[i];
        // The list of first hues may be shorter than the list of end points, hence the bounds
        // check below; a tube without an entry there gets "not reached" once ended.
        if (found.Found)
            parts << QStringLiteral("%1: Время Ланга %2.")
                         .arg(TubeName(n), FormatTime(u"HH:mm:ss", found.ReadingMs));
        else if (i < in.TubeFirstHue.size() && PastWindowAtFirst(in.TubeFirstHue[i]))
            parts << QStringLiteral("%1 %2.").arg(
                TubeName(n), QString::fromUtf8(kPastWindowNotice));
        else if (ended)
            parts << QStringLiteral("%1: %2.").arg(
                TubeName(n), QString::fromUtf8(kLangeNotReached));
    }
    for (const QString& line : in.SampleLines)
        parts << Sentence(line);
    return parts.join(u' ');
}
