// ｵﾌﾟｼｮﾝ → LZH書庫の既定のアプリにする: KOBUNE becomes this user's
// default for LZH archives, so that a double-click in the file manager,
// xdg-open and gio open start it even where another archive manager is
// installed.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct App;

// The types KOBUNE's desktop entry names for .lzh and .lha files.
QStringList LzhMimeTypes();

// Sets desktopId as the default of each type for this user; the platform's
// SetUserDefaultApplication, or a fake in tests.
using SetDefaultApplication = std::function<bool(const QString& desktopId, const QStringList& types, QString* error)>;

// Makes kobune.desktop the user's default for LzhMimeTypes() and says in a
// box what it did, or why it could not.
void MakeKobuneDefaultForLzh(App& app, const SetDefaultApplication& set);
