# The virtual board's boot ROM (platform/bootrom.S), assembled for the ARM7TDMI and embedded
# as the array `bootrom_image` (machine/bootrom.h) in the C++ file `output`, for every build
# that links a machine.
find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)

function(embed_bootrom output)
  set(source ${CMAKE_SOURCE_DIR}/platform/bootrom.S)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/bootrom.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/bootrom.bin)
  set(embed ${CMAKE_SOURCE_DIR}/sim/machine/embed_binary.cmake)
  add_custom_command(OUTPUT ${bin}
    COMMAND ${ARM_GCC} -mcpu=arm7tdmi -marm -nostdlib -Wl,-Ttext=0 -Wl,-e,0 -o ${elf} ${source}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${source}
    COMMENT "Assembling the boot ROM")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${bin} -DOUTPUT=${output} -DSYMBOL=bootrom_image -P ${embed}
    DEPENDS ${bin} ${embed})
endfunction()
