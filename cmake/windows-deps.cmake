# The libraries of the Windows build, cross-built by scripts/windows-deps.sh
# into one prefix, as the same targets the Linux build gets from its packages.
set(LAUNCHER_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
    "Prefix of the cross-built Windows libraries (scripts/windows-deps.sh)")
set(_deps ${LAUNCHER_WINDOWS_DEPS})
if(NOT EXISTS ${_deps}/lib/libcurl.a)
  message(FATAL_ERROR "No Windows libraries in ${_deps}: run scripts/windows-deps.sh first")
endif()

function(launcher_import target)
  cmake_parse_arguments(A "" "" "LIBS;DEFS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
    INTERFACE_LINK_LIBRARIES "${A_LIBS}"
    INTERFACE_COMPILE_DEFINITIONS "${A_DEFS}")
endfunction()

# libcurl's body decoders (gzip/deflate, br, zstd) follow it on the link line.
launcher_import(CURL::libcurl LIBS ${_deps}/lib/libcurl.a ${_deps}/lib/libz.a ${_deps}/lib/libbrotlidec.a
  ${_deps}/lib/libbrotlicommon.a ${_deps}/lib/libzstd.a ws2_32 crypt32 secur32 bcrypt advapi32
  DEFS CURL_STATICLIB)
launcher_import(PkgConfig::SODIUM LIBS ${_deps}/lib/libsodium.a DEFS SODIUM_STATIC)
launcher_import(PkgConfig::ZSTD LIBS ${_deps}/lib/libzstd.a)
launcher_import(PkgConfig::XXHASH DEFS XXH_INLINE_ALL)
launcher_import(PkgConfig::TOMLPP)
launcher_import(nlohmann_json::nlohmann_json)
# Built without the AVX2 and AVX-512 kernels (scripts/windows-deps.sh); the
# header must agree.
launcher_import(simdjson::simdjson LIBS ${_deps}/lib/libsimdjson.a
  DEFS SIMDJSON_IMPLEMENTATION_HASWELL=0 SIMDJSON_IMPLEMENTATION_ICELAKE=0)
# Debian's spdlog uses the external fmt; both are used header-only here.
launcher_import(spdlog::spdlog DEFS FMT_HEADER_ONLY)
launcher_import(PkgConfig::HTTPLIB LIBS ws2_32)
launcher_import(GTest::gtest LIBS ${_deps}/lib/libgtest.a)
launcher_import(GTest::gmock LIBS ${_deps}/lib/libgmock.a GTest::gtest)
# The WebView2 SDK's header (with the EventToken.h wrapper mingw-w64 needs);
# the loader DLL is loaded at run time from beside the program.
if(EXISTS ${_deps}/include/webview2/WebView2.h)
  add_library(WebView2::headers INTERFACE IMPORTED GLOBAL)
  set_target_properties(WebView2::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include/webview2)
  set(LAUNCHER_WEBVIEW2_LOADER ${_deps}/bin/WebView2Loader.dll)
endif()
