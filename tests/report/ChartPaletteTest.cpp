// The chart's palette, shared by the window and the report: every colour drawn at once is
// told from every other at a glance.
#include "measure/ColourScience.h"
#include "report/ChartLook.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <utility>
#include <vector>

namespace {

using Named = std::pair<QString, QColor>;

// ΔE00 ten is a difference nobody misses beside another line.
constexpr double kApart = 10;

double Difference(const QColor& a, const QColor& b)
{
    return DeltaE2000(RgbLevels { double(a.red()), double(a.green()), double(a.blue()) },
        RgbLevels { double(b.red()), double(b.green()), double(b.blue()) });
}

void ExpectApart(const std::vector<Named>& shown)
{
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            SCOPED_TRACE(shown[i].first.toStdString() + " / " + shown[j].first.toStdString());
            EXPECT_NE(shown[i].second.rgb(), shown[j].second.rgb());
            EXPECT_GE(Difference(shown[i].second, shown[j].second), kApart);
        }
}

TEST(ChartPalette, EveryColourOfAScanDrawnAtOnceIsApartFromEveryOther)
{
    // A scan of six tubes with the references, the levels, ΔE00, the norm and the light.
    std::vector<Named> shown;
    for (int tube = 1; tube <= 6; ++tube)
        shown.push_back({ TubeName(tube), TubeColour(tube) });
    const char* const channels[] = { "R", "G", "B" };
    for (int c = 0; c < 3; ++c)
        shown.push_back({ QString::fromLatin1(channels[c]), ChartColours::kChannels[c] });
    shown.insert(shown.end(),
        { { QStringLiteral("белый"), ChartColours::kWhite },
            { QStringLiteral("чёрный"), ChartColours::kBlack },
            { QStringLiteral("ΔE00"), ChartColours::kDeltaE },
            { QStringLiteral("порог"), ChartColours::kThreshold },
            { QStringLiteral("совпадение"), ChartColours::kMatch },
            { QStringLiteral("глаз"), ChartColours::kVisual },
            { QStringLiteral("норма"), ChartColours::kNorm },
            { QStringLiteral("освещение"), ChartColours::kLighting },
            { QStringLiteral("по эталонам"), ChartColours::kNormalisedHue },
            { QStringLiteral("точка Ланга"), ChartColours::kLange },
            { QStringLiteral("зона Ланга"), ChartColours::kBandEdge } });
    ExpectApart(shown);
}

TEST(ChartPalette, ScansComparedAreApartFromEachOtherTheBandAndTheNorm)
{
    std::vector<Named> shown = { { QStringLiteral("зона Ланга"), ChartColours::kBandEdge },
        { QStringLiteral("норма"), ChartColours::kNorm } };
    for (int i = 0; i < kComparedColours; ++i) {
        shown.push_back({ QString::number(i), ComparedColour(i) });
        EXPECT_EQ(ComparedStyle(i), Qt::SolidLine);
    }
    ExpectApart(shown);
    // Past the palette a colour comes round again, told apart by its dashes.
    EXPECT_EQ(ComparedColour(kComparedColours), ComparedColour(0));
    EXPECT_NE(ComparedStyle(kComparedColours), ComparedStyle(0));
    EXPECT_EQ(TubeColour(1), ChartColours::kHue);
}

} // namespace
