// Several tubes in the window: the count in the chart window, the markers "2"…"6", the scan's
// description of its tubes and the passport per tube.
#include "ScanTestSupport.h"

#include "ini/IniFile.h"
#include "ui/ChartWindow.h"
#include "ui/PassportDialog.h"
#include "ui/TubeSettings.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

QString TubeKey(const QString& path, const QString& section, const char* key)
{
    return IniFile(path).ReadString(section, QString::fromLatin1(key), QStringLiteral("missing"));
}

std::vector<int> Shown(const TMainForm& form)
{
    std::vector<int> shown;
    for (int n = 2; n <= kMaxTubes; ++n)
        if (form.FocusTubes[size_t(n - 2)]->isVisibleTo(&form))
            shown.push_back(n);
    return shown;
}

TEST_F(FormTest, TheCountShowsTheMarkersOfItsTubesAndTheDraggedOnesKeepTheirPlaces)
{
    Show();
    CameraOn();
    EXPECT_FALSE(QFileInfo::exists(form->ChartIniPath())) << "nothing is written unasked";
    QSpinBox* count = form->ChartWnd->TubeCount;
    EXPECT_EQ(count->minimum(), 1);
    EXPECT_EQ(count->maximum(), 6);
    EXPECT_EQ(count->value(), 1);
    EXPECT_TRUE(Shown(*form).empty());

    const struct
    {
        int count;
        std::vector<int> shown;
    } steps[] = { { 3, { 2, 3 } }, { 6, { 2, 3, 4, 5, 6 } }, { 2, { 2 } }, { 4, { 2, 3, 4 } } };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.count);
        count->setValue(s.count);
        EXPECT_EQ(Shown(*form), s.shown);
        EXPECT_EQ(ReadTubeSettings(form->ChartIniPath()).Count, s.count);
    }

    // Each marker its own digit inside the frame the others share.
    const QImage frame = form->Focus->Picture();
    std::vector<QImage> seen;
    for (TImage* marker : form->FocusTubes) {
        const QImage p = marker->Picture();
        ASSERT_EQ(p.size(), QSize(16, 16));
        EXPECT_TRUE(marker->Transparent);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(p.pixel(i, 0), frame.pixel(i, 0));
            EXPECT_EQ(p.pixel(0, i), frame.pixel(0, i));
            EXPECT_EQ(p.pixel(15, i), frame.pixel(15, i));
        }
        EXPECT_NE(p, frame);
        for (const QImage& other : seen)
            EXPECT_NE(p, other);
        seen.push_back(p);
    }

    // Dragged through the window like the others, kept inside the preview and in the file.
    TImage* third = form->FocusTubes[1];
    const QPoint grip = third->mapTo(form.get(), QPoint(8, 8));
    QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(form->windowHandle(), grip + QPoint(-20, 30));
    EXPECT_EQ(third->pos(), QPoint(44, 206));
    QTest::mouseMove(form->windowHandle(), grip + QPoint(-20, 300));
    EXPECT_EQ(third->pos(), QPoint(44, 224)) << "held at the preview's bottom";
    QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, grip + QPoint(-20, 300));
    EXPECT_EQ(TubeKey(form->ChartIniPath(), QStringLiteral("Tubes"), "Marker3"),
        QStringLiteral("44,224"));
    EXPECT_EQ(TubeKey(form->ChartIniPath(), QStringLiteral("Tubes"), "Marker2"),
        QStringLiteral("missing"))
        << "only the dragged marker is written";

    // The next start shows them as they were left; a place off the preview is brought inside.
    IniFile(form->ChartIniPath())
        .WriteString(QStringLiteral("Tubes"), QStringLiteral("Marker4"), QStringLiteral("900,-40"));
    TMainForm again(form->AppDir);
    EXPECT_EQ(Shown(again), (std::vector<int> { 2, 3, 4 }));
    EXPECT_EQ(again.ChartWnd->TubeCount->value(), 4);
    EXPECT_EQ(again.FocusTubes[1]->pos(), QPoint(44, 224));
    EXPECT_EQ(again.FocusTubes[2]->pos(), QPoint(304, 0));
    EXPECT_EQ(again.FocusTubes[0]->pos(), QPoint(24, 176));
}

