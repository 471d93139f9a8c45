// Defines the identifiers that the generated header declares (Windows; on Linux the header's
// identifiers are constants).
#include "host/platform.h"

#ifdef _WIN32
#include <initguid.h>
#endif

#include "api/com/kestrow_api.h"
