// Writes the settings file over and over, as fast as it can, until it is
// killed: profile_writer INI. Each write stores the next value of Counter
// (read back from the file first), through the program's own write.
#include <QString>

#include "platform/profile.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const QString ini = QString::fromLocal8Bit(argv[1]);
  for (;;) {
    const int next = ReadProfileInt(ini, QStringLiteral("KOBUNE"), QStringLiteral("Counter"), 0) + 1;
    if (!WriteProfileText(ini, QStringLiteral("KOBUNE"), QStringLiteral("Counter"), NumberText(next)))
      return 1;
  }
}
