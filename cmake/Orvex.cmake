# Shared build rules for the wallet's modules.
#
# orvex_module(<name> [DEPS <targets>...] [PUBLIC_LIBS <libs>...] [TEST_LIBS <libs>...])
#
# Builds src/<name>/ as the static library orvex_<name> from every *.cpp that is not a
# test (*_test.cpp) or a fuzz target (*_fuzz.cpp). Tests go into one GoogleTest binary,
# orvex_<name>_test, registered with CTest under the label "unit". Each *_fuzz.cpp becomes
# a libFuzzer binary fuzz_<stem> when the tree is configured with ORVEX_FUZZ.

set(ORVEX_WARNINGS -Wall -Wextra -Wpedantic)
# g++ 12 at -O2 and above reports impossible overlaps inside std::string's own copies
# (-Wrestrict on char_traits); the diagnostic fires in libstdc++ code, not ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORVEX_WARNINGS -Wno-restrict)
  # At -O2 it also pairs the coroutine frame's sized operator delete with the global operator
  # new (-Wmismatched-new-delete on Asio's awaitable frames): both come from the frame's own
  # class, which the diagnostic does not see through.
  list(APPEND ORVEX_WARNINGS -Wno-mismatched-new-delete)
endif()

function(orvex_compile_options target)
  if(NOT ORVEX_FUZZ)
    target_compile_options(${target} PRIVATE ${ORVEX_WARNINGS})
    if(ORVEX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# The executable's own allocation functions (src/program/wiping_allocators.cpp) go into an
# executable itself, never into a library, and are exported from it by name, so that every
# library of the process reaches them first.
function(orvex_wiping_allocators target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/program/wiping_allocators.cpp)
  foreach(symbol getenv free realloc reallocarray)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=${symbol})
  endforeach()
endfunction()

if(ORVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVEX_TSAN)
  # ThreadSanitizer for the back end's concurrency tests (the tsan preset); it cannot be
  # combined with AddressSanitizer. g++ warns that it does not model Asio's standalone fences;
  # the scheduler's own mutex orders every handoff the back end relies on.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

if(ORVEX_FUZZ)
  # clang builds the fuzz targets against g++'s standard library; the macro lets clang 16
  # accept libstdc++ 12's <expected>.
  add_compile_options(-D__cpp_concepts=202002L -Wno-builtin-macro-redefined -Wno-macro-redefined
                      -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
  add_custom_target(orvex_fuzz)
endif()

function(orvex_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;TEST_LIBS;EXCLUDE" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  set(fuzz_sources)
  foreach(src ${all_sources})
    get_filename_component(file ${src} NAME)
    if(file IN_LIST ARG_EXCLUDE)
      continue()
    elseif(file MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(file MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  set(lib orvex_${name})
  add_library(${lib} STATIC ${lib_sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${ARG_DEPS} ${ARG_PUBLIC_LIBS})
  orvex_compile_options(${lib})

  if(ORVEX_FUZZ)
    foreach(src ${fuzz_sources})
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" stem ${stem})
      add_executable(fuzz_${stem} ${src})
      target_link_libraries(fuzz_${stem} PRIVATE ${lib})
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer,address)
      add_dependencies(orvex_fuzz fuzz_${stem})
    endforeach()
  elseif(test_sources)
    set(test orvex_${name}_test)
    add_executable(${test} ${test_sources})
    target_link_libraries(${test} PRIVATE ${lib} ${ARG_TEST_LIBS} GTest::gtest_main GTest::gmock)
    target_compile_definitions(${test} PRIVATE ORVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    orvex_compile_options(${test})
    gtest_discover_tests(${test}
      DISCOVERY_MODE PRE_TEST
      # Listing the tests of a sanitizer build can take seconds on a loaded machine.
      DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS unit
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# Hardening, as Debian builds its packages: a position-independent program, read-only
# relocations bound at start, stack protection and clash checks, control-flow protection, and
# fortified libc calls where the optimiser can see buffer sizes (so not in the debug build,
# where glibc would refuse _FORTIFY_SOURCE without optimisation). tests/hardening checks the
# built program's headers.
option(ORVEX_HARDEN "Build with the standard hardening flags" ON)
if(ORVEX_HARDEN AND NOT ORVEX_FUZZ)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
endif()
