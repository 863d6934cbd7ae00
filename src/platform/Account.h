#pragma once

#include <QString>

// The login name of the process's real user as the system's account database gives it; the
// numeric uid where the database has no entry for it.
QString OsAccountName();
