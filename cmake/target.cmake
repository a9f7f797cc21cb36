# fruta.elf for the S3CEV40: linked at 0x0c100000, raw image and map beside it.
set(TARGET_CPU_FLAGS -mcpu=arm7tdmi -marm)
set(LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/fruta.ld)

add_executable(fruta.elf ${CMAKE_SOURCE_DIR}/platform/startup.S ${FIRMWARE_SOURCES} ${FIRMWARE_MAIN})
target_include_directories(fruta.elf PRIVATE ${FIRMWARE_INCLUDES})
target_compile_options(fruta.elf PRIVATE
  ${TARGET_CPU_FLAGS} ${WARNINGS} -O2 -g
  -ffunction-sections -fdata-sections
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>)
target_link_options(fruta.elf PRIVATE
  ${TARGET_CPU_FLAGS} -nostartfiles --specs=nano.specs
  -T${LINKER_SCRIPT} -Wl,--gc-sections -Wl,-Map=${CMAKE_BINARY_DIR}/fruta.map
  # the virtual board reads screen text by the font table's symbol: keep it, used or not
  -Wl,--require-defined=font)
target_link_libraries(fruta.elf PRIVATE gcc c)
set_target_properties(fruta.elf PROPERTIES LINK_DEPENDS ${LINKER_SCRIPT})

add_custom_command(TARGET fruta.elf POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} -O binary fruta.elf fruta.bin
  COMMAND ${CMAKE_SIZE} -A -x fruta.elf
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "fruta.bin, fruta.map and the section sizes")
