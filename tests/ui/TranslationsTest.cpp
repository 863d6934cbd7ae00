// Qt's own dialogs in the system's language: a Russian locale set before the application
// starts, as a Russian desktop sets it.
#include "ui/QtTranslations.h"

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

} // namespace
