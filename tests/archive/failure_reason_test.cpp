// The reason line of the failure boxes: chosen from the result code, in
// Japanese, with the archives and entries the library's lines name under
// it, each on its own line and once, and none of the library's English.
#include "archive/failure_reason.h"

#include <gtest/gtest.h>

#include "tests/archive/qt_print.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FailureReason, ChosenFromTheResultCode) {
  testing_support::TempDir dir;
  const QString writable = QString::fromStdString(dir.path());
  struct Case {
    int result;
    std::string library;
    QString folder;
    const char* shown;
  } cases[] = {
      {-3, "", "", "LZH書庫ではありません"},
      {-4, "", "", "書庫が壊れています（ヘッダーの異常）"},
      {-6, "a.lzh: truncated data in b.txt\n", "", "書庫が壊れています（データの異常）\r\na.lzh\r\nb.txt"},
      {-8, "memo.txt: no such entry in /a/b.lzh (x)\n", "", "書庫にそのファイルがありません\r\nmemo.txt\r\n/a/b.lzh"},
      {-2, "/d/multi.lzh: no such archive (cannot open: No such file or directory)\n", "",
       "書庫が見つかりません\r\n/d/multi.lzh"},
      {-13, "/d/x.lzh: unsafe path in ../evil1.txt (climbs out of the folder)\n", "",
       "安全でない名前のファイルです\r\n/d/x.lzh\r\n../evil1.txt"},
      {-4, "a.lzh: header CRC mismatch at offset 22\n", "", "書庫が壊れています（ヘッダーの異常）\r\na.lzh"},
      {-22, "x.txt: already there, not replaced (-f replaces it)\n", "", "同じ名前のファイルがすでにあります\r\nx.txt"},
      {-11, "", "", "書庫がほかのプログラムに変更されました"},
      {-10, "", "/nonexistent/folder", "書き込みできない場所です"},
      {-10, "", writable, "ファイルの読み書きに失敗しました"},
      {-10, "", "", "ファイルの読み書きに失敗しました"},
      {-21, "", "", "メモリが足りません"},
      // The files left out are named; the rest was added.
      {-23, "/d/t/secret.txt: skipped, it cannot be read: Permission denied\nadded t\nfinished, some files skipped (1 named above)\n", "",
       "読めないファイルがあり、それを除いて追加しました\r\n/d/t/secret.txt"},
      {-300, "", "", "原因のわからないエラーです（-300）"},
      // Each line of the library once, its notes on other entries left out.
      {-7, "a.lzh: CRC mismatch in x\nnote: y is damaged\na.lzh: CRC mismatch in x\n\n", "",
       "書庫が壊れています（CRCが一致しません）\r\na.lzh\r\nx"},
      {-7, "first line\nsecond line\n", "", "書庫が壊れています（CRCが一致しません）"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureReason(c.result, c.library, c.folder), QString::fromUtf8(c.shown)) << c.result;
}

}  // namespace
