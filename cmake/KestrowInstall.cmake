# Installing the Linux library for other projects: the headers, the whole library as one static
# and one shared library, the kestrow command, and a CMake package:
#   find_package(Kestrow CONFIG REQUIRED)
#   target_link_libraries(app Kestrow::kestrow)          # shared, or Kestrow::kestrow_static
# The consumer's include path gets <prefix>/include alone, where every header lives under kestrow/
# and includes the others as <kestrow/...>: the plain C++ interface <kestrow/kestrow.hpp>, which
# both libraries serve, and the COM-level headers under their own names (<kestrow/core/kestrow.h>,
# <kestrow/api/...>, the platform's stand-ins as <kestrow/platform/windows.h>), which need the
# static library: the shared one exports the plain interface only (kestrow.map).
# The Windows builds ship Kestrow.dll and kestrow.exe instead (scripts/package).
if(KESTROW_WINDOWS)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
find_package(ICU 70 REQUIRED COMPONENTS uc i18n)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Every layer's objects, in dependency order.
set(kestrow_layers kestrow_platform kestrow_host kestrow_core kestrow_query kestrow_persist kestrow_string kestrow_api
  kestrow_cpp)
set(kestrow_objects)
foreach(layer IN LISTS kestrow_layers)
  if(TARGET ${layer})
    get_target_property(layer_type ${layer} TYPE)
    if(NOT layer_type STREQUAL "INTERFACE_LIBRARY")  # header-only layers have no objects
      list(APPEND kestrow_objects $<TARGET_OBJECTS:${layer}>)
    endif()
  endif()
endforeach()

set(KESTROW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrow)

add_library(kestrow_static STATIC ${kestrow_objects})
add_library(kestrow_shared SHARED ${kestrow_objects})
set_target_properties(kestrow_static PROPERTIES OUTPUT_NAME kestrow EXPORT_NAME kestrow_static)
set_target_properties(kestrow_shared PROPERTIES OUTPUT_NAME kestrow EXPORT_NAME kestrow
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The shared library exports the C++ interface and nothing else (kestrow.map).
target_link_options(kestrow_shared PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/kestrow.map")
set_property(TARGET kestrow_shared APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kestrow.map)
foreach(lib kestrow_static kestrow_shared)
  target_link_libraries(${lib} PRIVATE ICU::uc ICU::i18n)
  target_compile_features(${lib} INTERFACE cxx_std_20)
  # In the build tree, the headers as the tree has them ("core/kestrow.h", the plain interface
  # under include/) and the platform's stand-ins; installed, <prefix>/include alone.
  target_include_directories(${lib} INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/api/generated>
    $<BUILD_INTERFACE:${KESTROW_GENERATED_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_include_directories(${lib} SYSTEM INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/host/native/include>)
endforeach()

install(TARGETS kestrow_static kestrow_shared EXPORT KestrowTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrow_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers, rewritten at install time to include each other as <kestrow/...>
# (stage_headers.py), from the tree as it stands then; the ones that only Windows uses and the one
# that only the generated dispatch tables include stay out.
set(KESTROW_STAGED_HEADERS ${PROJECT_BINARY_DIR}/installed-headers)
install(CODE "execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_CURRENT_LIST_DIR}/stage_headers.py\"
  \"${KESTROW_STAGED_HEADERS}\" \"${PROJECT_SOURCE_DIR}\" --layers host,core,query,persist,string,enum,api
  --exclude api/com/type_info.h api/dispatch/dispatch_calls.h
  --generated \"${PROJECT_BINARY_DIR}/api/generated/kestrow_idl.h\" \"${PROJECT_BINARY_DIR}/api/generated/internal_idl.h\"
    \"${KESTROW_GENERATED_DIR}/kestrow_version.h\"
  COMMAND_ERROR_IS_FATAL ANY)")
install(DIRECTORY ${KESTROW_STAGED_HEADERS}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT KestrowTargets NAMESPACE Kestrow:: DESTINATION ${KESTROW_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KestrowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KestrowConfig.cmake INSTALL_DESTINATION ${KESTROW_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KestrowConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KestrowConfig.cmake ${PROJECT_BINARY_DIR}/KestrowConfigVersion.cmake
  DESTINATION ${KESTROW_INSTALL_CMAKEDIR})
