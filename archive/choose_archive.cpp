#include "archive/choose_archive.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <thread>

#include "archive/dialog_folder.h"
#include "archive/failure_reason.h"
#include "archive/recent_archives.h"
#include "archive/quote_argument.h"
#include "core/app.h"
#include "core/archive_library.h"
#include "core/entry_names.h"
#include "core/extracted_files.h"
#include "core/main_view.h"
#include "core/settings.h"
#include "platform/dialogs.h"

namespace {

// UTF-8 takes up to four bytes a character, so this holds any name the
// format can store.
constexpr int kNameBufferSize = 4096;
constexpr std::uint32_t kOpenMode = 8194;
// The listing yields to window events before the second entry and then
// whenever this long has passed: often enough for the window to stay
// responsive, rarely enough that repainting a long list does not take
// over the listing (a repaint per entry made 20,000 entries take minutes).
constexpr qint64 kYieldIntervalMs = 25;

const QString kTitle = QStringLiteral("困りました");

// Bumped by every listing; a listing that finds it changed after a yield
// knows that a newer one (a second Open) has taken over the list.
int listingGeneration = 0;

void showError(App& app, const QString& text) { app.dialogs->MsgBox(text, kMsgCritical, kTitle); }

// The bytes before the first NUL, without leading and trailing blanks
// (a blank is one byte in UTF-8 and never part of another character).
QByteArrayView takeName(const std::array<char, kNameBufferSize>& buffer) {
  qsizetype begin = 0, end = static_cast<qsizetype>(qstrnlen(buffer.data(), buffer.size()));
  while (begin < end && buffer[static_cast<size_t>(begin)] == ' ') ++begin;
  while (end > begin && buffer[static_cast<size_t>(end - 1)] == ' ') --end;
  return QByteArrayView(buffer.data() + begin, end - begin);
}

void storeName(App& app, int index, QByteArrayView name, const ArchiveEntryInfo& info) {
  auto& infos = app.st.EntryInfos;
  const auto at = static_cast<size_t>(index);
  app.st.EntryNames.set(at, name);
  if (infos.size() <= at) infos.resize(at + 1);
  infos[at] = info;
}

// Shows the names stored so far. The window lays its rows out again each
// time rows are added, so while the archive is still being read the list
// grows only once it can grow by half: a few layouts in all, whatever the
// number of entries, and the first names at once. all shows every one.
void showNames(App& app, int stored, int& shown, bool all) {
  if (stored <= shown || (!all && stored < shown + shown / 2)) return;
  app.view->ListShowEntries(app.st.EntryNames, stored);
  shown = stored;
}

// The entry's details for its tooltip; none when the library cannot tell.
ArchiveEntryInfo entryInfo(ArchiveLibrary& lib, std::uint32_t handle) {
  ArchiveEntryInfo info;
  if (lib.GetEntryInfo(handle, info) != 0) info = ArchiveEntryInfo();
  return info;
}

enum class Step { Ok, Failed, Superseded };

// Steps through the entries of an open archive, storing each name.
// failure receives the library's result of the step that failed.
Step enumerate(App& app, std::uint32_t handle, int count, int generation, int& failure) {
  ArchiveLibrary& lib = *app.lib;
  std::array<char, kNameBufferSize> buffer{};
  QElapsedTimer sinceYield;
  int shown = 0;
  // Every way out shows what was stored before the failure is told.
  const auto fail = [&](int result) {
    failure = result;
    return Step::Failed;
  };
  if (const int r = ReadSigned16(lib.FindFirst(handle, QByteArrayLiteral("*.*"))); r < 0) return fail(r);
  // Room for the counted entries at once (a count is of headers read, so
  // it is no larger than the archive allows; capped all the same).
  if (count > 0) {
    const size_t room = static_cast<size_t>(std::min(count, 1 << 24)) + 1;
    app.st.EntryNames.reserve(room);
    app.st.EntryInfos.reserve(room);
  }
  int stored = 0;
  for (int i = 1;; ++i) {
    if (i > 1) {
      if (i == 2 || sinceYield.elapsed() >= kYieldIntervalMs) {
        showNames(app, stored, shown, false);
        app.view->DoEvents();
        if (listingGeneration != generation) return Step::Superseded;
        sinceYield.start();
      }
      if (const int r = ReadSigned16(lib.FindNext(handle)); r < 0) {
        showNames(app, stored, shown, true);
        return fail(r);
      }
    }
    if (const int r = lib.GetFileName(handle, buffer.data(), kNameBufferSize); r < 0) {
      showNames(app, stored, shown, true);
      return fail(ReadSigned16(r));
    }
    storeName(app, i, takeName(buffer), entryInfo(lib, handle));
    stored = i;
    if (i >= count) break;
  }
  showNames(app, stored, shown, true);
  // The count covers only what the library could read: one more step tells
  // a complete archive from one whose rest is damaged. A further entry (the
  // archive grew since it was counted) is left for the next listing.
  if (count < 1) return Step::Ok;
  const int end = ReadSigned16(lib.FindNext(handle));
  if (end < 0 && end != kLibraryNoMoreEntries) return fail(end);
  return Step::Ok;
}

// Runs a library call that reads the whole archive (the count, the open).
// Where the library allows it, the call runs on a worker thread while the
// window keeps answering, yielding to its events as the enumeration does;
// a newer listing may start in such a yield, so the caller checks the
// generation afterwards.
template <class Call>
auto awaitLibrary(App& app, Call call) -> decltype(call()) {
  if (!app.lib->CallableFromAnyThread()) return call();
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  {
    // Joined on every way out, a yield that throws included.
    std::jthread worker(std::move(task));
    while (result.wait_for(std::chrono::milliseconds(kYieldIntervalMs)) != std::future_status::ready)
      app.view->DoEvents();
  }
  return result.get();
}

}  // namespace

