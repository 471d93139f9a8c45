# The one version number, project(Kestrow VERSION ...), as a header for the code and as a
# VERSIONINFO resource for each Windows binary.

set(KESTROW_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrow_version.h.in ${KESTROW_GENERATED_DIR}/kestrow_version.h @ONLY)
file(WRITE ${PROJECT_BINARY_DIR}/VERSION "${PROJECT_VERSION}\n")

# kestrow_version.h: KESTROW_VERSION, "major.minor.patch".
add_library(kestrow_version INTERFACE)
target_include_directories(kestrow_version INTERFACE $<BUILD_INTERFACE:${KESTROW_GENERATED_DIR}>)

set(KESTROW_VERSION_RC_IN ${CMAKE_CURRENT_LIST_DIR}/KestrowVersion.rc.in)

# kestrow_version_resource(TARGET "File description")
# Windows: embeds a VERSIONINFO resource (product name, version, description, file name) in the
# executable or DLL. Elsewhere nothing.
function(kestrow_version_resource target description)
  if(NOT KESTROW_WINDOWS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(KESTROW_RC_FILETYPE VFT_DLL)
    set(KESTROW_RC_FILENAME ${output_name}.dll)
  else()
    set(KESTROW_RC_FILETYPE VFT_APP)
    set(KESTROW_RC_FILENAME ${output_name}.exe)
  endif()
  set(KESTROW_RC_DESCRIPTION "${description}")
  set(KESTROW_RC_INTERNAL_NAME ${output_name})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${KESTROW_VERSION_RC_IN} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
