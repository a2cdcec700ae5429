/* The console executable's memory layout: the program from EE_USER_BASE
   (below it is the kernel's; kernel/memory_map.h, which the build reads
   through the C preprocessor), code then read-only data (the built-in
   assets included), then initialised data, a small boot stack for the
   entry code, and the zero-initialised data, which the start-up glue
   clears from __start_ee_bss to __stop_ee_bss. The heap starts there; the
   main thread's stack is the kernel's, at the top of RAM. */
#include "kernel/memory_map.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);  /* read, execute */
  data PT_LOAD FLAGS(6);  /* read, write */
}

SECTIONS
{
  . = EE_USER_BASE;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  } :text
  .rodata : ALIGN(128) {
    *(.rodata .rodata.*)
  } :text

  .data : ALIGN(128) {
    *(.data .data.*)
  } :data
  /* $gp reaches 32 KiB either side. */
  _gp = ALIGN(16) + 0x7ff0;
  .sdata : ALIGN(16) {
    *(.sdata .sdata.* .lit4 .lit8)
  } :data

  .boot_stack (NOLOAD) : ALIGN(16) {
    . += 0x1000;
    ee_boot_stack_top = .;
  } :data

  .bss (NOLOAD) : ALIGN(64) {
    __start_ee_bss = .;
    *(.sbss .sbss.* .scommon)
    *(.bss .bss.* COMMON)
    *(ee_bss)
    . = ALIGN(64);
    __stop_ee_bss = .;
  } :data
  _end = .;

  /* Nothing runs before main but the start-up glue: no constructors. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.* .preinit_array) }
  ASSERT(SIZEOF(.init_array) == 0, "a global with a constructor: the start-up glue runs none")

  /DISCARD/ : {
    *(.MIPS.abiflags .reginfo .pdr .comment .note.* .gnu.attributes .eh_frame .eh_frame_hdr .gcc_except_table)
  }
}
