# Helpers shared by the subsystems' CMakeLists.

# src/ is the one include root: an include of another folder names it ("plccomm/TPlcClass.h").
# Headers generated at build time (the type libraries) sit under build/generated, named as if they
# were under src/ ("automation/KorvelTypeLib.h").
set(KORVEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
add_library(korvel_include_root INTERFACE)
target_include_directories(korvel_include_root INTERFACE ${PROJECT_SOURCE_DIR}/src ${KORVEL_GENERATED_DIR})

# korvel_library(<name> [QT] SOURCES ... [LIBS ...])
# One library of a subsystem or stand-in, a shared object: a plug-in loaded at run time and the program
# then see one copy of every process-wide object (message tables, debug context, class objects).
# QT marks a window library (AUTOMOC on, Qt linked). Every library it calls is listed under LIBS.
function(korvel_library name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    # A library's calls of its own functions bind to them directly and can be inlined: no other object
    # replaces a function of ours.
    target_compile_options(${name} PRIVATE -fno-semantic-interposition)
    target_link_libraries(${name} PUBLIC korvel_include_root ${ARG_LIBS} Threads::Threads)
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
    set_property(GLOBAL APPEND PROPERTY KORVEL_LIBRARIES ${name})
endfunction()

# korvel_test(<name> [QT] [TEMP_REGISTRY] SOURCES ... [LIBS ...])
# One GoogleTest executable, registered with CTest as one test. Test support is included from tests/
# ("support/CompilerTestHost.h") and linked as korvel_testsupport. TEMP_REGISTRY gives every test of
# the program a registry and runtime folder of its own.
function(korvel_test name)
    cmake_parse_arguments(ARG "QT;TEMP_REGISTRY" "" "SOURCES;LIBS" ${ARGN})
    # Each test program runs with a runtime folder of its own.
    set(sources ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PrivateRuntimeFolder.cpp)
    if(ARG_TEMP_REGISTRY)
        list(APPEND sources ${PROJECT_SOURCE_DIR}/tests/support/TempRegistry.cpp)
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvel_testsupport
        GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
        KORVEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
        KORVEL_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
        KORVEL_RESOURCES_DIR="${PROJECT_SOURCE_DIR}/resources")
    if(ARG_QT)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
endfunction()

# korvel_typelib(<target> DEFINITION <path relative to ROOT> [ROOT <dir>] [OUTPUT <dir>] [IMPORTS ...])
# Generates the headers of a type-library definition with korvel_mkidl: "<dir>/<Name>.h" (declarations)
# and "<dir>/<Name>Image.h" (the image tables), under OUTPUT (KORVEL_GENERATED_DIR) as the definition
# stands under ROOT (src/). IMPORTS: the definitions it imports, relative to ROOT. A definition of the
# program is given with neither ROOT nor OUTPUT: every library then waits for its headers.
function(korvel_typelib target)
    cmake_parse_arguments(ARG "" "DEFINITION;ROOT;OUTPUT" "IMPORTS" ${ARGN})
    set(root ${PROJECT_SOURCE_DIR}/src)
    set(out ${KORVEL_GENERATED_DIR})
    set(global TRUE)
    if(ARG_ROOT)
        set(root ${ARG_ROOT})
        set(global FALSE)
    endif()
    if(ARG_OUTPUT)
        set(out ${ARG_OUTPUT})
        set(global FALSE)
    endif()
    string(REGEX REPLACE "\\.[^.]*$" "" stem ${ARG_DEFINITION})
    set(depends ${root}/${ARG_DEFINITION})
    foreach(imp IN LISTS ARG_IMPORTS)
        list(APPEND depends ${root}/${imp})
    endforeach()
    add_custom_command(OUTPUT ${out}/${stem}.h ${out}/${stem}Image.h
        COMMAND korvel_mkidl ${root} ${ARG_DEFINITION} ${out}
        DEPENDS korvel_mkidl ${depends}
        COMMENT "Generating the type library of ${ARG_DEFINITION}"
        VERBATIM)
    add_custom_target(${target} DEPENDS ${out}/${stem}.h ${out}/${stem}Image.h)
    if(global)
        add_dependencies(korvel_include_root ${target})
    endif()
endfunction()
