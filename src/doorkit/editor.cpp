// od_edit_str: the one-line field editor.
#include "doorkit/doorkit.h"
#include "doorkit/output.h"
#include "doorkit/session.h"

int od_edit_str(char *, const char *, int, int, std::uint8_t, std::uint8_t, char, unsigned) {
  odk::ensure_started();
  return EDIT_RETURN_ERROR;
}
