/*
 * Checks a password through one PAM transaction: pam_start gets Converse with a pointer to the
 * caller's password, pam_authenticate calls Converse back to have its prompts answered, and
 * pam_acct_mgmt then decides whether the account may be used. The last status becomes the verdict
 * and its text. The password is reached by pointer through Secret, so both must outlive the
 * handle.
 */
#include "platform/PamCheck.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Secret
{
    const QByteArray* Password;
};

// Answers every hidden prompt with the password and every other message with nothing; PAM
// frees the answers, so the copy it gets is malloc'd and the module wipes it.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    // A negative count cast to size_t would ask calloc for an enormous array.
    if (count <= 0)
        return PAM_CONV_ERR;
    // Zeroed memory leaves resp null for the messages that get no answer.
    auto* answers = static_cast<pam_response*>(calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    const QByteArray& password = *static_cast<Secret*>(data)->Password;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF
            || messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            answers[i].resp = strndup(password.constData(), size_t(password.size()));
            if (!answers[i].resp) {
                // On failure the array stays ours, so the copies made before i are wiped and freed
                // here.
                for (int j = 0; j < i; ++j)
                    if (answers[j].resp) {
                        explicit_bzero(answers[j].resp, strlen(answers[j].resp));
                        free(answers[j].resp);
                    }
                free(answers);
                return PAM_BUF_ERR;
            }
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

PamOutcome CheckPassword(const QString& service, const QString& login, QByteArray& password)
{
    Secret secret { &password };
    const pam_conv conversation { &Converse, &secret };
    pam_handle_t* handle = nullptr;
    const QByteArray serviceName = service.toLocal8Bit();
    const QByteArray user = login.toLocal8Bit();
    PamOutcome outcome;
    int status = pam_start(serviceName.constData(), user.constData(), &conversation, &handle);
    // Without a started transaction the verdict keeps its default, Unavailable.
    if (status != PAM_SUCCESS) {
        outcome.Cause = QString::fromLocal8Bit(pam_strerror(handle, status));
    } else {
        status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // The account is looked at only after the password passed, so status holds the first
        // failure.
        if (status == PAM_SUCCESS)
            status = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
        outcome.Cause = status == PAM_SUCCESS
            ? QString()
            : QString::fromLocal8Bit(pam_strerror(handle, status));
        switch (status) {
        case PAM_SUCCESS:
            outcome.Verdict = PamVerdict::Accepted;
            break;
        case PAM_AUTH_ERR:
        case PAM_USER_UNKNOWN:
        case PAM_MAXTRIES:
        case PAM_ACCT_EXPIRED:
        case PAM_NEW_AUTHTOK_REQD:
        case PAM_PERM_DENIED:
        case PAM_CRED_INSUFFICIENT:
            outcome.Verdict = PamVerdict::Refused;
            break;
        // Other codes, such as PAM_AUTHINFO_UNAVAIL, say nothing about the password, so they are
        // not a refusal.
        default:
            outcome.Verdict = PamVerdict::Unavailable;
            break;
        }
        pam_end(handle, status);
    }
    if (!password.isEmpty())
        explicit_bzero(password.data(), size_t(password.size()));
    password.clear();
    return outcome;
}
