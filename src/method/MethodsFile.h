#pragma once

#include "method/MethodProfile.h"

#include <QString>
#include <QStringList>
#include <vector>

// methods.ini in the data folder (settings/SettingsFiles.h names it): one section per method,
// named as the passport names it; a section named like a built-in profile replaces it whole.
// Its keys (any missing one is not given, or its default):
//   Документ=ГОСТ Р 55878-2013          the document that sets the norms
//   Метод испытания=ГОСТ 32036-2013, п. 6.6
//   Температура=20                      °C, one decimal at most
//   Допуск температуры=1                ± °C
//   Сорт «Экстра»=15                    a grade's norm, whole minutes, from the highest down
//   Норма=60                            a document's one norm where it has no grades
//   Параллельных=2                      1–3
//   Расхождение=1,0 мин  or  =5 %       between parallels; judged at the digit written
//   Округление=1                        the result's unit in minutes: 0,1, 1 (default) or 10
//   Конечная точка=окно оттенка|эталон  default окно оттенка
// The file is read at each use. A section with a bad value or an unknown key is refused whole,
// in one sentence naming the file, the section and the key, and the built-in profile of that
// name (if any) stands.

struct MethodList
{
    std::vector<MethodProfile> Profiles; // the built-ins in their order, then the lab's own
    QStringList Refusals; // one sentence each
};

MethodList ReadMethods(const QString& methodsIniPath);

struct MethodChoice
{
    MethodProfile Profile;
    bool Listed = false; // false: no profile has the name, so UnlistedMethod stands
    QStringList Refusals; // the file unreadable, or this method's section refused
};

// The profile the passport's method names, read from the file now.
MethodChoice FindMethod(const QString& methodsIniPath, const QString& name);
