# Installs the build tree into a fresh prefix, then uses it as an outside project would:
# examples/ configured with find_package(Corvane), and the same source built with pkg-config.
# Both programs must find the installed plug-ins by themselves.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -P this
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# A space in the prefix is as good as any other character.
set(prefix "${WORK_DIR}/install prefix")
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Nothing may lead back into the build tree.
set(clean_env ${CMAKE_COMMAND} -E env --unset=CORVANE_PLUGIN_DIR --unset=LD_LIBRARY_PATH)
set(plugins ${prefix}/lib/corvane/plugins)
foreach(guid 7E1C95B3-A620-48FD-9D37-0C8B5E2A61F4 2B84F0A6-19DE-4C73-B5A8-E61F3C7049D2
             5D7A2E19-C4B3-4F61-8E02-7A9C13F6B4D8)
  if(NOT EXISTS ${plugins}/${guid}.so)
    message(FATAL_ERROR "plug-in ${guid} not installed in ${plugins}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${WORK_DIR}/example -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/example)
run(${clean_env} ${WORK_DIR}/example/minimal_host ${WORK_DIR})
if(NOT run_output MATCHES "from ${plugins}")
  message(FATAL_ERROR "the example did not load the installed plug-ins:\n${run_output}")
endif()
message(STATUS "find_package(Corvane):\n${run_output}")

find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --variable=plugindir corvane)
string(STRIP "${run_output}" pc_plugins)
if(NOT pc_plugins STREQUAL plugins)
  message(FATAL_ERROR "pkg-config names the plug-in folder '${pc_plugins}', not '${plugins}'")
endif()
run(${PKG_CONFIG} --cflags --libs corvane)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${SOURCE_DIR}/examples/minimal_host.cpp -o ${WORK_DIR}/minimal_host_pc ${flags}
    -Wl,-rpath,${prefix}/lib)
run(${clean_env} ${WORK_DIR}/minimal_host_pc ${WORK_DIR})
if(NOT run_output MATCHES "from ${plugins}")
  message(FATAL_ERROR "the pkg-config build did not load the installed plug-ins:\n${run_output}")
endif()

run(${clean_env} ${prefix}/bin/corvane_demo --help)
