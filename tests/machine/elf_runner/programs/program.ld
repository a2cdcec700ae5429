/* The hand-written test programs: code from the start of user RAM, where
   the machine's loader places an executable, and data at the next page,
   where the tests read it. */
ENTRY(_start)
SECTIONS
{
  .text 0x00100000 : { *(.text*) }
  .data 0x00101000 : { *(.data*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) }
}
