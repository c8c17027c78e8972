# Installation and the CMake and pkg-config packages.
#
# Layout under the prefix:
#   lib/                      the host library Corvane and the platform stand-ins
#   lib/corvane/plugins/      every GUID-named plug-in (the host looks here by default)
#   include/corvane/          the public headers, by their paths in the tree ("host/hx_engine.h")
#   bin/corvane_demo          the demo
#   lib/cmake/Corvane/        CorvaneConfig.cmake: targets Corvane::Corvane, Corvane::frame and
#                             Corvane::platform_<name>
#   lib/pkgconfig/corvane.pc
#
# What is installed is found by walking the source folders, so that a library added under
# platform/ or a plug-in made with corvane_add_plugin outside tests/ is installed without an
# edit here.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/corvane)
set(CORVANE_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/corvane/plugins)
set(CORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)

# Targets defined in folder and below, skipping the folders that only test or measure.
function(corvane_collect_targets folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subfolders)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${sub})
    if(relative MATCHES "^(tests|bench|fuzz|examples)(/|$)")
      continue()
    endif()
    corvane_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Include paths inside the source tree cannot be exported: consumers of the installed package
# get include/corvane instead, where the headers keep their paths.
function(corvane_export_includes target)
  get_target_property(type ${target} TYPE)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT includes)
    set(includes "")
  endif()
  set(fixed "")
  foreach(dir IN LISTS includes)
    if(dir STREQUAL PROJECT_SOURCE_DIR)
      list(APPEND fixed "$<BUILD_INTERFACE:${dir}>")
    else()
      list(APPEND fixed "${dir}")
    endif()
  endforeach()
  list(APPEND fixed "$<INSTALL_INTERFACE:${CORVANE_INSTALL_INCLUDEDIR}>")
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${fixed}")
endfunction()

function(corvane_install)
  corvane_collect_targets(${PROJECT_SOURCE_DIR} all_targets)
  set(libraries Corvane)
  set(plugins "")
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    get_target_property(guid ${target} CORVANE_PLUGIN_GUID)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    if(guid)
      list(APPEND plugins ${target})
    elseif(type STREQUAL "SHARED_LIBRARY" AND relative MATCHES "^platform(/|$)")
      list(APPEND libraries ${target})
    endif()
  endforeach()

  # Libraries find each other beside themselves; plug-ins find their siblings beside
  # themselves and the host and platform libraries in the library folder above.
  file(RELATIVE_PATH plugin_to_lib ${CMAKE_INSTALL_PREFIX}/${CORVANE_INSTALL_PLUGINDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  foreach(target IN LISTS libraries)
    corvane_export_includes(${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endforeach()
  corvane_export_includes(corvane_frame)
  set_target_properties(corvane_frame PROPERTIES EXPORT_NAME frame)
  foreach(target IN LISTS plugins)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${plugin_to_lib}")
  endforeach()

  # The same names inside the build tree, so that examples/ builds either way.
  foreach(target IN LISTS libraries)
    add_library(Corvane::${target} ALIAS ${target})
  endforeach()
  add_library(Corvane::frame ALIAS corvane_frame)

  install(TARGETS ${libraries} corvane_frame EXPORT CorvaneTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS ${plugins} LIBRARY DESTINATION ${CORVANE_INSTALL_PLUGINDIR})
  if(TARGET corvane_demo)
    set_target_properties(corvane_demo PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    install(TARGETS corvane_demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(DIRECTORY host frame platform collision_object fast_collision_response media_texture
          DESTINATION ${CORVANE_INSTALL_INCLUDEDIR}
          FILES_MATCHING PATTERN "*.h")

  install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CorvaneConfig.cmake.in
    ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake
    INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR}
    PATH_VARS CORVANE_INSTALL_PLUGINDIR CORVANE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake ${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
          DESTINATION ${CORVANE_INSTALL_CMAKEDIR})

  # pkg-config: the prefix is written when installing, as `cmake --install --prefix` gives it,
  # so that --variable answers a plain path even where the prefix has a space (a path relative
  # to ${pcfiledir} comes back with the space escaped). Staged installs (DESTDIR) keep the final
  # prefix in the file.
  set(CORVANE_PC_PREFIX "@CORVANE_PC_PREFIX@")
  set(CORVANE_PC_LIBS "")
  foreach(target IN LISTS libraries)
    string(APPEND CORVANE_PC_LIBS " -l${target}")
  endforeach()
  set(pc_template ${PROJECT_BINARY_DIR}/corvane.pc.template)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/corvane.pc.in ${pc_template} @ONLY)
  install(CODE "
    set(CORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${pc_template}\" \"${PROJECT_BINARY_DIR}/pc-staging/corvane.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/pc-staging/corvane.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  ")
  install(FILES LICENSE README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endfunction()
