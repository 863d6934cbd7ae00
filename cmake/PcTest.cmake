include(GoogleTest)

# pc_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI | PAINT])
# GUI tests get a QApplication on the offscreen platform, PAINT tests a QGuiApplication.
function(pc_add_test name)
  cmake_parse_arguments(T "GUI;PAINT" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Helpers shared by the tests of several folders live in tests/common.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE ${T_LIBS} pc_test_main_gui)
  elseif(T_PAINT)
    target_link_libraries(${name} PRIVATE ${T_LIBS} pc_test_main_paint)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} pc_test_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Under the sanitizers every test (and its listing by gtest_discover_tests, which runs the
# program too) starts through `cmake -E env` with the sanitizers' options: an emulator is the
# one command prefix that CMake puts before both. Programs the tests start inherit it.
if(PC_SANITIZE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${PC_SANITIZER_ENVIRONMENT})
endif()
