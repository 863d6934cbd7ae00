#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

// What the station's key or a manifest could not do, in one Russian sentence.
class ManifestError : public std::runtime_error
{
public:
    explicit ManifestError(const QString& text);
    QString Text() const { return QString::fromUtf8(what()); }
};

// The folder the station keeps its signing key and its chains' heads in: "photocolorimeter" in
// the user's configuration folder (XDG_CONFIG_HOME, else ~/.config), never the data folder, so
// a copied data folder does not carry the key with it.
QString StationConfigDir();

// The station's Ed25519 key pair. The secret half lives in StationConfigDir()/station.key,
// made at first use readable by its owner alone (0600) in a folder of the owner's alone; it is
// never logged, shown or written anywhere else.
class StationKey
{
public:
    // The key of dir (StationConfigDir() when empty), made when there is none. Throws
    // ManifestError when it can be neither read nor made.
    static StationKey Load(const QString& dir = {});
    // The public half of the key in dir, when there is one; empty otherwise. Never makes one.
    static QByteArray PublicKeyIn(const QString& dir = {});

    StationKey(const StationKey&) = delete;
    StationKey& operator=(const StationKey&) = delete;
    StationKey(StationKey&& other) noexcept;
    ~StationKey();

    const QByteArray& PublicKey() const { return public_; } // 32 bytes
    QByteArray Sign(const QByteArray& message) const; // 64 bytes, detached

private:
    StationKey() = default;
    QByteArray public_;
    QByteArray secret_; // wiped when the key goes
};

// A detached Ed25519 signature of message by publicKey.
bool SignatureValid(
    const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
