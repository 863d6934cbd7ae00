/*
 * Resolves the real uid through the reentrant passwd lookup, which puts its strings in a local
 * buffer.
 */
#include "platform/Account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString OsAccountName()
{
    const uid_t uid = getuid();
    passwd entry {};
    passwd* found = nullptr;
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no size, hence the fallback.
    std::vector<char> buffer(size_t(hint > 0 ? hint : 16384));
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
        && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}
