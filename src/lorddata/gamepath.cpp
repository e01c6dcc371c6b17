#include "lorddata/gamepath.h"

#include <algorithm>
#include <cstring>

#include "doorkit/doorkit.h"
#include "state/state.h"

namespace tarn {

void set_info_path(const char *path) {
  // The kit's field is shorter than our paths; a longer path is cut (and then
  // names no directory) rather than overrunning the field.
  std::size_t length = std::min(std::strlen(path), sizeof od_settings.info_path - 1);
  std::memcpy(od_settings.info_path, path, length);
  od_settings.info_path[length] = '\0';
}

void reset_path() {
  set_info_path(thisgamepath);
}

}  // namespace tarn
