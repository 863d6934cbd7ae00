// Qt's own dialogs in the system's language: a Russian locale set before the application
// starts, as a Russian desktop sets it.
#include "ui/QtTranslations.h"
#include "ui/ScanChart.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Before main makes the application, which reads the locale once.
const bool kRussianDesktop = [] {
    qputenv("LC_ALL", "ru_RU.UTF-8");
    qputenv("LANG", "ru_RU.UTF-8");
    return true;
}();

TEST(QtTranslations, ARussianLocaleGetsQtsDialogsInRussian)
{
    ASSERT_TRUE(kRussianDesktop);
    ASSERT_EQ(QLocale().language(), QLocale::Russian) << QLocale().name().toStdString();
    ASSERT_TRUE(LoadQtTranslations(*qApp))
        << "no qtbase_ru.qm in "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

TEST(QtTranslations, TheChartWritesTheLocalesDecimalPoint)
{
    // Hue 10 then 25 a second apart: the Lange point between them, at a fraction of a second.
    std::vector<ScanReading> readings(2);
    readings[0].Hue360 = 10;
    readings[1].ElapsedMs = 1000;
    readings[1].Hue360 = 25;
    readings[1].LangeNow = true;
    ScanChart chart;
    chart.Show(readings);
    EXPECT_TRUE(chart.Chart()->localizeNumbers());
    EXPECT_EQ(chart.Chart()->locale().decimalPoint(), QStringLiteral(","));
    EXPECT_TRUE(chart.LangeLabel().endsWith(QStringLiteral("00:00:00,7")))
        << chart.LangeLabel().toStdString();
}

} // namespace
