// The program the desktop associates with a file: the lookup that the run
// of an entry starts from.
#pragma once

#include <QString>

// Results below this are failures, in the numbering the routines show.
inline constexpr int kAssociationFound = 32;
inline constexpr int kAssociationFileNotFound = 2;
inline constexpr int kAssociationNone = 31;

class Association {
 public:
  virtual ~Association() = default;
  // Looks up the program for the file `file` in `directory`. On success
  // (a result of 32 or more) the answer is written over the start of
  // `buffer`, growing it when the answer is longer: the program's full path,
  // a NUL, its arguments, a NUL, each part quoted by QuoteCommandPart
  // (platform/command_line.h) and the arguments joined by blanks.
  virtual int FindExecutable(const QString& file, const QString& directory, QString& buffer) = 0;
  // After a failed lookup: what the user should know, in Japanese (which
  // file type has no program, which program is missing, how to choose one);
  // empty when there is nothing to add.
  virtual QString FailureDetail() const { return QString(); }
};

// The desktop's default application for the file's content type, by GIO
// (which follows the user's mimeapps.list) and the application's Exec line.
class GioAssociation : public Association {
 public:
  int FindExecutable(const QString& file, const QString& directory, QString& buffer) override;
  QString FailureDetail() const override { return detail_; }

 private:
  QString detail_;
};

// Writes `answer` over the start of `buffer`, growing it when needed.
void WriteAnswer(QString& buffer, const QString& answer);
