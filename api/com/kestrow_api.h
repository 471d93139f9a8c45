// The library's public interfaces (generated from kestrow.idl) and its internal ones (generated
// from internal.idl), for both builds.
#pragma once

#include "host/platform.h"

#ifndef _WIN32
#include <kestrow_native_idl.h>
#endif

#include "internal_idl.h"
#include "kestrow_idl.h"
