#include "app/services.h"

#include "app/frm_about.h"
#include "app/frm_progress.h"
#include "archive/lzh_library.h"
#include "compress/frm_set.h"
#include "core/app.h"
#include "platform/association.h"
#include "platform/process.h"

Services::Services() = default;
Services::~Services() = default;

void WireServices(App& app, Services& services) {
  app.dialogs = &services.dialogs;
  app.exiter = &services.exiter;

  services.lib = std::make_unique<LzhLibrary>();
  app.lib = services.lib.get();

  // The association lookup and the program starter (run/):
  services.association = std::make_unique<GioAssociation>();
  services.processes = std::make_unique<PosixProcessStarter>();
  app.association = services.association.get();
  app.processes = services.processes.get();
}

void WireWindows(App& app, Services& services, QWidget* mainWindow) {
  services.dialogs.SetOwner(mainWindow);
  if (!mainWindow) {
    services.standaloneProgress = std::make_unique<frmProgress>();
    app.progress = services.standaloneProgress.get();
    return;
  }
  app.progress = new frmProgress(mainWindow);
  services.about = std::make_unique<AboutDialogHost>(mainWindow);
  app.aboutView = services.about.get();

  services.settings = std::make_unique<FrmSetHost>(app, mainWindow);
  app.settingsView = services.settings.get();
}
