// The few session pieces the output calls need, for a fuzzer without a
// connection.
#include "doorkit/doorkit.h"

OdControl od_control;
void od_init() {
  od_control.od_started = true;
}
void od_log_write(const char *) {}
