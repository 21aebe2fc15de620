// The end of the session as the process learns it: SIGTERM (log-out, a
// shutdown), SIGHUP (the terminal went away) and SIGINT turn into one call
// on the event loop, where a window can store what it keeps.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

class SessionEndWatch : public QObject {
  Q_OBJECT

 public:
  explicit SessionEndWatch(std::function<void()> onEnd, QObject* parent = nullptr);
  ~SessionEndWatch() override;

 private:
  std::function<void()> onEnd_;
  QSocketNotifier* notifier_ = nullptr;
};
