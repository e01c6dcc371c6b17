// What the board's users share: a board whose nodes run as several users of
// one group needs every file a node creates in the family directory and in
// LORD's to stay writable by the group.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "config/config.h"

namespace tarn {

int keep_group_write() {
  // A later call (the relay's start, after the entry's) tells what the first found.
  static int narrowed = -2;
  if (narrowed != -2) return narrowed;
  const mode_t before = ::umask(0);
  const mode_t kept = before & ~static_cast<mode_t>(S_IRGRP | S_IWGRP);
  ::umask(kept);
  narrowed = kept == before ? -1 : static_cast<int>(before);
  return narrowed;
}

std::string group_write_note(int before) {
  char text[300];
  std::snprintf(
      text, sizeof text,
      "The umask %04o takes group read or write from new files; this program uses %04o, so that the "
      "board's other users can write what it creates in the shared directories (see SYSOP.md)",
      static_cast<unsigned>(before), static_cast<unsigned>(before) & ~060u);
  return text;
}

}  // namespace tarn
