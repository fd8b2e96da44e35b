# kit_light_test_code(<target>)
# The code under test comes from the libraries and is built as the build type
# says (GCC Release: -O3; the sanitizer build: -O2). A test's own sources, the
# expectations around it, are compiled without optimising: that halves the
# build and weakens nothing that is tested.
function(kit_light_test_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0 -gline-tables-only>)
  else()
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0>)
  endif()
endfunction()

# kit_test(<name> SOURCES ... LIBS ... [PEERS] [PEER_SUITES <suite>...] [LABEL <label>])
# A GoogleTest executable registered with CTest: one for each library, beside
# its code. Tests that need the running test peers (the CTest fixture "peers":
# MariaDB, the PHP server and the FTP server) are named by their test suites in
# PEER_SUITES, or PEERS marks every test of the executable; those tests carry
# the label "peers" and find the peers' addresses through tests/peers/peers.h.
function(kit_test name)
  cmake_parse_arguments(T "PEERS" "LABEL" "SOURCES;LIBS;PEER_SUITES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  kit_warnings(${name})
  kit_light_test_code(${name})
  # The window tests bring their own entry point (one QApplication).
  if(NOT "kit_widget_test_main" IN_LIST T_LIBS AND NOT "kit_small_screen_test_main" IN_LIST T_LIBS)
    target_link_libraries(${name} PRIVATE kit_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} kit_test_support GTest::gtest GTest::gmock)
  set(props ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
  set(peer_props ${props} FIXTURES_REQUIRED peers)
  if(T_LABEL)
    list(APPEND props LABELS ${T_LABEL})
    list(APPEND peer_props LABELS ${T_LABEL} peers)
  else()
    list(APPEND peer_props LABELS peers)
  endif()
  if(T_PEERS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${peer_props})
  elseif(T_PEER_SUITES)
    list(TRANSFORM T_PEER_SUITES APPEND ".*" OUTPUT_VARIABLE filter)
    list(JOIN filter ":" filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "-${filter}"
      PROPERTIES ${props})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST TEST_FILTER "${filter}"
      PROPERTIES ${peer_props})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
  endif()
endfunction()
