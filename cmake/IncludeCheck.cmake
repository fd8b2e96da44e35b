# kit_include_check()
# Writes every target of the build (type, folder, sources, links) to
# <build>/include_check/targets.txt and registers the test include_check: it
# fails when a unit includes a header of a library its target does not link,
# when units include one another in a cycle, or when libraries link in a cycle
# (tests/include_check/check_includes.py).

function(_kit_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _kit_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_kit_target_property target property out)
  get_target_property(value ${target} ${property})
  if(NOT value)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(kit_include_check)
  _kit_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    set(sources "")
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      _kit_target_property(${target} SOURCES sources)
      _kit_target_property(${target} LINK_LIBRARIES links)
    endif()
    _kit_target_property(${target} INTERFACE_SOURCES interface_sources)
    _kit_target_property(${target} HEADER_SET header_set)
    _kit_target_property(${target} INTERFACE_LINK_LIBRARIES interface_links)
    string(APPEND text "${target}\t${type}\t${dir}\t${sources};${interface_sources};${header_set}\t${links}\t${interface_links}\n")
  endforeach()
  set(list ${CMAKE_BINARY_DIR}/include_check/targets.txt)
  file(WRITE ${list} "${text}")
  add_test(NAME include_check
    COMMAND /usr/bin/python3 -B ${CMAKE_SOURCE_DIR}/tests/include_check/check_includes.py ${CMAKE_SOURCE_DIR} ${list})
  set_tests_properties(include_check PROPERTIES TIMEOUT 120 LABELS structure)
  add_test(NAME include_check_finds_faults
    COMMAND /usr/bin/python3 -B ${CMAKE_SOURCE_DIR}/tests/include_check/check_includes_test.py)
  set_tests_properties(include_check_finds_faults PROPERTIES TIMEOUT 120 LABELS structure)
endfunction()
