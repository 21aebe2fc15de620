// Writing changed extracted files back into their archives.
#pragma once

#include <QString>
#include <string>
#include <vector>

struct App;
struct ExtractedFile;

// Writes every extracted file that changed since its extraction or last
// write-back into the entry and archive it came from; reports a failure
// itself. Safe to call at any time. False when a write-back was needed and
// failed: that edit is then still pending (its Time is left as it was), so
// it is offered again.
bool SaveEntry(App& app);
// The same for the files of Extracted at these indices, each when it
// changed.
bool SaveExtractedFiles(App& app, const std::vector<size_t>& which);
// Freshens the file's entry in the archive it came from.
int FreshenEntry(App& app, const ExtractedFile& file);

// The archiver's notes on damaged entries a rewrite copied unchanged
// ("note: ..." lines of its output), one per line, for a message box.
QString DamageNotes(const std::string& commandOutput);
