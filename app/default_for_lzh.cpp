#include "app/default_for_lzh.h"

#include "core/app.h"
#include "platform/dialogs.h"

QStringList LzhMimeTypes() {
  return {QStringLiteral("application/x-lha"), QStringLiteral("application/x-lzh-compressed")};
}

void MakeKobuneDefaultForLzh(App& app, const SetDefaultApplication& set) {
  const QStringList types = LzhMimeTypes();
  QString error;
  if (!set(QStringLiteral("kobune.desktop"), types, &error)) {
    app.dialogs->MsgBox(QStringLiteral("既定のアプリを変えられませんでした。\r\n") + error, kMsgCritical,
                        QStringLiteral("困りました"));
    return;
  }
  app.dialogs->MsgBox(
      QStringLiteral("この利用者がLZH書庫（.lzh、.lha）を開くアプリをKOBUNEにしました。\r\n（") +
          types.join(QStringLiteral("、")) +
          QStringLiteral("）\r\nほかの利用者とシステムの設定はそのままです。元に戻すには、デスクトップの"
                         "「別のアプリで開く」の設定で選び直してください。"),
      kMsgInformation, QStringLiteral("よかったね"));
}
