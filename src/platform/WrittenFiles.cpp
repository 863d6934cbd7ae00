/*
 * Keeps running SHA-256 digests of files while they are being written. WrittenFiles::Noted finds
 * the live watches in a global list and hands the bytes to each State, which continues or restarts
 * that file's digest; WriteWatch::Files finishes copies of the digests on request. One mutex
 * guards the list, and each State has another for its own files.
 */
#include "platform/WrittenFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Works on the text of the path and resolves no symbolic links, so a written path matches a watch
// only when both are spelled through the same folders.
QString Absolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Running
{
    // Offset + Size is where the next write has to land to continue this digest.
    qint64 Offset = 0;
    qint64 Size = 0;
    crypto_hash_sha256_state Hash;
};

} // namespace

class WriteWatch::State
{
public:
    explicit State(QString folder)
        : folder_(std::move(folder))
    {
    }

    // False when path is not in the watched folder.
    bool Take(const QString& absolutePath, qint64 offset, const QByteArray& bytes)
    {
        // The added slash keeps neighbours out: a watch on /data/scan does not take
        // /data/scan2/a.csv.
        if (!absolutePath.startsWith(folder_ + u'/'))
            return false;
        const QString relative = absolutePath.mid(folder_.size() + 1);
        // A hidden folder is another writer's work in progress (an analysis before it has its
        // name), never this folder's record.
        if (relative.startsWith(u'.') || relative.contains(QLatin1String("/.")))
            return false;
        const std::lock_guard<std::mutex> hold(mutex_);
        Running& file = files_[relative];
        // A write that does not follow the watched bytes (a whole file, or someone else's
        // rows in between) starts the file's digest again where it lands.
        if (file.Size == 0 || offset != file.Offset + file.Size) {
            file.Offset = offset;
            file.Size = 0;
            crypto_hash_sha256_init(&file.Hash);
        }
        crypto_hash_sha256_update(&file.Hash,
            reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        file.Size += bytes.size();
        return true;
    }

    std::vector<WrittenFile> Files() const
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        std::vector<WrittenFile> files;
        for (const auto& [path, running] : files_) {
            // Finishing a digest alters its state, so a copy is finished and the file can still
            // grow afterwards.
            crypto_hash_sha256_state copy = running.Hash;
            QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
            crypto_hash_sha256_final(&copy, reinterpret_cast<unsigned char*>(digest.data()));
            files.push_back({ path, running.Offset, running.Size, digest });
        }
        return files;
    }

    const QString& Folder() const { return folder_; }

private:
    const QString folder_;
    mutable std::mutex mutex_;
    std::map<QString, Running> files_;
};

namespace {

std::mutex watchesMutex;
// The pointers are weak so that the list does not keep a destroyed watch's state alive.
std::vector<std::weak_ptr<WriteWatch::State>>& Watches()
{
    static std::vector<std::weak_ptr<WriteWatch::State>> watches;
    return watches;
}

} // namespace

WriteWatch::WriteWatch(const QString& folder)
    : folder_(Absolute(folder))
    , state_(std::make_shared<State>(folder_))
{
    const std::lock_guard<std::mutex> hold(watchesMutex);
    Watches().push_back(state_);
}

WriteWatch::~WriteWatch()
{
    const std::lock_guard<std::mutex> hold(watchesMutex);
    auto& watches = Watches();
    // Entries whose state has already gone are dropped along with this watch's own.
    watches.erase(std::remove_if(watches.begin(), watches.end(),
                      [this](const std::weak_ptr<State>& w) {
                          const auto state = w.lock();
                          return !state || state == state_;
                      }),
        watches.end());
}

std::vector<WrittenFile> WriteWatch::Files() const
{
    return state_->Files();
}

bool WriteWatch::TakeWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString absolute = Absolute(path);
    qint64 offset = 0;
    // An empty file is a file all the same.
    bool first = true;
    // The first piece is taken even when empty, so an empty file gets an entry of size 0. A file
    // of 1.5 MiB is taken as 1 MiB at 0 and 0.5 MiB at 1 MiB, and the empty read after that ends
    // the loop.
    while (true) {
        const QByteArray piece = file.read(qint64(1) << 20);
        if (piece.isEmpty() && !first)
            break;
        if (!state_->Take(absolute, first ? 0 : offset, piece))
            return false;
        first = false;
        offset += piece.size();
        if (piece.isEmpty())
            break;
    }
    // An empty piece can mean the end or a read error; only the file's error state tells them
    // apart.
    return file.error() == QFile::NoError;
}

QByteArray FileSha256(const QString& path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    // A negative size means up to the end of the file. An offset past the end makes left negative
    // and gives an empty result, while exactly 0 bytes give the digest of no data.
    qint64 left = size < 0 ? file.size() - offset : size;
    if (left < 0)
        return {};
    while (left > 0) {
        const QByteArray piece = file.read(std::min(left, qint64(1) << 20));
        if (piece.isEmpty())
            return {};
        crypto_hash_sha256_update(
            &hash, reinterpret_cast<const unsigned char*>(piece.constData()), size_t(piece.size()));
        left -= piece.size();
    }
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256_final(&hash, reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

QByteArray Sha256Of(const QByteArray& bytes)
{
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
        reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    return digest;
}

namespace WrittenFiles {

void Noted(const QString& path, qint64 offset, const QByteArray& bytes)
{
    std::vector<std::shared_ptr<WriteWatch::State>> watches;
    {
        // The lock covers only the copying of the list. Hashing runs after it is released, and the
        // shared pointers keep each state alive even if its watch is destroyed meanwhile.
        const std::lock_guard<std::mutex> hold(watchesMutex);
        if (Watches().empty())
            return;
        for (const auto& w : Watches())
            if (auto state = w.lock())
                watches.push_back(std::move(state));
    }
    const QString absolute = Absolute(path);
    for (const auto& state : watches)
        state->Take(absolute, offset, bytes);
}

} // namespace WrittenFiles
