// The few session pieces the output calls need, for a fuzzer without a
// connection.
#include "doorkit/doorkit.h"

OdSettings od_settings;
void od_init() {
  od_settings.started = true;
}
void od_log_write(const char *) {}
