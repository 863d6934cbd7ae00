#pragma once

#include <QByteArray>
#include <QString>

// The PAM service the program's signatures are checked by; the Debian package installs
// /etc/pam.d/photocolorimeter, which takes the system's common-auth.
inline constexpr char kPamService[] = "photocolorimeter";

enum class PamVerdict {
    Accepted, // the password is the account's and the account may log in
    Refused, // a wrong password, or an account the system does not let in
    Unavailable, // PAM itself could not be asked (no service, a module missing)
};

struct PamOutcome
{
    PamVerdict Verdict = PamVerdict::Unavailable;
    QString Cause; // PAM's own words, for the refusal's message; never the password
};

// Asks PAM whether password is login's (pam_authenticate, then pam_acct_mgmt) under service.
// password is wiped (every byte zeroed) before this returns, whatever the outcome; no copy of
// it outlives the call.
PamOutcome CheckPassword(const QString& service, const QString& login, QByteArray& password);
