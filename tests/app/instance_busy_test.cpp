// A later start that finds the running KOBUNE not answering says so, with
// the archive it could not hand over, before it ends.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "tests/archive/qt_print.h"
#include "tests/support/fakes.h"

namespace {

TEST(InstanceBusy, TheBoxNamesTheArchiveThatWasNotHandedOver) {
  for (const QString& path : {QStringLiteral("/home/u/書庫 1.lzh"), QString()}) {
    FakeApp f;
    TellInstanceBusy(f.app, path);
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    const QString text = f.dialogs.boxes[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("起動中のKOBUNEが応答しません。"))) << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("渡せませんでした")), !path.isEmpty());
    EXPECT_TRUE(path.isEmpty() || text.contains(path));
    EXPECT_EQ(f.dialogs.boxes[0].style, kMsgCritical);
  }
}

}  // namespace
