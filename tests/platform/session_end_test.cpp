// The signals of a session's end reach the event loop as one call.
#include "platform/session_end.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

TEST(SessionEnd, SignalsBecomeOneCallOnTheEventLoop) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    int calls = 0;
    {
      SessionEndWatch watch([&calls] { ++calls; });
      ASSERT_EQ(std::raise(signo), 0);
      EXPECT_EQ(calls, 0) << "nothing runs inside the signal handler";
      QElapsedTimer clock;
      clock.start();
      while (calls == 0 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(calls, 1) << signo;
  }
}
