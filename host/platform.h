// The platform headers, in the order Windows needs them. On Linux the same names resolve to
// our stand-ins under host/native/include.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <ocidl.h>
// clang-format on
