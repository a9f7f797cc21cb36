# Host build: the firmware through the MMIO seam for unit tests, the virtual board and its tests.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

set(SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)

# Where the system tests and `make run` find the target build's firmware.
set(FRUTA_ELF ${CMAKE_SOURCE_DIR}/build/target/fruta.elf CACHE FILEPATH "fruta.elf of the target build")

add_library(fruta_host STATIC ${FIRMWARE_SOURCES} ${CMAKE_SOURCE_DIR}/BSP/host/mmio_host.cpp)
target_include_directories(fruta_host PUBLIC ${FIRMWARE_INCLUDES})
target_compile_definitions(fruta_host PUBLIC MMIO_HOST=1)
target_compile_options(fruta_host PUBLIC ${WARNINGS} ${SANITIZERS} -g -O1)
target_link_options(fruta_host PUBLIC ${SANITIZERS})

file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE fruta_host GTest::gtest_main)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60)

foreach(dir assets sim tools tests/sim tests/system)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endforeach()
