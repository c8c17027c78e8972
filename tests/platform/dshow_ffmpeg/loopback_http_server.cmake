# The loopback http(s) file server, for the tests and the media benchmarks alike; it carries its
# own link dependencies. Included from both trees, so defined once.
include_guard(GLOBAL)
# The server speaks TLS with OpenSSL (FFmpeg's own TLS library may differ).
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)
add_library(loopback_http_server STATIC
  ${CMAKE_CURRENT_LIST_DIR}/loopback_http_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_certificates.cpp)
target_include_directories(loopback_http_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(loopback_http_server PUBLIC Threads::Threads PRIVATE OpenSSL::SSL)
