// Shared parts of the platform layer live with their implementations; this unit keeps
// the interfaces' vtables in one place.
#include "platform/fs.h"
