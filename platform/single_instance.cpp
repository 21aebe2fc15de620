#include "platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>
#include <string>

#include "platform/work_folder.h"

namespace {

// The requests, one line each: "activate" alone, or "open " and the
// archive's path, its bytes percent-encoded so that no byte of a name can
// end the line.
const QByteArray kActivate = "activate\n";
const QByteArray kOpen = "open ";
const QByteArray kDone = "ok\n";
constexpr int kAskMs = 3000;  // how long a later start tries to reach the first
// A longer request is none of ours: a path of PATH_MAX bytes, each written
// as three, fits well below.
constexpr qint64 kLongestRequest = 16 * 1024;

QByteArray requestFor(const QString& archivePath) {
  if (archivePath.isEmpty()) return kActivate;
  return kOpen + QFile::encodeName(archivePath).toPercentEncoding() + '\n';
}

// The archive a request carries; empty for "activate". False for a line
// that is no request, or whose path is not absolute: a relative one would
// be taken from the running instance's folder, not the later start's.
bool parseRequest(const QByteArray& line, QString* archivePath) {
  if (line == kActivate) {
    archivePath->clear();
    return true;
  }
  if (!line.startsWith(kOpen) || !line.endsWith('\n')) return false;
  const QByteArray encoded = line.mid(kOpen.size(), line.size() - kOpen.size() - 1);
  const QByteArray bytes = QByteArray::fromPercentEncoding(encoded);
  if (!bytes.startsWith('/') || bytes.contains('\0')) return false;
  *archivePath = QFile::decodeName(bytes);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QString name, QObject* parent)
    : QObject(parent),
      folder_(folder),
      socketPath_(folder + u'/' + name + QStringLiteral(".socket")),
      lock_(std::make_unique<QLockFile>(folder + u'/' + name + QStringLiteral(".lock"))) {
  // Only a lock whose process is gone counts as stale, however old it is.
  lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::RuntimeFolder() {
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (!dataHome.startsWith(u'/')) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  QString refused;
  const QString folder = InstanceFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), dataHome, &refused);
  if (folder.isEmpty())
    std::fprintf(stderr, "kobune: %s; a running KOBUNE cannot be looked for\n", QFile::encodeName(refused).constData());
  return folder;
}

QString SingleInstance::InstanceFolder(const QString& runtimeDir, const QString& dataHome, QString* refused) {
  struct stat s;
  if (runtimeDir.startsWith(u'/') && ::stat(QFile::encodeName(runtimeDir).constData(), &s) == 0 &&
      S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0)
    return runtimeDir;
  const QString folder = QDir::cleanPath(dataHome + QStringLiteral("/kobune/instance"));
  const std::string native = QFile::encodeName(folder).toStdString();
  if (dataHome.startsWith(u'/')) MakeFoldersForOwner(native);
  if (!dataHome.startsWith(u'/')) {
    if (refused) *refused = QStringLiteral("no runtime or data folder");
    return QString();
  }
  const char* why = nullptr;
  if (::lstat(native.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
    why = "is no folder";
  else if (s.st_uid != ::geteuid())
    why = "belongs to another user";
  else if (s.st_mode & 077)
    why = "is open to other users";
  if (!why) return folder;
  if (refused) *refused = folder + u' ' + QLatin1String(why);
  return QString();
}

SingleInstance::Claim SingleInstance::ClaimInstance(const QString& archivePath) {
  // No private folder for the socket: an ordinary start, with no check.
  if (folder_.isEmpty() || !QFileInfo(folder_).isDir()) return Claim::Unchecked;
  QElapsedTimer clock;
  clock.start();
  do {
    if (lock_->tryLock(0)) {
      if (listen()) return Claim::First;
      lock_->unlock();
      return Claim::Unchecked;
    }
    if (lock_->error() != QLockFile::LockFailedError) return Claim::Unchecked;
    // Another instance holds the lock; it may still be setting up its socket,
    // or be ending, which frees the lock for this start.
    if (askRunningInstance(requestFor(archivePath))) return Claim::HandedOver;
    QThread::msleep(50);
  } while (clock.elapsed() < kAskMs);
  return Claim::Busy;
}

bool SingleInstance::listen() {
  // A socket left by a crashed instance would make listen() fail.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) return false;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
  return true;
}

bool SingleInstance::askRunningInstance(const QByteArray& request) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(200)) return false;
  socket.write(request);
  if (!socket.waitForBytesWritten(1000)) return false;
  // Wait for the answer, so that this start ends only once the running
  // instance has taken the request.
  QByteArray reply;
  while (!reply.contains('\n') && socket.waitForReadyRead(2000)) reply += socket.readAll();
  return reply == kDone;
}

void SingleInstance::answer() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest) socket->disconnectFromServer();
        return;
      }
      QString archivePath;
      if (!parseRequest(socket->readLine(kLongestRequest), &archivePath)) {
        socket->disconnectFromServer();
        return;
      }
      socket->write(kDone);
      socket->flush();
      if (onActivate_) onActivate_(archivePath);
    });
  }
}

void SingleInstance::Release() {
  if (server_) server_->close();
  lock_->unlock();
}
