#pragma once

#include "journal/JournalRows.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

// Writes rows into the station's file in one transaction, each also put in the outbox for the
// lab's server when forServer. Throws JournalError naming the station's file; nothing of the
// batch is kept then.
void WriteStationRows(QSqlDatabase& station, const std::vector<JournalRow>& rows, bool forServer,
    JournalStatements* statements = nullptr);

// Sends the oldest outbox rows (at most batch) to the server as the station's file holds them
// now, whole, in one server transaction, and takes them off the outbox once the server has
// committed them. Returns how many were sent; 0 when the outbox is empty. Throws JournalError
// with the cause; the outbox keeps what was not committed, so a row may be sent again and its
// upsert by key keeps it once.
int SendOutbox(QSqlDatabase& station, QSqlDatabase& server, int batch,
    JournalStatements* serverStatements = nullptr);

// Ends a connection to the lab's server and its prepared statements: the connection first, so
// that no statement asks a server that may be gone to free it (Qt's driver would say "Unable to
// free statement" for each); the server frees them with the session. No other handle to the
// connection may be left.
void CloseServerConnection(QSqlDatabase& server, JournalStatements& statements);
