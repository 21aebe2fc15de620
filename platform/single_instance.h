// One running instance per user: the first start listens on a local socket
// in the user's runtime folder; a later start asks it to come to the front
// and hands it the archive it was given.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Claim {
    First,       // no other instance runs; this one now answers later starts
    HandedOver,  // a running instance was asked to come to the front
    Busy,        // an instance runs but did not answer in time (a long call)
    Unchecked,   // the check could not be made: no private folder
  };

  // folder: where the socket and its lock live; name: their base name.
  explicit SingleInstance(QString folder = RuntimeFolder(), QString name = QStringLiteral("kobune"),
                          QObject* parent = nullptr);
  ~SingleInstance() override;

  // Decides which of these this start is. Of two starts at the same moment
  // exactly one comes out First: the lock file decides, the socket only
  // carries the request. A start that finds an instance running never
  // carries on, also when that instance is too busy to answer: two
  // instances would share, and empty, one work folder. archivePath (an
  // absolute path, or empty) goes with the request to the running one.
  Claim ClaimInstance(const QString& archivePath = QString());

  // Runs in the first instance when a later start asks for the front, with
  // the archive that start was given: an absolute path, or empty.
  void SetOnActivate(std::function<void(const QString& archivePath)> onActivate) {
    onActivate_ = std::move(onActivate);
  }

  // Removes the socket and the lock; for an end that runs no destructors.
  void Release();

  // InstanceFolder for this process's $XDG_RUNTIME_DIR and $XDG_DATA_HOME
  // (else ~/.local/share); when neither may be used, says so on standard
  // error and gives an empty string (the claim is then Unchecked, and the
  // work folder's own lock keeps a second instance out of it).
  static QString RuntimeFolder();

  // Where the socket and its lock live. Whoever may write there can put a
  // listener of their own in the place of ours and receive the archives
  // this user opens, or remove ours, so that a second instance starts
  // beside the first. So runtimeDir (absolute) is taken only when it is a
  // folder of this user that nobody else may write to; else dataHome's
  // kobune/instance/, made for this user alone, and taken only when it is
  // a folder (no link) of this user that nobody else may enter. Empty
  // when neither is; *refused then tells why, for the line on stderr.
  static QString InstanceFolder(const QString& runtimeDir, const QString& dataHome, QString* refused = nullptr);

 private:
  bool listen();
  bool askRunningInstance(const QByteArray& request);
  void answer();

  QString folder_;
  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  std::function<void(const QString&)> onActivate_;
};
