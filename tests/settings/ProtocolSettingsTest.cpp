// The protocol's number proposed and counted, and the tubes of a scan grouped into samples.
#include "settings/ProtocolSettings.h"
#include "ini/IniFile.h"
#include "settings/TubeSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ProtocolNumber, TheYearsNextIsProposedUntilTheLabsOwnOrAnUnusedOneStands)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("photocolorimeter.ini"));
    // Only the year matters to the cases: numbers that start with 2027 belong to the current count
    // and those of 2026 do not.
    const QDate day(2027, 1, 3);
    const struct
    {
        const char* What;
        const char* Used; // the numbers scans started with before, in order
        const char* Kept;
        // The proposal is the highest used number of the year plus one, filled up to three digits,
        // so 014 gives 015 and 999 gives 1000. A kept number of this form stands only while it is
        // above the highest used, as 020 is above 014 and 003 is not.
        const char* Proposed;
    } cases[] = {
        { "nothing yet", "", "", "2027-001" },
        { "after a used one", "2027-014", "2027-014", "2027-015" },
        { "a later one typed and not yet used stands", "2027-014", "2027-020", "2027-020" },
        { "an earlier one typed is used up", "2027-014", "2027-003", "2027-015" },
        { "the count never goes down", "2027-014 2027-009", "", "2027-015" },
        { "last year's count starts again", "2026-140", "2026-140", "2027-001" },
        { "an older year does not set the count back", "2027-002 2026-300", "", "2027-003" },
        { "the lab's own scheme stands", "2027-014", "П-15/27", "П-15/27" },
        { "over a thousand", "2027-999", "", "2027-1000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The count lives in this file, so each case must start without it.
        QFile::remove(ini);
        // Noted one after another, because some cases depend on a lower or older number arriving
        // last.
        for (const QString& used : QString::fromUtf8(c.Used).split(u' ', Qt::SkipEmptyParts))
            NoteProtocolNumberUsed(ini, used);
        EXPECT_EQ(ProposedProtocolNumber(ini, QString::fromUtf8(c.Kept), day),
            QString::fromUtf8(c.Proposed));
    }
    QFile::remove(ini);
    NoteProtocolNumberUsed(ini, QStringLiteral("П-15/27"));
    EXPECT_FALSE(QFile::exists(ini)) << "the lab's own numbers are not counted";
}

TEST(SampleTubes, EachTubeTakesItsSamplesCodeAndBatch)
{
    TubeSettings kept;
    // Every tube gets a code, a batch and a marker made from its own number, so the result shows
    // from which tube each value was taken.
    for (int n = 2; n <= kMaxTubes; ++n)
        kept.Tubes[size_t(n - 2)]
            = { { 10 * n, 176 }, QStringLiteral("Ш%1").arg(n), QStringLiteral("П%1").arg(n) };
    // Tube 1 is not among the kept tubes, so its code and batch are handed over separately.
    SamplePassport passport;
    passport.Id = QStringLiteral("Ш1");
    passport.Batch = QStringLiteral("П1");
    const struct
    {
        int Count;
        int Parallels;
        // Tubes are grouped from tube 1 on, and each takes the code of the first in its group.
        // With three parallels tubes 1 to 3 share Ш1 and tubes 4 to 6 share Ш4. With two parallels
        // and five tubes, tube 5 is alone and keeps Ш5.
        QStringList Ids; // tubes 2…count
    } cases[] = {
        { 4, 1, { "Ш2", "Ш3", "Ш4" } }, // one parallel: each tube as kept
        { 4, 2, { "Ш1", "Ш3", "Ш3" } },
        { 5, 2, { "Ш1", "Ш3", "Ш3", "Ш5" } }, // the last sample a tube short
        { 6, 3, { "Ш1", "Ш1", "Ш4", "Ш4", "Ш4" } },
        { 1, 2, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Count << " tubes, " << c.Parallels << " parallels");
        const std::vector<ExtraTube> tubes = SampleTubes(kept, c.Count, c.Parallels, passport);
        QStringList ids;
        for (const ExtraTube& t : tubes) {
            ids << t.Id;
            // Code and batch differ only in their first letter, so the rest must be equal when
            // both came from the same tube.
            EXPECT_EQ(t.Batch.mid(1), t.Id.mid(1)) << "the batch goes with the code";
        }
        EXPECT_EQ(ids, c.Ids);
        for (size_t i = 0; i < tubes.size(); ++i)
            EXPECT_EQ(tubes[i].Marker.Left, 10 * int(i + 2)) << "each tube keeps its marker";
    }
}

} // namespace