class TubesScan : public ScanTest
{
};

TEST_F(TubesScan, AScanTakesTheCountedTubesWhereTheirMarkersLieWithTheirOwnCodes)
{
    Start();
    EXPECT_TRUE(form->Scan.Session().Description().Tubes.empty()) << "one tube: as it always was";
    form->btnStartClick();

    form->ChartWnd->TubeCount->setValue(3);
    WriteTubePassport(form->ChartIniPath(), 3, QStringLiteral("М-3"), QStringLiteral("П-3"));
    WriteTubePassport(form->ChartIniPath(), 4, QStringLiteral("не в счёте"), QString());
    form->FocusTubes[0]->move(30, 150);
    Start();
    const std::vector<TubeSpec>& tubes = form->Scan.Session().Description().Tubes;
    ASSERT_EQ(tubes.size(), 2u);
    EXPECT_EQ(QPoint(tubes[0].Marker.Left, tubes[0].Marker.Top), QPoint(30, 150));
    EXPECT_TRUE(tubes[0].Id.isEmpty() && tubes[0].Batch.isEmpty());
    EXPECT_EQ(QPoint(tubes[1].Marker.Left, tubes[1].Marker.Top), QPoint(64, 176));
    EXPECT_EQ(tubes[1].Id, QStringLiteral("М-3"));
    EXPECT_EQ(tubes[1].Batch, QStringLiteral("П-3"));
    // The scan keeps the tubes it started with.
    EXPECT_FALSE(form->ChartWnd->TubeCount->isEnabled());
    form->btnStartClick();
    EXPECT_TRUE(form->ChartWnd->TubeCount->isEnabled());
}

TEST_F(FormTest, ThePassportGivesEachFurtherTubeItsCodeAndBatch)
{
    // One tube: the dialog as it always was, and a passport confirmed unchanged keeps no tube.
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_TRUE(d.TubeIds.empty());
        EXPECT_TRUE(d.TubeBatches.empty());
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_FALSE(Slurp(form->ChartIniPath()).contains("Tube"));

    form->ChartWnd->TubeCount->setValue(3);
    WriteTubePassport(form->ChartIniPath(), 3, QStringLiteral("М-3"), QString());
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        EXPECT_EQ(d.TubeIds.size(), 2u);
        EXPECT_EQ(d.TubeBatches.size(), 2u);
        if (d.TubeIds.size() != 2u)
            return int(QDialog::Rejected);
        EXPECT_EQ(d.TubeIds[1]->text(), QStringLiteral("М-3"));
        d.Id->setText(QStringLiteral("М-1"));
        d.TubeIds[0]->setText(QStringLiteral(" М-2 "));
        d.TubeBatches[0]->setText(QStringLiteral("П-2"));
        d.TubeIds[1]->clear();
        d.OkButton->click();
        return d.result();
    };
    form->OpenPassport();
    const QString ini = form->ChartIniPath();
    EXPECT_EQ(ReadSamplePassport(ini).Id, QStringLiteral("М-1")) << "tube 1 is the sample's";
    const TubeSettings kept = ReadTubeSettings(ini);
    EXPECT_EQ(kept.Tubes[0].Id, QStringLiteral("М-2"));
    EXPECT_EQ(kept.Tubes[0].Batch, QStringLiteral("П-2"));
    EXPECT_TRUE(kept.Tubes[1].Id.isEmpty());
    EXPECT_EQ(TubeKey(ini, QStringLiteral("Tube 4"), "Id"), QStringLiteral("missing"));

    // Cancelled, nothing changes.
    const QByteArray before = Slurp(ini);
    form->RunDialog = [&](QDialog& dialog) {
        auto& d = static_cast<PassportDialog&>(dialog);
        d.TubeIds[0]->setText(QStringLiteral("другой"));
        d.CancelButton->click();
        return d.result();
    };
    form->OpenPassport();
    EXPECT_EQ(Slurp(ini), before);
}

} // namespace
