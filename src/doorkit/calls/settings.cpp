// The settings every call of the kit reads (doorkit.h describes them): their
// own file, so that the output can be used without the session.
#include "doorkit/doorkit.h"

OdSettings od_settings;
