# korvelan_program(<name> <executable> SOURCES <files...>)
#
# Declares one exam program of the family, all from its folder programs/<name>/:
#   - the static library <name> of its sources (everything but main.cpp), on the frame;
#   - the executable <executable> from main.cpp, part of the target `programs`;
#   - when tests are built, the test executable <name>_tests of every
#     tests/<name>/*_test.cpp (unit tests link the library, end-to-end tests run
#     the executable: KV_PROGRAM_EXE names it, KV_EXAMPLES_DIR the sample inputs,
#     KV_TEST_TMP a scratch folder in the build tree);
#   - when tests are built, the tests KeyPrinted.<name> of its printed key and
#     NamesPrinted.<name> of the names it refuses or prints.
# The sample inputs under examples/<name>/ are run by scripts/run-samples.sh.
function(korvelan_program name executable)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC frame)
  add_executable(${executable} main.cpp)
  target_link_libraries(${executable} PRIVATE ${name})
  add_dependencies(programs ${executable})

  if(KORVELAN_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*_test.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_link_libraries(${name}_tests PRIVATE ${name} kvtest_support GTest::gtest_main)
      add_dependencies(${name}_tests ${executable})
      target_compile_definitions(${name}_tests PRIVATE
        KV_PROGRAM_EXE="$<TARGET_FILE:${executable}>"
        KV_TEST_TMP="${CMAKE_CURRENT_BINARY_DIR}/tmp")
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
    endif()
    # The printed key: a class of accented names on the sample data, set by
    # pdflatex (tests/latex/key_check.sh).
    add_test(NAME KeyPrinted.${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/latex/key_check.sh $<TARGET_FILE:${executable}>
                     ${PROJECT_SOURCE_DIR}/examples/${name} ${CMAKE_CURRENT_BINARY_DIR}/tmp/key_check)
    # Names as teachers bring them: refused with their record, or printed whole
    # in the papers and in a key that pdflatex sets (tests/latex/names_check.sh);
    # the whole table through one program, the hardest names through every one.
    set(names_table "")
    if(name STREQUAL "regre1")
      set(names_table --all)
    endif()
    add_test(NAME NamesPrinted.${name}
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/latex/names_check.sh $<TARGET_FILE:${executable}>
                     ${PROJECT_SOURCE_DIR}/examples/${name} ${CMAKE_CURRENT_BINARY_DIR}/tmp/names_check
                     ${names_table})
    # One at a time: eight of them at once would crowd the long tests.
    set_tests_properties(KeyPrinted.${name} NamesPrinted.${name} PROPERTIES TIMEOUT 600 RESOURCE_LOCK key_check)
  endif()
endfunction()
