# Loads the checkout terminal into a board through a GDB server and starts it: fruta.elf at
# its link addresses, the welcome picture at 0x0c210000 and the fruit menu at 0x0c220000,
# then the program's entry in supervisor mode with IRQ and FIQ masked, as the board's boot
# firmware enters it. The same script serves the virtual board and the real one through a
# JTAG GDB server; tools/load.sh starts gdb-multiarch with it.
#
# Run it from the top of the source tree (the pictures' paths are relative to it), with
# fruta.elf as GDB's program and the board connected:
#
#   gdb-multiarch build/target/fruta.elf -ex 'target remote localhost:1234' -x tools/load.gdb
#
# The boot firmware must have set up memory and the stacks of every mode: the program relies
# on them. A board held at its reset vector (the virtual board with --gdb-wait) first runs its
# boot firmware up to the program's start; halt a real board after it has booted instead.

set confirm off
set pagination off

if $pc == 0
  echo The core is at reset: running the boot firmware to the program's start.\n
  tbreak *0x0c100000
  continue
end

load
restore assets/pp.bmp binary 0x0c210000
restore assets/frutas.bmp binary 0x0c220000

# Supervisor mode, IRQ and FIQ masked, ARM state; the mode's stack stays the boot firmware's.
set $cpsr = 0xd3
set $pc = _start
echo fruta.elf and the two pictures are loaded: starting at _start.\n
continue
