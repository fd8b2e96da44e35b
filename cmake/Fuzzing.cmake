# kit_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS <folder>] [SECONDS <n>])
#
# A fuzz target: SOURCES hold the target's LLVMFuzzerTestOneInput and the sources
# under test (list those here rather than only in LIBS: only what is compiled
# into the target is instrumented for coverage); LIBS are linked as they are.
# CORPUS is the committed seed folder (default: testdata/fuzz/<name> beside the
# calling CMakeLists.txt).
#
# With KIT_FUZZ=ON (clang only) it is a libFuzzer executable, built with the
# project's sanitizers, and the CTest test <name> (label "fuzz") runs it for
# SECONDS (default KIT_FUZZ_SECONDS) over the seeds; new inputs it finds go to a
# folder in the build tree, never into the sources. A crash is written beside
# them as crash-<hash>; add it to the seed folder once the fault is fixed.
#
# With KIT_FUZZ=OFF the same sources are built with a small driver that runs
# every seed once, as the ordinary test <name>_seeds, so the target keeps
# compiling and the seeds keep passing in every build.
set(KIT_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs, in seconds")

if(KIT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KIT_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
endif()

function(kit_fuzzer name)
  if(KIT_TSAN)
    return()  # the ThreadSanitizer build has no fuzz targets, not even their seed replays
  endif()
  cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS testdata/fuzz/${name})
  endif()
  cmake_path(ABSOLUTE_PATH F_CORPUS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT F_SECONDS)
    set(F_SECONDS ${KIT_FUZZ_SECONDS})
  endif()

  if(KIT_FUZZ)
    add_executable(${name} ${F_SOURCES})
    kit_warnings(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(sanitizers fuzzer)
    if(NOT KIT_SANITIZE)
      list(APPEND sanitizers address undefined)
    endif()
    list(JOIN sanitizers "," sanitizers)
    target_compile_options(${name} PRIVATE -fsanitize=${sanitizers} -fno-omit-frame-pointer)
    target_link_options(${name} PRIVATE -fsanitize=${sanitizers})

    set(found ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${found})
    math(EXPR limit "${F_SECONDS} + 120")
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -timeout=30
              -print_final_stats=1 -artifact_prefix=${found}/ ${found} ${F_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${limit})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    kit_warnings(${name})
    # Only the seeds run through this copy; the libraries hold the real build.
    kit_light_test_code(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    add_test(NAME ${name}_seeds COMMAND ${name} ${F_CORPUS})
    set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 300)
  endif()
endfunction()
