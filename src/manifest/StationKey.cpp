/*
 * Keeps one Ed25519 seed as a line of text on disk and derives the key pair from it at each load,
 * so signing gives the same identity from run to run. Load reads the file, makes it when there is
 * none, reads it back and hands out the sole object that can sign. PublicKeyIn goes the same way
 * without making anything and turns failures into an empty result. Checking a signature needs no
 * key file, only the public key it is given.
 */
#include "manifest/StationKey.h"

#include "platform/DurableFile.h"
#include "platform/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sodium.h>

namespace {

constexpr char kKeyFileName[] = "station.key";
constexpr char kKeyTag[] = "ed25519-seed ";

// Sodium_init may be called again and again: it gives 1 when the library is already up, and only a
// negative result is a failure.
void EnsureSodium()
{
    if (sodium_init() < 0)
        throw ManifestError(QStringLiteral("Библиотека подписей libsodium не запускается."));
}

QString KeyDir(const QString& dir)
{
    return dir.isEmpty() ? StationConfigDir() : dir;
}

// The seed from the key file's text; empty when it is not one.
QByteArray SeedOf(const QByteArray& text)
{
    if (!text.startsWith(kKeyTag))
        return {};
    // The tag's sizeof is 14 with its terminating zero, so 13 characters are skipped. A full file
    // is 13 + 64 hex digits + a line end, 78 bytes, and trimmed() drops the line end.
    const QByteArray seed = QByteArray::fromHex(text.mid(int(sizeof kKeyTag) - 1).trimmed());
    return seed.size() == crypto_sign_SEEDBYTES ? seed : QByteArray();
}

// The key file's text, read without following a link; empty when there is none.
QByteArray ReadKeyFile(const QString& path)
{
    const SmallFileRead read = ReadSmallFile(path, 4096, SmallFileLinks::Refuse);
    if (!read.Read) {
        // Only an absent file counts as no key. Any other error throws, so Load does not take an
        // unreadable key for a missing one and make another.
        if (read.Error == ENOENT)
            return {};
        throw ManifestError(QStringLiteral("Ключ подписи станции «%1» не читается: %2.")
                                .arg(path, DurableFile::CauseText(read.Error)));
    }
    return read.Text;
}

} // namespace

// The text is stored as UTF-8, which Text() decodes again, so Cyrillic survives the trip through
// what().
ManifestError::ManifestError(const QString& text)
    : std::runtime_error(text.toStdString())
{
}

QString StationConfigDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/photocolorimeter");
}

StationKey StationKey::Load(const QString& dir)
{
    EnsureSodium();
    const QString folder = KeyDir(dir);
    const QString path = folder + u'/' + QLatin1String(kKeyFileName);
    QByteArray text = ReadKeyFile(path);
    if (text.isEmpty()) {
        // The folder is the owner's alone, as the key in it.
        QDir().mkpath(folder);
        // Applied also to a folder that was there before; the execute bit is what lets the owner
        // enter it.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray seed(crypto_sign_SEEDBYTES, Qt::Uninitialized);
        randombytes_buf(seed.data(), size_t(seed.size()));
        QByteArray made = QByteArray(kKeyTag) + seed.toHex() + '\n';
        sodium_memzero(seed.data(), size_t(seed.size()));
        try {
            // Two programs making the key at once: the one that comes second takes the first's.
            DurableFile::CreateNewPrivate(path, made, 1);
        } catch (const FileFailure& failure) {
            sodium_memzero(made.data(), size_t(made.size()));
            throw ManifestError(QStringLiteral("Ключ подписи станции «%1» не создан: %2.")
                                    .arg(path, failure.Cause()));
        }
        sodium_memzero(made.data(), size_t(made.size()));
        // The key comes from what is on disk, not from the seed made above, so programs starting
        // together end up signing with one key.
        text = ReadKeyFile(path);
    }
    QByteArray seed = SeedOf(text);
    // Wiped before the check below, so the text does not outlive a throw either.
    sodium_memzero(text.data(), size_t(text.size()));
    if (seed.isEmpty())
        throw ManifestError(QStringLiteral("Ключ подписи станции «%1» повреждён.").arg(path));
    StationKey key;
    key.public_.resize(crypto_sign_PUBLICKEYBYTES);
    key.secret_.resize(crypto_sign_SECRETKEYBYTES);
    // The derivation is deterministic: the same 32-byte seed gives the same pair, which is why the
    // file holds the seed alone.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(key.public_.data()),
        reinterpret_cast<unsigned char*>(key.secret_.data()),
        reinterpret_cast<const unsigned char*>(seed.constData()));
    sodium_memzero(seed.data(), size_t(seed.size()));
    return key;
}

QByteArray StationKey::PublicKeyIn(const QString& dir)
{
    try {
        QByteArray text = ReadKeyFile(KeyDir(dir) + u'/' + QLatin1String(kKeyFileName));
        QByteArray seed = SeedOf(text);
        sodium_memzero(text.data(), size_t(text.size()));
        if (seed.isEmpty() || sodium_init() < 0)
            return {};
        QByteArray pub(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
        QByteArray secret(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pub.data()),
            reinterpret_cast<unsigned char*>(secret.data()),
            reinterpret_cast<const unsigned char*>(seed.constData()));
        sodium_memzero(seed.data(), size_t(seed.size()));
        sodium_memzero(secret.data(), size_t(secret.size()));
        return pub;
    } catch (const ManifestError&) {
        return {};
    }
}

// The buffers change hands without a second copy of the secret, and the emptied source has nothing
// left to wipe.
StationKey::StationKey(StationKey&& other) noexcept
    : public_(std::move(other.public_))
    , secret_(std::move(other.secret_))
{
}

StationKey::~StationKey()
{
    // Data() would detach a shared array and wipe only the copy; secret_ is never handed out, so
    // the real bytes are cleared.
    if (!secret_.isEmpty())
        sodium_memzero(secret_.data(), size_t(secret_.size()));
}

// Relies on Load having started libsodium. The length output is null because an Ed25519 signature
// has a fixed size.
QByteArray StationKey::Sign(const QByteArray& message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char*>(message.constData()),
        static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char*>(secret_.constData()));
    return signature;
}

bool SignatureValid(
    const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // The verifier reads fixed 64 and 32 bytes through bare pointers, so sizes are checked first;
    // a shorter array would be read past its end.
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES
        || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData()))
        == 0;
}
