#include "platform/session_end.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace {

int g_wake[2] = {-1, -1};

void onSignal(int signo) {
  const char byte = static_cast<char>(signo);
  // Only async-signal-safe work here: the event loop does the rest.
  [[maybe_unused]] const ssize_t n = ::write(g_wake[0], &byte, 1);
}

}  // namespace

SessionEndWatch::SessionEndWatch(std::function<void()> onEnd, QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd)) {
  if (g_wake[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_wake) != 0) return;
  notifier_ = new QSocketNotifier(g_wake[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(g_wake[1], &byte, 1);
    if (onEnd_) onEnd_();
  });
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signo, &sa, nullptr);
}

SessionEndWatch::~SessionEndWatch() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signo, &sa, nullptr);
}
