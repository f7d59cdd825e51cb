# Shared build rules: the firmware builds as on the target (no exceptions, no
# RTTI), everything of ours builds with warnings as errors.

set(EC_WARNINGS -Wall -Wextra -Werror)
set(EC_FIRMWARE_FLAGS ${EC_WARNINGS} -fno-exceptions -fno-rtti)

# Include roots of the firmware: every source folder plus the platform API
# headers (on the host these are our own, under Host/Platform/include).
add_library(ec_includes INTERFACE)
target_include_directories(ec_includes INTERFACE
    ${PROJECT_SOURCE_DIR}/Sources/Common
    ${PROJECT_SOURCE_DIR}/Sources/OsLayer/SYSBIOS
    ${PROJECT_SOURCE_DIR}/Sources/LinkOsLayer/SYSBIOS
    ${PROJECT_SOURCE_DIR}/Sources/LinkLayer/ICSS
    ${PROJECT_SOURCE_DIR}/Sources/Zentrel
    ${PROJECT_SOURCE_DIR}/PelMaster
    ${PROJECT_SOURCE_DIR}/Host/Platform/include)

# A folder whose code is still to come builds as an empty library, so the
# link lines stay the same while the tree grows.
function(ec_nonempty var name)
    if(NOT ${var})
        set(empty ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
        file(WRITE ${empty} "// no sources yet\n")
        set(${var} ${empty} PARENT_SCOPE)
    endif()
endfunction()

# ec_firmware_library(<name> <folder>): a static library of every .cpp in a
# firmware folder (recursively).
function(ec_firmware_library name folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
    ec_nonempty(srcs ${name})
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE ${EC_FIRMWARE_FLAGS})
    target_link_libraries(${name} PUBLIC ec_includes)
endfunction()

# ec_host_library(<name> <folder>): host-only code (platform emulation, bus
# simulation); normal C++ with warnings as errors.
function(ec_host_library name folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
    ec_nonempty(srcs ${name})
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE ${EC_WARNINGS})
    target_include_directories(${name} PUBLIC ${folder})
    target_link_libraries(${name} PUBLIC ec_includes Threads::Threads)
endfunction()

# A test's wall-clock limit on a loaded machine; sanitized code runs several times slower. Only a guard against a
# run that never ends: bounds of a flow are checked on its own simulated time.
if(EC_SANITIZE)
    set(EC_TEST_TIMEOUT 1200)
else()
    set(EC_TEST_TIMEOUT 300)
endif()

# ec_test(<name> <folder> [REALTIME <filter>] LIBS ...): one GoogleTest executable of every .cpp in a test folder;
# each test case is its own CTest entry. REALTIME: the cases (a GoogleTest filter) that run whole programs in
# real time, whose outcome depends on how the host schedules them: they run alone (RUN_SERIAL) and carry the
# label "realtime", so that CI runs them apart and may give them another try. A parameterised case is named without
# its parameter's printed value (NO_PRETTY_VALUES; our parameters are named): the value would put spaces into the
# test's name, and ctest then loses the case's cost from one run to the next and no longer starts it early.
function(ec_test name folder)
    cmake_parse_arguments(T "" "REALTIME" "LIBS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
    add_executable(${name} ${srcs})
    # Tests derive from firmware classes, which carry no type information
    target_compile_options(${name} PRIVATE ${EC_WARNINGS} -fno-rtti)
    target_include_directories(${name} PRIVATE ${folder} ${PROJECT_SOURCE_DIR}/Tests/Support)
    target_link_libraries(${name} PRIVATE ${T_LIBS} ec_test_support GTest::gtest GTest::gmock)
    # GoogleTest's headers dominate the compile time of every test file; precompiled once, with the test support
    # (built with the same flags), for every test executable
    target_precompile_headers(${name} REUSE_FROM ec_test_support)
    if(T_REALTIME)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${T_REALTIME}"
                             PROPERTIES TIMEOUT ${EC_TEST_TIMEOUT})
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${T_REALTIME}"
                             PROPERTIES TIMEOUT ${EC_TEST_TIMEOUT} RUN_SERIAL TRUE LABELS realtime)
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT ${EC_TEST_TIMEOUT})
    endif()
endfunction()
