# Host build: the firmware through the MMIO seam for unit tests, the virtual board and its tests.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
# The sanitize preset builds everything, the virtual board and its tests too, with them.
option(FRUTA_SANITIZE "build the virtual board and every test with ASan and UBSan" OFF)
if(FRUTA_SANITIZE)
  add_compile_options(${SANITIZERS})
  add_link_options(${SANITIZERS})
endif()

# Where the system tests and `make run` find the target build's firmware.
set(FRUTA_ELF ${CMAKE_SOURCE_DIR}/build/target/fruta.elf CACHE FILEPATH "fruta.elf of the target build")

add_library(fruta_host STATIC ${FIRMWARE_SOURCES} ${CMAKE_SOURCE_DIR}/BSP/host/mmio_host.cpp)
target_include_directories(fruta_host PUBLIC ${FIRMWARE_INCLUDES})
target_compile_definitions(fruta_host PUBLIC MMIO_HOST=1)
target_compile_options(fruta_host PUBLIC ${WARNINGS} ${SANITIZERS} -g -O1)
target_link_options(fruta_host PUBLIC ${SANITIZERS})

set(UNIT_TEST_SOURCES
    adc_test.cpp checkout_test.cpp client_identification_test.cpp client_ledger_test.cpp
    clock_test.cpp input_open_test.cpp keypad_test.cpp lcd_test.cpp menu_test.cpp
    price_arithmetic_test.cpp price_screen_test.cpp rtc_test.cpp scale_test.cpp smoke_test.cpp
    system_driver_test.cpp text_test.cpp ticket_test.cpp timers_test.cpp ts_test.cpp
    uart_test.cpp wallpaper_test.cpp weighing_test.cpp)
list(TRANSFORM UNIT_TEST_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/tests/unit/)
require_listed(${CMAKE_SOURCE_DIR}/tests/unit/*.cpp ${UNIT_TEST_SOURCES})
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE fruta_host GTest::gtest_main)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

add_subdirectory(assets)
add_subdirectory(sim)
add_subdirectory(tools)
add_subdirectory(tests/sim)
add_subdirectory(tests/system)

# The fuzz targets of tests/fuzz, built by the fuzz preset (clang, `make build-fuzz`): each
# replays its corpus, then runs a fixed number of new inputs from a fixed seed, a few seconds'
# worth, so that the same run repeats itself and a crash in the corpus fails the test.
set(FUZZ_BUILD ${CMAKE_SOURCE_DIR}/build/fuzz/tests/fuzz)
set(FUZZ_TEST_RUNS elf=50000 bmp=100000 control=10000 gdb=50000 snapshot=100000 state=2000)
foreach(entry ${FUZZ_TEST_RUNS})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 runs)
  add_test(NAME Fuzz.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz.sh --fresh ${FUZZ_BUILD}/fuzz_${name}
                   ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name} ${CMAKE_BINARY_DIR}/fuzz/${name}
                   -runs=${runs} -seed=1)
endforeach()

# The top Makefile on a built tree; alone, since it looks at the build trees the tests use.
add_test(NAME Make.BuildOnABuiltTreeSaysNothing
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sim/make_quiet_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(Make.BuildOnABuiltTreeSaysNothing PROPERTIES RUN_SERIAL TRUE)
add_test(NAME Make.RunHandsItsArgumentsToTheBoard
         COMMAND ${CMAKE_SOURCE_DIR}/tests/sim/make_run_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(Make.RunHandsItsArgumentsToTheBoard PROPERTIES RUN_SERIAL TRUE)
