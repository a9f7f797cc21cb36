/* fruta.elf on the S3CEV40: the program is loaded at 0x0c100000 and must end below the
   pictures the loader puts at 0x0c210000. The stacks and the handler slots at 0x0c7fff00
   belong to the boot firmware, at the top of RAM. */

ENTRY(_start)

MEMORY
{
    PROGRAM (rwx) : ORIGIN = 0x0c100000, LENGTH = 0x00110000
}

SECTIONS
{
    .text : ALIGN(4)
    {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
    } > PROGRAM

    .rodata : ALIGN(4)
    {
        *(.rodata .rodata.*)
    } > PROGRAM

    .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > PROGRAM
    .ARM.exidx : { *(.ARM.exidx* .gnu.linkonce.armexidx.*) } > PROGRAM

    .init_array : ALIGN(4)
    {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    } > PROGRAM

    .data : ALIGN(4)
    {
        *(.data .data.*)
    } > PROGRAM

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > PROGRAM

    __program_end = .;
    ASSERT(__program_end <= 0x0c210000, "the program overlaps the pictures at 0x0c210000")

    /DISCARD/ : { *(.note.* .comment) }
}
