#pragma once

#include <QString>
#include <QStringList>

// The operating-system account a program runs under, as the records name the person.
struct OsAccount
{
    QString Login; // "ivanov"
    QString FullName; // the GECOS field's first part: "Иванов И. И."; empty when not given
};

// The account of the real user id; an unknown id gives its number as the login.
OsAccount CurrentOsAccount();
// The account of login; nullopt-like empty Login when the system knows no such account.
OsAccount OsAccountOf(const QString& login);

// "ivanov (Иванов И. И.)", or "ivanov" without a full name: scan.ini's User= and the journal's
// os_user.
QString AccountText(const OsAccount& account);

// Whether login belongs to the Unix group (as its primary group or a listed member); false for
// an unknown group or account.
bool InUnixGroup(const QString& login, const QString& group);
