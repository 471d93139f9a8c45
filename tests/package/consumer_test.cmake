# Installs the build into PREFIX, then configures, builds and runs the consumer project against
# it, once with the shared and once with the static library.
#   cmake -DBUILD=... -DPREFIX=... -DSOURCE=... -DWORK=... -DGENERATOR=... -DCXX=... -P consumer_test.cmake

function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK})
step(install ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
foreach(file include/kestrow/core/kestrow.h include/kestrow/native/oaidl.h include/kestrow/kestrow_version.h
             lib/libkestrow.a lib/libkestrow.so lib/cmake/Kestrow/KestrowConfig.cmake bin/kestrow)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "install: no ${file}")
  endif()
endforeach()

step(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
step(build ${CMAKE_COMMAND} --build ${WORK})
foreach(app consumer consumer_static)
  step(${app} ${WORK}/${app})
  if(NOT out MATCHES "2 items, a = apple, version [0-9]+\\.[0-9]+\\.[0-9]+")
    message(FATAL_ERROR "${app}: unexpected output:\n${out}")
  endif()
endforeach()
message("package consumer: shared and static both built and ran")
