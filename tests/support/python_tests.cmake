# SPDX-License-Identifier: MIT
# One CTest entry per test case of a Python test module, LABEL.MODULE.CASE, each under an X
# server of its own (tools/with-xvfb.sh), so that `ctest -j2` spreads them over both cores and
# a case that hangs is named by its own timeout. The cases are read from the module's
# `class` and `def test_` lines; CMake configures again when the module changes. The paths
# the tests use come in by the environment (tests/support/gamerun.py, path()).
find_program(SYSTEM_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)
# Under an emulator every case takes several times as long: their timeouts are that much longer
# (tests/support/emulation.py says by how much; 1 on the machine's own processor).
execute_process(COMMAND ${SYSTEM_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/emulation.py
                OUTPUT_VARIABLE BRELLICOURT_TIMEOUT_SCALE OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Usage: add_python_tests(LABEL MODULE TIMEOUT [WRAPPER COMMAND] [more test properties...])
# WRAPPER: what runs each case in place of tools/with-xvfb.sh. A class without a base class
# holds cases shared by the classes that name it first among their bases (one compositor each,
# say): those are LABEL.CLASS.CASE, CLASS lower-cased without its "Test".
function(add_python_tests label module timeout)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module})
  set(wrapper ${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh)
  set(properties ${ARGN})
  if(ARGV3 STREQUAL "WRAPPER")
    set(wrapper ${ARGV4})
    list(REMOVE_AT properties 0 1)
  endif()
  file(STRINGS ${module} lines REGEX "^class [A-Za-z0-9_]+[(:]|^    def test_")
  get_filename_component(name ${module} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  set(environment
      BRELLICOURT_BUILD=${CMAKE_BINARY_DIR} BRELLICOURT_DATA=${PROJECT_SOURCE_DIR}/data
      BRELLICOURT_GAME=$<TARGET_FILE:brellicourt> BRELLICOURT_PROBE=$<TARGET_FILE:sound_probe>
      BRELLICOURT_SEAM=$<TARGET_FILE:brellicourt_seam>
      BRELLICOURT_THREAD_HOLD=$<TARGET_FILE:thread_hold>
      BRELLICOURT_MUTE_RESOLVER=$<TARGET_FILE:mute_resolver>)
  set(shared "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+):")
      set(class "")
      set(shared ${CMAKE_MATCH_1})
      set(cases_of_${shared} "")
    elseif(line MATCHES "^class ([A-Za-z0-9_]+)\\(([A-Za-z0-9_]+)")
      set(class ${CMAKE_MATCH_1})
      set(cases "${cases_of_${CMAKE_MATCH_2}}")
      string(REGEX REPLACE "Test$" "" group ${class})
      string(TOLOWER ${group} group)
      foreach(case IN LISTS cases)
        _add_python_test(${label}.${group}.${case} ${class}.test_${case})
      endforeach()
    elseif(line MATCHES "^    def test_([A-Za-z0-9_]+)")
      if(class)
        _add_python_test(${label}.${name}.${CMAKE_MATCH_1} ${class}.test_${CMAKE_MATCH_1})
      else()
        list(APPEND cases_of_${shared} ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
endfunction()

# One case of add_python_tests, in its scope. The case knows its name, by which its files are
# kept (tools/with-xvfb.sh), and CTest's timeout, within which it ends itself
# (tests/support/gamerun.py, bound_case).
macro(_add_python_test test case)
  add_test(NAME ${test} COMMAND ${wrapper} ${SYSTEM_PYTHON3} ${module} ${case})
  math(EXPR _scaled_timeout "${timeout} * ${BRELLICOURT_TIMEOUT_SCALE}")
  set_tests_properties(
    ${test}
    PROPERTIES LABELS ${label} TIMEOUT ${_scaled_timeout} SKIP_RETURN_CODE 77
               ENVIRONMENT
               "${environment};BRELLICOURT_CASE=${test};BRELLICOURT_CASE_TIMEOUT=${_scaled_timeout}"
               ${properties})
endmacro()
