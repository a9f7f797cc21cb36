#!/bin/sh
# The command line of s3cev40-sim: bad options and files end it at once with one message and
# a non-zero status; --exit-on-fault ends a run at its first fault; a good run prints the banner.
#   cli_test.sh SIM FRUTA_ELF BOOT_PROGRAM WORKDIR
sim=$1 elf=$2 boot=$3 work=$4
failures=0

# expect STATUS TEXT ARGS...: the run ends with STATUS and TEXT in its output.
expect() {
    status=$1 text=$2
    shift 2
    "$sim" --unpaced "$@" </dev/null >"$work/cli_out.txt" 2>&1
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/cli_out.txt"; then
        echo "FAILED: s3cev40-sim $*: status $got (wanted $status), output:"
        cat "$work/cli_out.txt"
        echo "(wanted: $text)"
        failures=$((failures + 1))
    fi
}

expect 2 "unknown option --bogus" --bogus "$elf"
expect 2 "--serial wants stdio, pty or tcp:PORT" --serial tcp "$elf"
expect 2 "--serial: only pty and tcp:PORT can wait" --serial stdio,wait "$elf"
expect 2 "--serial tcp:PORT wants a number from 0 to 65535" --serial tcp:65536 "$elf"
expect 2 "--monitor tcp:PORT wants a number" --monitor tcp:x "$elf"
expect 2 "--trace: a trace is irq, exceptions or mmio" --trace irq,bogus "$elf"
expect 2 "--trace: mmio wants a range" --trace mmio:0x20-0x10 "$elf"
expect 1 "cannot write the waveforms $work/no_such_dir/run.vcd" --vcd "$work/no_such_dir/run.vcd" --run-for 10 "$elf"
expect 1 "cannot write the profile $work/no_such_dir/run.folded" --profile "$work/no_such_dir/run.folded" --run-for 10 "$elf"
expect 1 "cannot write the serial log $work/no_such_dir/log" --serial-log "$work/no_such_dir/log" --run-for 10 "$elf"
expect 2 "--rtc wants a date and time" --rtc "2026-02-30 10:00:00" "$elf"
expect 2 "--cpi wants a number from 0.25 to 100, not \"0\"" --cpi 0 "$elf"
# --stats without a script or a monitor too.
expect 0 "1.500 s of virtual time in" --stats --run-for 1500 --rtc "2026-12-22 10:00:00" "$elf"
# A screenshot into a folder that is not there is refused before the run, not at its end.
expect 1 "there is no folder $work/no_such_dir" --screenshot-after 600000 "$work/no_such_dir/shot.png" "$elf"
# Outputs never replace what is not a regular file: a link is written through and stays, a
# FIFO is written directly and stays one, a full device is an error that names it; a folder
# that is not there is refused before the run starts; a run that cannot start writes nothing.
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
out="$work/outputs"
rm -rf "$out" && mkdir "$out" && : >"$out/target" && ln -s target "$out/link" && mkfifo "$out/fifo"
expect 0 "" --run-for 10 --rtc "2026-12-22 10:00:00" --save-state "$out/link" "$elf"
{ [ -L "$out/link" ] && [ -s "$out/target" ]; } || fail "a state saved through a link replaced the link"
cat "$out/fifo" >"$out/from_fifo" &
reader=$!
expect 0 "" --run-for 10 --rtc "2026-12-22 10:00:00" --save-state "$out/fifo" "$elf"
wait "$reader"
[ -p "$out/fifo" ] || fail "a state saved to a FIFO replaced the FIFO"
cmp -s "$out/from_fifo" "$out/target" || fail "the state read from the FIFO is not the state saved"
expect 1 "cannot save the state /dev/full: No space left on device" --run-for 10 --save-state /dev/full "$elf"
expect 1 "cannot write the waveforms /dev/full: No space left on device" --run-for 10 --vcd /dev/full "$elf"
expect 1 "cannot write the recording $out/none/rec: there is no folder $out/none" --record "$out/none/rec" --run-for 600000 "$elf"
printf 'wait 10\nsave-state %s\n' "$out/none/s" >"$out/save.script"
expect 1 "cannot write the script's state $out/none/s: there is no folder $out/none" --script "$out/save.script" "$elf"
rm -f "$out/from_fifo" "$out/save.script"
# A GDB port already served: the run does not start and leaves none of its files.
"$sim" --gdb 0 --run-for 60000 "$elf" </dev/null >/dev/null 2>"$work/held_port.txt" &
holder=$!
for _ in $(seq 100); do grep -q "GDB server on" "$work/held_port.txt" && break; sleep 0.1; done
port=$(sed -n 's/.*GDB server on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/held_port.txt")
expect 1 "GDB server" --gdb "$port" --vcd "$out/run.vcd" --serial-log "$out/serial.log" \
    --record "$out/run.script" --profile "$out/run.folded" --save-state "$out/run.state" "$elf"
kill "$holder"
wait "$holder" 2>/dev/null
[ "$(ls -A "$out")" = "$(printf 'fifo\nlink\ntarget')" ] ||
    fail "a run that could not start left files: $(ls -A "$out")"
rm -rf "$out" "$work/held_port.txt"
expect 1 "cannot open the program" "$work/no_such.elf"
expect 1 "not an ELF file" "$0"
# A program cut inside its program header table.
head -c 100 "$elf" >"$work/cut.elf"
expect 1 "cut.elf: unreadable program headers" "$work/cut.elf"
rm -f "$work/cut.elf"
expect 1 "a 4-bit 320 x 240 BMP file is needed" --pp "$0" "$elf"
expect 1 "cannot open the picture" --frutas "$work/no_such.bmp" "$elf"
# Files larger than they can be are refused by their size, before they are read whole.
truncate -s 1G "$work/huge.bmp"
expect 1 "huge.bmp: the picture is larger than 65536 bytes" --frutas "$work/huge.bmp" "$elf"
rm -f "$work/huge.bmp"
expect 1 "/dev/zero: the picture is larger than 65536 bytes" --pp /dev/zero "$elf"
expect 1 "/dev/zero: the script is larger than 1048576 bytes" --script /dev/zero "$elf"
expect 1 "/dev/zero: the program is larger than 67108864 bytes" /dev/zero
expect 3 "nothing answers there" --exit-on-fault --run-for 1000 "$boot"
expect 3 "cpsr" --exit-on-fault --run-for 1000 "$boot"
expect 0 "PR" --run-for 200 --rtc "2026-12-22 10:00:00" "$elf"

# A plain run, which nothing can touch, says once that it will wait at the calibration prompt.
timeout -s TERM 2 "$sim" --unpaced "$elf" </dev/null >"$work/cli_out.txt" 2>&1
if [ "$(grep -c "nothing in this run can touch the screen" "$work/cli_out.txt")" -ne 1 ]; then
    echo "FAILED: a plain run did not say once that nothing can touch the screen:"
    cat "$work/cli_out.txt"
    failures=$((failures + 1))
fi
# One from a state goes on from where the state was taken: it says nothing of the prompt.
"$sim" --unpaced --run-for 10 --rtc "2026-12-22 10:00:00" --save-state "$work/plain.state" "$elf" \
    </dev/null >/dev/null 2>&1
timeout -s TERM 2 "$sim" --unpaced --load-state "$work/plain.state" "$elf" </dev/null >"$work/cli_out.txt" 2>&1
if grep -q "nothing in this run can touch the screen" "$work/cli_out.txt"; then
    echo "FAILED: a run from a state said it will wait at the calibration prompt"
    failures=$((failures + 1))
fi
rm -f "$work/plain.state"

[ "$failures" -eq 0 ] && echo "all command-line cases passed"
exit "$failures"
