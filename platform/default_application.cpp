// GIO's headers use "signals" as a field name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/default_application.h"

bool SetUserDefaultApplication(const QString& desktopId, const QStringList& mimeTypes, QString* error) {
  GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.toUtf8().constData());
  if (!info) {
    if (error) *error = QStringLiteral("no desktop entry %1 is installed").arg(desktopId);
    return false;
  }
  bool ok = true;
  for (const QString& type : mimeTypes) {
    GError* failure = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.toUtf8().constData(), &failure)) {
      if (error) *error = QString::fromUtf8(failure ? failure->message : "unknown failure");
      if (failure) g_error_free(failure);
      ok = false;
      break;
    }
  }
  g_object_unref(info);
  return ok;
}
