# Helpers shared by the subsystems' CMakeLists.

# korvel_library(<name> [QT] SOURCES ... [LIBS ...])
# A static library of one subsystem. QT marks a window library (AUTOMOC on, Qt linked).
function(korvel_library name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
endfunction()

# korvel_test(<name> [QT] SOURCES ... [LIBS ...])
# One GoogleTest executable, registered with CTest as one test.
function(korvel_test name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    # Each test program runs with a runtime folder of its own.
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PrivateRuntimeFolder.cpp)
    # Header-only helpers that tests of several subsystems share.
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        KORVEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        KORVEL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
endfunction()

# Resources (message tables and the like) register their own targets.
macro(korvel_add_resources)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/resources/CMakeLists.txt)
        add_subdirectory(resources)
    endif()
endmacro()
