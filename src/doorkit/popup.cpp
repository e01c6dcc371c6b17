// od_popup_menu: the framed pick list.
#include "doorkit/doorkit.h"
#include "doorkit/output.h"
#include "doorkit/session.h"

int od_popup_menu(const char *, const char *, int, int, int, unsigned) {
  odk::ensure_started();
  return -1;
}
