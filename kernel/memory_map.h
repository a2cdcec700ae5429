/* The EE's memory map: where RAM, the kernel's own addresses, the program
   and the register ranges lie. One home for both layers: the program's
   console form, the linker script (kernel/console/ee.ld, run through the C
   preprocessor), the page's build (web/CMakeLists.txt reads EE_USER_BASE)
   and the machine's core, ELF runner, bus, DMAC and loader. Plain macros,
   so that a linker script can read them. */
#ifndef CORVANE_KERNEL_MEMORY_MAP_H
#define CORVANE_KERNEL_MEMORY_MAP_H

/* Main RAM, from EE address 0. */
#define EE_RAM_SIZE 0x02000000
/* The uncached view of RAM lies this far above it (the uncached-
   accelerated view a further 0x10000000 up). */
#define EE_UNCACHED 0x20000000

/* The kernel's first MiB of RAM: the loader's argument block, the stack the
   entry point begins on, and the marker the host link's resident part
   leaves. A program's image starts at EE_USER_BASE. */
#define EE_LOADER_BLOCK 0x00000400
#define EE_BOOT_STACK 0x00070000
#define EE_HOST_LINK_MARKER 0x000a4010
#define EE_USER_BASE 0x00100000

/* The register ranges: the EE's own (DMAC, INTC, timers, VIF, GIF...), the
   GS's privileged registers, the boot ROM. */
#define EE_REGISTERS_BASE 0x10000000
#define EE_REGISTERS_SIZE 0x00010000
#define GS_PRIVILEGED_BASE 0x12000000
#define GS_PRIVILEGED_SIZE 0x00002000
#define BOOT_ROM_BASE 0x1fc00000
#define BOOT_ROM_SIZE 0x00400000

/* The GS's local memory (not on the EE's bus; reached through the GIF). */
#define GS_MEMORY_SIZE 0x00400000

#endif
