/*
 * Checks that a server password stays out of text a person reads: first in the connection string
 * rewritten for display, then in the error thrown when the server cannot be opened. A failed open
 * must also leave no Qt connection registered under the name it was given.
 */
#include "journal/JournalSettings.h"
#include "journal/JournalSchema.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(JournalSettings, PasswordNeverShown)
{
    EXPECT_EQ(ConnectionStringForDisplay(QStringLiteral("host=db password=s3cr3t user=tech")),
        QStringLiteral("host=db password=*** user=tech"));
    // Keyword in capitals, blanks around the equals sign and a quoted value with an escaped quote:
    // masking that stopped at the first blank or quote would leave the rest of the password
    // showing.
    EXPECT_EQ(
        ConnectionStringForDisplay(QStringLiteral("host=db PASSWORD = 'a b\\' c' sslmode=require")),
        QStringLiteral("host=db PASSWORD = *** sslmode=require"));
    EXPECT_EQ(ConnectionStringForDisplay(QStringLiteral("service=lange")),
        QStringLiteral("service=lange"));
}

TEST(JournalSettings, UnreachableServerIsAJournalErrorAndTheConnectionIsGone)
{
    // An absolute path as host makes libpq look for a Unix socket in that directory; it is empty,
    // so the open fails without any network.
    QTemporaryDir dir;
    const QString connection
        = QStringLiteral("host=%1 port=5999 dbname=x user=y password=hidden connect_timeout=2")
              .arg(dir.path());
    try {
        OpenServerJournal(connection, QStringLiteral("unreachable"));
        ADD_FAILURE() << "opened";
    } catch (const JournalError& error) {
        EXPECT_TRUE(error.Text().startsWith(QStringLiteral("Сервер журнала ("))) << error.what();
        EXPECT_FALSE(error.Text().contains(QStringLiteral("hidden"))) << error.what();
    }
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("unreachable")));
}

} // namespace
