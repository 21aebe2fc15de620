// ｵﾌﾟｼｮﾝ → LZH書庫の既定のアプリにする: what is set, and what the box says.
#include "app/default_for_lzh.h"

#include <gtest/gtest.h>

#include "tests/archive/qt_print.h"
#include "tests/support/fakes.h"

namespace {

TEST(DefaultForLzh, SetsKobuneForBothTypesAndSaysWhatItDidOrWhyNot) {
  for (const bool works : {true, false}) {
    SCOPED_TRACE(works);
    FakeApp f;
    QString id;
    QStringList types;
    MakeKobuneDefaultForLzh(f.app, [&](const QString& d, const QStringList& t, QString* error) {
      id = d;
      types = t;
      if (!works) *error = QStringLiteral("no desktop entry kobune.desktop is installed");
      return works;
    });
    EXPECT_EQ(id, QStringLiteral("kobune.desktop"));
    EXPECT_EQ(types, (QStringList{"application/x-lha", "application/x-lzh-compressed"}));
    ASSERT_EQ(f.dialogs.boxes.size(), 1u);
    const FakeDialogs::Box& box = f.dialogs.boxes[0];
    if (works) {
      EXPECT_EQ(box.style, kMsgInformation);
      EXPECT_TRUE(box.text.contains(QStringLiteral("application/x-lzh-compressed"))) << box.text.toStdString();
      EXPECT_TRUE(box.text.contains(QStringLiteral("ほかの利用者とシステムの設定はそのまま")));
    } else {
      EXPECT_EQ(box.style, kMsgCritical);
      EXPECT_TRUE(box.text.endsWith(QStringLiteral("kobune.desktop is installed"))) << box.text.toStdString();
    }
  }
}

}  // namespace
