#pragma once

#include "settings/JournalPlace.h"

#include <QSqlDatabase>
#include <QString>

// Opening the journal where its settings (settings/JournalPlace.h) say it lives.

// The connection string with any password=… option's value replaced by "***", for a message.
QString ConnectionStringForDisplay(const QString& connection);

// A connection, under a name of the caller's, to the station's file (made with its tables when
// missing) or to the server (tables made when missing). Throws JournalError with the driver's
// reason; the named connection is removed again then. The caller removes it with
// QSqlDatabase::removeDatabase once every handle to it is gone.
QSqlDatabase OpenStationJournal(const QString& sqliteFile, const QString& connectionName);
QSqlDatabase OpenServerJournal(const QString& connection, const QString& connectionName);
