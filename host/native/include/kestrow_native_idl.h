// What the headers that widl generates expect of the platform, for the Linux build. Include it
// after the other platform headers and before a generated header.
#pragma once

#include "kestrow_native_com.h"

// The generated headers declare interfaces with the keyword of the IDL compilers. Only they
// need it: the other platform headers say struct.
#ifndef interface
#define interface struct
#endif

#ifndef __RPC_USER
#define __RPC_USER
#endif

// Identifiers declared by a generated header are constants in every translation unit.
#ifndef DEFINE_GUID
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  static constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#endif

// Generated headers associate identifiers inside extern "C" blocks.
#undef __CRT_UUID_DECL
#define __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)         \
  extern "C++" {                                                                 \
  template <>                                                                    \
  struct kestrow_native::uuid_traits<type> {                                     \
    static constexpr GUID value = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
  };                                                                             \
  }
