/*
 * Reads users and groups from the system database with the reentrant lookups. Both account lookups
 * end in FromPasswd, which copies the strings before the caller's buffer goes; an unknown uid
 * becomes its digits, an unknown login an empty account. Group membership is looked for in the
 * member list first, then in the user's primary group.
 */
#include "platform/OsAccount.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

OsAccount FromPasswd(const passwd* pw)
{
    OsAccount account;
    account.Login = QString::fromLocal8Bit(pw->pw_name);
    // GECOS is "full name,room,work phone,home phone,other"; only the name names the person.
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "");
    // "Operator,12,," gives "Operator"; an empty first field gives an empty name, which
    // AccountText leaves out.
    account.FullName = gecos.section(u',', 0, 0).trimmed();
    return account;
}

std::vector<char> Buffer()
{
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? size_t(size) : 16384);
}

} // namespace

OsAccount CurrentOsAccount()
{
    std::vector<char> buffer = Buffer();
    passwd entry {};
    passwd* found = nullptr;
    const uid_t uid = getuid();
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return FromPasswd(found);
    return OsAccount { QString::number(uid), QString() };
}

OsAccount OsAccountOf(const QString& login)
{
    std::vector<char> buffer = Buffer();
    passwd entry {};
    passwd* found = nullptr;
    const QByteArray name = login.toLocal8Bit();
    if (login.isEmpty()
        || getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0
        || !found)
        return {};
    return FromPasswd(found);
}

QString AccountText(const OsAccount& account)
{
    // Login "lab" with the name "lab" or none shows as "lab", with the name "Operator" as "lab
    // (Operator)".
    if (account.FullName.isEmpty() || account.FullName == account.Login)
        return account.Login;
    return QStringLiteral("%1 (%2)").arg(account.Login, account.FullName);
}

bool InUnixGroup(const QString& login, const QString& group)
{
    if (login.isEmpty() || group.isEmpty())
        return false;
    // A group entry carries its whole member list, so it gets more room than an account.
    std::vector<char> buffer(65536);
    struct group entry
    {
    };
    struct group* found = nullptr;
    const QByteArray name = group.toLocal8Bit();
    if (getgrnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    for (char** member = found->gr_mem; member && *member; ++member)
        if (QString::fromLocal8Bit(*member) == login)
            return true;
    // The member list usually omits users whose primary group this is, so the account's own gid
    // decides last.
    std::vector<char> pwBuffer = Buffer();
    passwd pw {};
    passwd* account = nullptr;
    const QByteArray user = login.toLocal8Bit();
    return getpwnam_r(user.constData(), &pw, pwBuffer.data(), pwBuffer.size(), &account) == 0
        && account && account->pw_gid == found->gr_gid;
}
