# SPDX-License-Identifier: MIT
# One CTest entry per test case of a Python test module, LABEL.MODULE.CASE, each under an X
# server of its own (tools/with-xvfb.sh), so that `ctest -j2` spreads them over both cores and
# a case that hangs is named by its own timeout. The cases are read from the module's
# `class` and `def test_` lines; CMake configures again when the module changes. The paths
# the tests use come in by the environment (tests/support/gamerun.py, path()).
find_program(SYSTEM_PYTHON3 NAMES python3 HINTS /usr/bin REQUIRED)

# Usage: add_python_tests(LABEL MODULE TIMEOUT [more test properties...])
function(add_python_tests label module timeout)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${module})
  file(STRINGS ${module} lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  get_filename_component(name ${module} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${name})
  set(environment
      BRELLICOURT_BUILD=${CMAKE_BINARY_DIR} BRELLICOURT_DATA=${PROJECT_SOURCE_DIR}/data
      BRELLICOURT_GAME=$<TARGET_FILE:brellicourt> BRELLICOURT_PROBE=$<TARGET_FILE:sound_probe>
      BRELLICOURT_SEAM=$<TARGET_FILE:brellicourt_seam>)
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(class ${CMAKE_MATCH_1})
    elseif(line MATCHES "^    def test_([A-Za-z0-9_]+)")
      set(test ${label}.${name}.${CMAKE_MATCH_1})
      add_test(NAME ${test}
               COMMAND ${PROJECT_SOURCE_DIR}/tools/with-xvfb.sh ${SYSTEM_PYTHON3} ${module}
                       ${class}.test_${CMAKE_MATCH_1})
      set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
                                              SKIP_RETURN_CODE 77 ENVIRONMENT "${environment}"
                                              ${ARGN})
    endif()
  endforeach()
endfunction()
