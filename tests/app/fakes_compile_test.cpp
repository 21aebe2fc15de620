#include <gtest/gtest.h>

#include "tests/support/fakes.h"

TEST(Fakes, DialogsAnswerFromTheQueue) {
  FakeApp f;
  f.dialogs.answers = {kMsgNo};
  EXPECT_EQ(f.app.dialogs->MsgBox("q", kMsgQuestion, "t"), kMsgNo);
  EXPECT_EQ(f.app.dialogs->MsgBox("q", kMsgQuestion, "t"), kMsgYes);
  EXPECT_THROW(f.app.exiter->EndNow(), ProcessEnded);
}
