#include "platform/display.h"

#include <QGuiApplication>
#include <QtGlobal>

void PreferX11Display() {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return;
  qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

bool DisplayKnowsPositions() {
  return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}