void ChooseArchive(App& app) {
  AppState& st = app.st;
  st.DialogDir = ReadDialogFolder(st, QStringLiteral("OpenPath"));
  FileDialogRequest request;
  request.title = QStringLiteral("書庫ファイルを開く");
  request.filter = QStringLiteral("書庫ﾌｧｲﾙ(*.LZH)|*.LZH");
  request.fileName = st.ArchivePath;
  request.initialDir = st.DialogDir;
  request.flags = kOfnHideReadOnly | kOfnNoChangeDir | kOfnFileMustExist;
  const QString chosen = app.dialogs->OpenFile(request);
  if (chosen.isEmpty()) return;
  StoreSettings(app, {{st.ExeName, QStringLiteral("OpenPath"), DirectoryOf(chosen)}});
  st.ArchivePath = chosen;
  OpenArchive(app);
}

bool OpenArchive(App& app) {
  const QString failure = QStringLiteral("指定された書庫（") + app.st.ArchivePath +
                          QStringLiteral("）\r\nの読みとりに失敗しました。");
  int why = 0;
  if (ListArchive(app, &why)) {
    RememberRecentArchive(app, app.st.ArchivePath);
    return true;
  }
  // One failure, one box: what failed, then why.
  showError(app, failure + QStringLiteral("\r\n") + FailureReason(why));
  return false;
}

namespace {
bool listArchive(App& app, int& why);
}  // namespace

bool ListArchive(App& app, int* failure) {
  int why = 0;
  const bool ok = listArchive(app, why);
  if (!ok && failure) *failure = why;
  return ok;
}

namespace {

// ListArchive; every way out that gives false sets why.
bool listArchive(App& app, int& why) {
  AppState& st = app.st;
  MainView& view = *app.view;
  ArchiveLibrary& lib = *app.lib;
  const int generation = ++listingGeneration;
  view.ListClear();

  const QByteArray path = QuoteArgument(st.ArchivePath).toUtf8();
  // The count is taken at its full width: archives of 32,768 entries and
  // more are listed whole.
  const int count = awaitLibrary(app, [&lib, path] { return lib.GetFileCount(path); });
  // The newer listing owns the list, the buttons and the messages now.
  if (listingGeneration != generation) return true;
  st.EntryCount = count;

  void* owner = view.Handle();
  const std::uint32_t handle =
      awaitLibrary(app, [&lib, owner, path] { return lib.OpenArchive(owner, path, kOpenMode); });
  if (listingGeneration != generation) {
    if (handle != 0) lib.CloseArchive(handle);
    return true;
  }
  if (handle == 0) {
    // The count says why when it failed too; else the archive could not
    // be opened. Nothing is listed: there is nothing to run.
    why = count < 0 ? ReadSigned16(count) : kLibraryBadHandle;
    view.SetRunEnabled(false);
    return false;
  }
  const Step step = enumerate(app, handle, count, generation, why);
  const int closed = ReadSigned16(lib.CloseArchive(handle));
  // The newer listing owns the list, the buttons and the messages now.
  if (step == Step::Superseded) return true;

  bool ok = step == Step::Ok;
  if (closed != 0) {
    if (ok) why = closed;
    ok = false;
  }
  // A count that failed where the walk did not still says the archive
  // cannot be read whole.
  if (ok && count < 0) {
    why = ReadSigned16(count);
    ok = false;
  }
  view.SetRunEnabled(false);
  // Whatever archive is listed now, a change still pending can be saved.
  view.SetSaveEnabled(AnyWriteBackPending(st));
  if (view.ListCount() == 1) {
    view.SetListIndex(0);
    view.SetRunEnabled(true);
  }
  return ok;
}

}  // namespace

QString DirectoryOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return path;
  if (slash == 0) return QStringLiteral("/");
  return path.left(slash);
}
