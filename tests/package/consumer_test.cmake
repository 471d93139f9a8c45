# Installs the build into PREFIX, then configures, builds and runs the consumer project against
# it (the plain interface with the shared and with the static library, the COM-level headers with
# the static one), and checks the symbols the libraries define.
#   cmake -DBUILD=... -DPREFIX=... -DSOURCE=... -DWORK=... -DGENERATOR=... -DCXX=... -DNM=... -DVERSION=...
#     -P consumer_test.cmake

function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
step(install ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
foreach(file include/kestrow/core/kestrow.h include/kestrow/platform/oaidl.h include/kestrow/kestrow_version.h
             lib/libkestrow.a lib/libkestrow.so lib/cmake/Kestrow/KestrowConfig.cmake bin/kestrow)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "install: no ${file}")
  endif()
endforeach()
# Nothing but kestrow/ on the consumer's include path.
file(GLOB top RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
if(NOT top STREQUAL "kestrow")
  message(FATAL_ERROR "install: include/ holds ${top}, not kestrow/ alone")
endif()

step(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
step(build ${CMAKE_COMMAND} --build ${WORK})
foreach(app consumer consumer_static)
  execute_process(COMMAND ${WORK}/${app} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "words: the=2 cat=1 sat=1 on=1 mat=1; 6 read, 5 items, the = 2, dog: 8001 \
from Kestrow.CKestrow, loaded 5, version ${VERSION}, 3 own errors\n")
    message(FATAL_ERROR "${app} (${rc}): unexpected output:\n${out}")
  endif()
endforeach()
step(com_consumer ${WORK}/com_consumer)
if(NOT out STREQUAL "2 items, a = apple, version ${VERSION}\n")
  message(FATAL_ERROR "com_consumer: unexpected output:\n${out}")
endif()

# The symbols, mangled (nm without -C): "address type name" per line. A C++ name of namespace
# kestrow, with what the compiler makes of a class (typeinfo, its name, vtable, VTT) or of a
# static (guard variable), nested and possibly const, volatile or ref-qualified.
set(kestrow_cxx "^_Z(T[ISVT]|GV|TH|TW)?N[rVKRO]*7kestrow")
function(symbols library)
  step(nm ${NM} ${ARGN} --defined-only ${library})
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
      list(APPEND names "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  set(names "${names}" PARENT_SCOPE)
endfunction()

# The static library defines no global name that another library may also have: a C name has
# the prefix kestrow_ (the platform's stand-ins: kestrow_native_SysAllocString), a C++ name
# belongs to namespace kestrow or kestrow_native. Weak definitions (inline functions, template
# instances) are left out: the linker keeps one of each.
symbols(${PREFIX}/lib/libkestrow.a -g)
set(foreign)
foreach(entry IN LISTS names)
  if(NOT entry MATCHES "^[TDBRGS] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(NOT name MATCHES "^(kestrow_|Kestrow)" AND NOT name MATCHES "${kestrow_cxx}"
     AND NOT name MATCHES "^_Z(T[ISVT]|GV)?N[rVKRO]*14kestrow_native")
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  list(REMOVE_DUPLICATES foreign)
  list(JOIN foreign "\n  " foreign)
  message(FATAL_ERROR "libkestrow.a defines names of no prefix of its own:\n  ${foreign}")
endif()
# libkestrow.so exports the C++ interface of namespace kestrow and nothing else.
symbols(${PREFIX}/lib/libkestrow.so -D)
set(foreign)
set(ours 0)
foreach(entry IN LISTS names)
  string(REGEX REPLACE "^. " "" name "${entry}")
  if(name MATCHES "${kestrow_cxx}")
    math(EXPR ours "${ours} + 1")
  else()
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  list(JOIN foreign "\n  " foreign)
  message(FATAL_ERROR "libkestrow.so exports symbols not of namespace kestrow:\n  ${foreign}")
endif()
if(ours EQUAL 0)
  message(FATAL_ERROR "libkestrow.so exports no symbol of namespace kestrow")
endif()

message("package consumer: the plain interface with both libraries, the COM-level headers with the static one, "
  "and the libraries' symbols")
