#pragma once

#include <QLocale>

class QCoreApplication;

// Qt's own texts (file, print and message dialogs) in the language of locale, from the
// translations Qt is installed with. Installed into app, which keeps them; true when a
// translation for the language was found.
bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());
