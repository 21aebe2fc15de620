#include "app/program_resources.h"

static void registerKobuneResources() { Q_INIT_RESOURCE(kobune); }

void InitProgramResources() {
  static const bool done = (registerKobuneResources(), true);
  (void)done;
}

QIcon ProgramIcon() {
  InitProgramResources();
  QIcon icon;
  for (int size : {16, 32, 48, 64}) icon.addFile(QStringLiteral(":/icons/kobune-%1.png").arg(size));
  return icon;
}
