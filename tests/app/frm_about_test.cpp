// The About dialog: the version label's formats, its Mincho font, and its
// life: hidden by 閉じる and Esc, unloaded by the close box.
#include "app/frm_about.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

TEST(VersionLabel, MajorHashesMinorAndRevisionZeroes) {
  EXPECT_EQ(VersionLabel(1, 0, 5), QStringLiteral("Ver.　1.00.05"));
  EXPECT_EQ(VersionLabel(2, 13, 124), QStringLiteral("Ver.　2.13.124"));
  EXPECT_EQ(VersionLabel(0, 4, 10), QStringLiteral("Ver.　.04.10"));
  EXPECT_EQ(VersionLabel(10, 9, 0), QStringLiteral("Ver.　10.09.00"));
  EXPECT_EQ(QStringLiteral("Ver.　").at(4).unicode(), 0x3000) << "the blank is the ideographic one";
}

TEST(FrmAbout, ShowsNameVersionAndAMinchoFace) {
  frmAbout about;
  EXPECT_EQ(about.windowTitle(), "KOBUNEについて");
  EXPECT_EQ(about.lblVer->text(),
            VersionLabel(KOBUNE_VERSION_MAJOR, KOBUNE_VERSION_MINOR, KOBUNE_VERSION_PATCH));
  EXPECT_EQ(about.Label1->text(), "KOBUNE");
  EXPECT_TRUE(about.Label1->font().bold() && about.Label1->font().italic());
  EXPECT_EQ(about.Command1->text(), "閉じる");
  EXPECT_EQ(about.font().families().value(0), QStringLiteral("ＭＳ 明朝"));
  EXPECT_DOUBLE_EQ(about.font().pointSizeF(), 14.25);
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_FALSE(about.Picture1->pixmap().isNull());
  EXPECT_EQ(about.Picture1->pixmap().size(), QSize(32, 32));
  const QString face = QFontInfo(about.lblVer->font()).family();
  if (!face.contains("Mincho") && !face.contains("明朝") && !face.contains("Serif CJK"))
    GTEST_SKIP() << "no Mincho face installed (fonts-ipafont-mincho); got " << face.toStdString();
  SUCCEED() << face.toStdString();
}

namespace {

// Shows the dialog through the host and does one thing to it once shown.
void showAndThen(AboutDialogHost& host, const std::function<void(frmAbout*)>& act) {
  QTimer::singleShot(0, [&host, act] { act(host.Loaded()); });
  host.ShowModal();
}

}  // namespace

TEST(FrmAbout, CloseButtonAndEscHideTheCloseBoxUnloads) {
  AboutDialogHost host(nullptr);
  showAndThen(host, [](frmAbout* a) { a->Command1->click(); });
  frmAbout* first = host.Loaded();
  ASSERT_NE(first, nullptr) << "hidden, still loaded";
  EXPECT_FALSE(first->isVisible());

  showAndThen(host, [](frmAbout* a) { QTest::keyClick(a, Qt::Key_Escape); });
  EXPECT_EQ(host.Loaded(), first) << "shown again without a new Load";
  EXPECT_FALSE(first->isVisible());

  showAndThen(host, [](frmAbout* a) { a->close(); });
  EXPECT_EQ(host.Loaded(), nullptr) << "the close box unloads it";
}
