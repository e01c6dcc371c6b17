/*
 * Passes the command line on unchanged; the callee ends the process.
 */
#include "startup/startup.h"

int main(int argc, char **argv) {
  return tarn::tarnwick_main(argc, argv);
}
