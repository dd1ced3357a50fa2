# Settings shared by every target of the project.

# Warnings for our own code only (applied per target so that generated moc code stays quiet).
# Not -Wnull-dereference: GCC 12 reports false positives inside the standard library at -O3.
set(DEDAL_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(DEDAL_WERROR)
  list(APPEND DEDAL_WARNINGS -Werror)
endif()

if(DEDAL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Environment of every test: no display needed. (One variable only: gtest_discover_tests
# splits list values. Leak suppressions for system libraries are built into the programs.)
set(DEDAL_TEST_ENV "QT_QPA_PLATFORM=offscreen")

# Where the real fingerprint sets are; tests that need them skip when the folder is absent.
get_filename_component(DEDAL_DATA_DIR "${PROJECT_SOURCE_DIR}/../shared/data" ABSOLUTE)

# dedal_target_defaults(<target>): warnings and the data folder for one of our targets.
function(dedal_target_defaults target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${DEDAL_WARNINGS}>
                                           $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra>)
  target_compile_definitions(${target} PRIVATE DEDAL_DATA_DIR="${DEDAL_DATA_DIR}")
endfunction()

# dedal_add_subdirs(): adds every immediate subfolder that has a CMakeLists.txt, in name order,
# so that a new library, tool, test group or bench joins the build without editing a shared list.
function(dedal_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# dedal_add_gtest(<name> [QT] SOURCES ... LIBS ... [LABELS ...]): one GoogleTest program,
# registered with CTest test by test. QT gives it a main that creates a QApplication (for code
# that uses windows, message loops, sockets or widgets). Qt programs run on the offscreen platform.
include(GoogleTest)
function(dedal_add_gtest name)
  cmake_parse_arguments(T "QT" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  dedal_target_defaults(${name})
  if(T_QT)
    set(main dedal_test_qtmain)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${main})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${DEDAL_TEST_ENV}" LABELS "${T_LABELS}")
endfunction()
